#include "remote/cServerProtocol.h"

#include "base/cBase64.h"
#include "base/cXmlNode.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"

#include <cstring>

namespace cServerProtocol {

namespace {

std::string slidePath(const cRemoteConnection& connection)
{
    return maskAccessToken(connection.path.str());
}

// Plain web servers hold files only: commands that change or query server-side data are
// refused without a request.
bool refusedForWebServer(cRemoteConnection& connection, cClientContext& context, int code, const char* format)
{
    if (!connection.webServer)
        return false;
    context.messenger.reportError(code, format, slidePath(connection).c_str());
    return true;
}

bool malformed(cRemoteConnection& connection, cClientContext& context, const char* command)
{
    context.messenger.reportError(224, "Invalid reply to %s from \"%s\"", command, slidePath(connection).c_str());
    return false;
}

std::string terminated(const std::string& reply)
{
    return reply.substr(0, reply.find('\0'));
}

int versionCode(const cRemoteConnection& connection)
{
    return connection.versionMajor * 1000 + connection.versionMinor;
}

// An older server fails the rights commands it does not know, with whatever status it gives
// them. A refused login, or a connection that brought no reply, is no answer of the server's
// and never grants rights.
bool olderServerFailed(const cRemoteConnection& connection)
{
    return connection.lastStatus() != 200 && !refusedOrUnanswered(connection);
}

bool isXmlWithRoot(const char* text, const char* root)
{
    cXmlNode node;
    return text && node.parse(text) && strcmp(node.getName(), root) == 0;
}

} // namespace

bool refusedOrUnanswered(const cRemoteConnection& connection)
{
    const int status = connection.lastStatus();
    return status == 0 || status == 401;
}

bool getFileInfo(cRemoteConnection& connection, cClientContext& context, cFileInfoReply& out)
{
    std::string reply;
    if (!cServerCommand::finfo().send(connection, context, reply))
        return false;
    return parseFileInfo(reply, out) || malformed(connection, context, "FINFO");
}

bool getImageInfo(cRemoteConnection& connection, cClientContext& context, cImageInfoReply& out)
{
    const cServerCommand command = cServerCommand::info(connection.versionMajor);
    const bool withDepth = connection.versionMajor >= cServerCommand::kLayeredVersion;
    std::string reply;
    if (!command.send(connection, context, reply))
        return false;
    return parseImageInfo(reply, withDepth, out) || malformed(connection, context, command.text.c_str());
}

bool getLayerInfo(cRemoteConnection& connection, cClientContext& context, cLayerInfoReply& out)
{
    std::string reply;
    if (!cServerCommand::linfo().send(connection, context, reply))
        return false;
    return parseLayerInfo(reply, out) || malformed(connection, context, "LINFO");
}

bool getLevelInfo(cRemoteConnection& connection, cClientContext& context, int layer, cLevelInfoReply& out)
{
    const cServerCommand command = cServerCommand::pinfo(connection.versionMajor, layer);
    std::string reply;
    if (!command.send(connection, context, reply))
        return false;
    return parseLevelInfo(reply, layer, out) || malformed(connection, context, command.text.c_str());
}

bool getCompressionTables(cRemoteConnection& connection, cClientContext& context, int level, int layer,
                          std::string& out)
{
    out.clear();
    if (connection.webServer)
        return false;
    return cServerCommand::cinfo(level, layer).send(connection, context, out);
}

bool getPrescan(cRemoteConnection& connection, cClientContext& context, std::string& out)
{
    out.clear();
    if (connection.webServer)
        return false;
    return cServerCommand::prescan().send(connection, context, out);
}

bool getProfile(cRemoteConnection& connection, cClientContext& context, std::string& out)
{
    out.clear();
    std::string reply;
    if (!cServerCommand::profile().send(connection, context, reply))
        return false;
    cBase64 coder;
    size_t length = 0;
    const char* bytes = coder.decode(terminated(reply).c_str(), &length);
    if (!bytes || length == 0)
        return false;
    out.assign(bytes, length);
    return true;
}

bool getAnnotations(cRemoteConnection& connection, cClientContext& context, bool second, cXmlDomNode& document)
{
    document = cXmlDomNode();
    const cServerCommand command = connection.webServer ? cServerCommand::webFile("annotations.xml", true)
                                                        : cServerCommand::getAnnotations(second);
    std::string reply;
    if (!command.send(connection, context, reply))
        return false;
    cXmlDomResult result;
    cXmlDomNode parsed = cXmlDomNode::parseString(terminated(reply).c_str(), "Annotations", &result);
    if (result.code != 0 || parsed.isEmpty() || !parsed.getName() || strcmp(parsed.getName(), "Annotations") != 0) {
        context.messenger.reportError(223, "Invalid XML from %s: \"%s\"", command.text.c_str(),
                                      slidePath(connection).c_str());
        return false;
    }
    document = parsed;
    return true;
}

bool putAnnotations(cRemoteConnection& connection, cClientContext& context, const char* document)
{
    if (refusedForWebServer(connection, context, 183, "Cannot update annotations for webserver file: %s"))
        return false;
    if (!isXmlWithRoot(document, "Annotations")) {
        context.messenger.reportError(228, "Invalid XML for putAnnotations: \"%s\"", slidePath(connection).c_str());
        return false;
    }
    std::string reply;
    return cServerCommand::putAnnotations(document).send(connection, context, reply);
}

bool getViewSettings(cRemoteConnection& connection, cClientContext& context, std::string& document)
{
    document.clear();
    const cServerCommand command = connection.webServer ? cServerCommand::webFile("annotations.xml", true)
                                                        : cServerCommand::getViewSet();
    std::string reply;
    if (!command.send(connection, context, reply))
        return false;
    reply = terminated(reply);
    if (!isXmlWithRoot(reply.c_str(), "ViewSettings")) {
        context.messenger.reportError(223, "Invalid XML from %s: \"%s\"", command.text.c_str(),
                                      slidePath(connection).c_str());
        return false;
    }
    document = std::move(reply);
    return true;
}

bool putViewSettings(cRemoteConnection& connection, cClientContext& context, const char* document)
{
    if (refusedForWebServer(connection, context, 188, "Cannot update view settings for webserver file: %s"))
        return false;
    if (!isXmlWithRoot(document, "ViewSettings")) {
        context.messenger.reportError(228, "Invalid XML for putViewSettings: \"%s\"", slidePath(connection).c_str());
        return false;
    }
    std::string reply;
    return cServerCommand::putViewSet(document).send(connection, context, reply);
}

bool setTitle(cRemoteConnection& connection, cClientContext& context, const char* title)
{
    if (refusedForWebServer(connection, context, 182, "Cannot update title for webserver file: %s"))
        return false;
    std::string reply;
    return cServerCommand::slideTitle(title).send(connection, context, reply);
}

bool rename(cRemoteConnection& connection, cClientContext& context, const char* newName)
{
    if (refusedForWebServer(connection, context, 180, "Cannot rename webserver file: %s"))
        return false;
    std::string reply;
    return cServerCommand::rename(newName).send(connection, context, reply);
}

bool remove(cRemoteConnection& connection, cClientContext& context)
{
    if (refusedForWebServer(connection, context, 181, "Cannot destroy webserver file: %s"))
        return false;
    std::string reply;
    return cServerCommand::remove().send(connection, context, reply);
}

bool runAlgorithm(cRemoteConnection& connection, cClientContext& context, const char* macro, long inputLayer,
                  bool markup, const char* macroXml, int outputLayer, bool preprocess, int& jobNumber)
{
    jobNumber = 0;
    if (refusedForWebServer(connection, context, 184, "Cannot run server algorithms for webserver file: %s"))
        return false;
    std::string reply;
    const cServerCommand command = cServerCommand::runAlgorithm(connection.versionMajor, macro, inputLayer, markup,
                                                                macroXml, outputLayer, preprocess);
    if (!command.send(connection, context, reply))
        return false;
    jobNumber = parseJobNumber(reply);
    return true;
}

bool getAlgorithmStatus(cRemoteConnection& connection, cClientContext& context, int jobNumber,
                        cAlgorithmStatusReply& out)
{
    if (refusedForWebServer(connection, context, 185, "Cannot get algorithm status for webserver file: %s"))
        return false;
    std::string reply;
    if (!cServerCommand::algorithmStatus(jobNumber).send(connection, context, reply))
        return false;
    return parseAlgorithmStatus(reply, out) || malformed(connection, context, "ALGORITHMSTATUS");
}

bool getMacroInfo(cRemoteConnection& connection, cClientContext& context, const char* macro, cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 185, "Cannot get macro info for webserver file: %s"))
        return false;
    std::string reply;
    if (!cServerCommand::getMacroInfo(connection.path.c_str(), macro).send(connection, context, reply))
        return false;
    result = terminated(reply).c_str();
    return true;
}

