#include "remote/cServerCommand.h"

#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"

#include "platform/Text.h"

#include <cstring>
#include <string>

const char* const cServerCommand::kXinfoWithSideImages =
    "XINFO+<xinfo><getthumb/><getlabel%20crypt=\"IDEA\"/><getmacro%20crypt=\"IDEA\"/><getprofile/>"
    "<commonlevels/></xinfo>";
const char* const cServerCommand::kXinfoPlain = "XINFO+<xinfo><commonlevels/></xinfo>";

namespace {

enum class Address { Main, Data };
enum class Method { Get, Post };
enum class Target { Path, Root };

cServerCommand make(const std::string& text, Address address, Method method = Method::Get,
                    Target target = Target::Path)
{
    cServerCommand command;
    command.text = text.c_str();
    command.data = address == Address::Data;
    command.post = method == Method::Post;
    command.withPath = target == Target::Path;
    return command;
}

std::string arg(const char* latin1)
{
    return cServerCommand::textArgument(latin1).str();
}

// Names that the server takes as they are (macros, database methods) still must not bring
// separators or line breaks into the command; ordinary names pass unchanged.
std::string nameArgument(const char* name)
{
    const std::string encoded = cRemoteConnection::urlEncode(name ? name : "", "").str();
    std::string out;
    for (unsigned char c : encoded) {
        if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

bool cServerCommand::send(cRemoteConnection& connection, cClientContext& context, std::string& reply) const
{
    if (data)
        return connection.request(context, text.c_str(), reply, withPath, post);
    return connection.exchange(context, text.c_str(), reply, withPath, post);
}

cString cServerCommand::textArgument(const char* latin1)
{
    const std::string utf8 = platform::latin1ToUtf8(latin1 ? latin1 : "");
    return cRemoteConnection::urlEncode(utf8.c_str(), "");
}

cString cServerCommand::pathPrefix(const char* slidePath)
{
    const std::string path = slidePath ? slidePath : "";
    const size_t token = path.find("/@@");
    if (token == std::string::npos)
        return cString();
    const size_t end = path.find('/', token + 3);
    std::string prefix = end == std::string::npos ? path + "/" : path.substr(0, end + 1);
    // The root form already writes the leading "/".
    if (!prefix.empty() && prefix[0] == '/')
        prefix.erase(0, 1);
    return cString(prefix.c_str());
}

cServerCommand cServerCommand::folderListing(int versionMajor)
{
    const char* text = versionMajor < kLayeredVersion       ? ""
                       : versionMajor < kSideFlagsVersion   ? "DIR3"
                       : versionMajor < kCompressionVersion ? "DIR3+I"
                                                            : "DIR3+I+C";
    return make(text, Address::Main);
}

cServerCommand cServerCommand::folderInfo()
{
    return make("INFO", Address::Main);
}

cServerCommand cServerCommand::folderTitle(const char* title)
{
    // Folder titles travel percent-encoded without UTF-8 conversion.
    return make("TITLE+" + cRemoteConnection::urlEncode(title ? title : "", "").str(), Address::Main);
}

cServerCommand cServerCommand::xinfo(bool withSideImages)
{
    return make(withSideImages ? kXinfoWithSideImages : kXinfoPlain, Address::Data);
}

cServerCommand cServerCommand::finfo()
{
    return make("FINFO", Address::Data);
}

cServerCommand cServerCommand::info(int versionMajor)
{
    return make(versionMajor < kLayeredVersion ? "INFO" : "INFO3", Address::Data);
}

cServerCommand cServerCommand::linfo()
{
    return make("LINFO", Address::Data);
}

cServerCommand cServerCommand::pinfo(int versionMajor, int layer)
{
    if (versionMajor < kLayeredVersion)
        return make("PINFO", Address::Data);
    return make("PINFO+" + std::to_string(layer), Address::Data);
}

cServerCommand cServerCommand::cinfo(int level, int layer)
{
    return make("CINFO+" + std::to_string(level) + "+" + std::to_string(layer), Address::Data);
}

cServerCommand cServerCommand::picture(int width, int height, int imageCode)
{
    return make("0+0+" + std::to_string(width) + "+" + std::to_string(height) + "+" +
                    std::to_string(imageCode) + "+50",
                Address::Main);
}

cServerCommand cServerCommand::block(int column, int row, int level, int layer)
{
    return make("BLOCK+" + std::to_string(column) + "+" + std::to_string(row) + "+" +
                    std::to_string(level) + "+" + std::to_string(layer),
                Address::Main);
}

cServerCommand cServerCommand::profile()
{
    return make("PROFILE", Address::Data);
}

cServerCommand cServerCommand::prescan()
{
    return make("PRESCAN", Address::Data);
}

cServerCommand cServerCommand::getUri()
{
    return make("GETURI", Address::Data);
}

cServerCommand cServerCommand::slideTitle(const char* title)
{
    return make("TITLE+" + arg(title), Address::Data);
}

cServerCommand cServerCommand::getAnnotations(bool second)
{
    return make(second ? "GETANNOTATIONS2" : "GETANNOTATIONS", Address::Data);
}

cServerCommand cServerCommand::putAnnotations(const char* document)
{
    return make("PUTANNOTATIONS+" + arg(document), Address::Data, Method::Post);
}

cServerCommand cServerCommand::getViewSet()
{
    return make("GETVIEWSET", Address::Data);
}

cServerCommand cServerCommand::putViewSet(const char* document)
{
    return make("PUTVIEWSET+" + arg(document), Address::Data, Method::Post);
}

cServerCommand cServerCommand::rename(const char* newName)
{
    return make("RENAME+" + arg(newName), Address::Data);
}

cServerCommand cServerCommand::remove()
{
    return make("DELETE", Address::Data);
}

cServerCommand cServerCommand::makeKzq(const char* fusedSetXml)
{
    return make("MAKEKZQ+" + arg(fusedSetXml), Address::Data);
}

cServerCommand cServerCommand::runAlgorithm(int versionMajor, const char* macro, long inputLayer, bool markup,
                                            const char* macroXml, int outputLayer, bool preprocess)
{
    std::string text = "RUNALGORITHM+" + arg(macro) + "+@" + std::to_string(inputLayer) + "+" +
                       (markup ? "1" : "0");
    const bool hasXml = macroXml && *macroXml;
    // The macro XML goes as UTF-8 without percent-encoding; the server reads it as it stands.
    const std::string xml = hasXml ? platform::latin1ToUtf8(macroXml) : std::string();
    if (versionMajor < kOutputLayerVersion) {
        if (hasXml)
            text += "+" + xml;
    } else {
        text += hasXml ? "+" + xml : std::string("+0");
        text += "+" + std::to_string(outputLayer) + "+" + (preprocess ? "1" : "0");
    }
    return make(text, Address::Data, Method::Post);
}

cServerCommand cServerCommand::algorithmStatus(int jobNumber)
{
    return make("ALGORITHMSTATUS+" + std::to_string(jobNumber), Address::Data);
}

cServerCommand cServerCommand::getMacroInfo(const char* slidePath, const char* macro)
{
    return make(pathPrefix(slidePath).str() + "GETMACROINFO?" + nameArgument(macro), Address::Data,
                Method::Get, Target::Root);
}

cServerCommand cServerCommand::resetMacroList(const char* slidePath)
{
    return make(pathPrefix(slidePath).str() + "RESET?MACROLIST", Address::Data, Method::Get, Target::Root);
}

cServerCommand cServerCommand::doDBCall(const char* method, const char* inputXml)
{
    const std::string input = arg(inputXml);
    std::string text = "DODBCALL+" + nameArgument(method);
    if (!input.empty())
        text += "+" + input;
    return make(text, Address::Data, Method::Post);
}

cServerCommand cServerCommand::getAccessLevel()
{
    return make("GETACCESSLEVEL", Address::Data, Method::Post);
}

cServerCommand cServerCommand::getUserRights()
{
    return make("GETUSERRIGHTS", Address::Data);
}

cServerCommand cServerCommand::getMacroList()
{
    return make("GETMACROLIST", Address::Data, Method::Get, Target::Root);
}

cServerCommand cServerCommand::getNextAnnotationId()
{
    return make("GETNEXTANNOTATIONID", Address::Data);
}

cServerCommand cServerCommand::getId()
{
    return make("GETID", Address::Data);
}

cServerCommand cServerCommand::webFile(const char* name, bool data)
{
    return make(name ? name : "", data ? Address::Data : Address::Main);
}