bool resetMacroList(cRemoteConnection& connection, cClientContext& context, cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 185, "Cannot call RESET?MACROLIST for webserver file: %s"))
        return false;
    std::string reply;
    const bool ok = cServerCommand::resetMacroList(connection.path.c_str()).send(connection, context, reply);
    result = ok ? terminated(reply).c_str() : ("Error: " + terminated(reply)).c_str();
    return ok;
}

bool doDBCall(cRemoteConnection& connection, cClientContext& context, const char* method, const char* inputXml,
              cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 185, "Cannot call DODBCALL for webserver file: %s"))
        return false;
    if (!method || !*method || !inputXml)
        return false;
    std::string reply;
    const bool ok = cServerCommand::doDBCall(method, inputXml).send(connection, context, reply);
    result = ok ? terminated(reply).c_str() : ("Error: " + terminated(reply)).c_str();
    return ok;
}

bool getAccessLevel(cRemoteConnection& connection, cClientContext& context, cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 276, "Cannot call getAccessLevel for webserver file: %s"))
        return false;
    std::string reply;
    if (cServerCommand::getAccessLevel().send(connection, context, reply)) {
        result = terminated(reply).c_str();
        return true;
    }
    if (versionCode(connection) <= kAccessLevelFallbackVersion && olderServerFailed(connection)) {
        result = kFullAccessLevel;
        return true;
    }
    return false;
}

bool getUserRights(cRemoteConnection& connection, cClientContext& context, cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 277, "Cannot call getUserRights for webserver file: %s"))
        return false;
    std::string reply;
    if (cServerCommand::getUserRights().send(connection, context, reply)) {
        result = terminated(reply).c_str();
        return true;
    }
    if (versionCode(connection) <= kUserRightsFallbackVersion && olderServerFailed(connection)) {
        result = kFullUserRights;
        return true;
    }
    return false;
}

bool makeKzq(cRemoteConnection& connection, cClientContext& context, const char* xml, cString& result)
{
    result = "";
    if (refusedForWebServer(connection, context, 188, "Cannot update view settings for webserver file: %s"))
        return false;
    cXmlNode fusedSet;
    if (!xml || !fusedSet.parse(xml)) {
        context.messenger.reportError(228, "Invalid XML for makeKZQ: \"%s\"", slidePath(connection).c_str());
        return false;
    }
    std::string reply;
    const bool ok = cServerCommand::makeKzq(xml).send(connection, context, reply);
    reply = terminated(reply);

    cXmlNode answer;
    answer.setName("MakeKzq");
    const size_t at = reply.find('@');
    answer.addChild("ImageId", ok && at != std::string::npos ? reply.substr(at + 1).c_str() : "");
    answer.addChild("Status", ok ? "PASS" : reply.c_str());
    answer.toString(result, -1, false);
    return ok;
}

bool getMacroList(cRemoteConnection& connection, cClientContext& context, std::string& list)
{
    list.clear();
    return cServerCommand::getMacroList().send(connection, context, list);
}

bool getNextAnnotationId(cRemoteConnection& connection, cClientContext& context, int& id)
{
    std::string reply;
    if (!cServerCommand::getNextAnnotationId().send(connection, context, reply))
        return false;
    return parseDecimalReply(reply, id) || malformed(connection, context, "GETNEXTANNOTATIONID");
}

bool getId(cRemoteConnection& connection, cClientContext& context, int& id)
{
    std::string reply;
    if (!cServerCommand::getId().send(connection, context, reply))
        return false;
    return parseDecimalReply(reply, id) || malformed(connection, context, "GETID");
}

} // namespace cServerProtocol
