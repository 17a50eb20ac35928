// Side data of a remote slide kept on the server: annotations, view settings, title, name, and
// the server's own services (algorithms, macros, database calls, rights, fused sets).
#include "file/cImageFileRemote.h"

#include "base/cXmlDomNode.h"
#include "file/PtmFolder.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerProtocol.h"

#include "platform/Text.h"

#include <cstdlib>
#include <cstring>

namespace {

// Documents come as UTF-8 and are handed out as Latin-1 texts, as the callers send them back.
// A character without a Latin-1 form becomes "?" instead of ending the document there.
std::string toLatin1(const char* utf8)
{
    return platform::utf8ToLatin1(utf8 ? utf8 : "");
}

std::string documentText(const cXmlDomNode& document)
{
    size_t length = 0;
    char* text = document.toText(1, &length);
    std::string out = text ? std::string(text, length) : std::string();
    std::free(text);
    return out;
}

// The code an exchange left when the reply arrived but was not the document asked for.
constexpr int kInvalidDocument = 223;

} // namespace

std::optional<std::string> cImageFileRemote::getAnnotations(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    cXmlDomNode document;
    const bool fetched = cServerProtocol::getAnnotations(*connection(), context, false, document);
    if (!fetched) {
        if (messenger.getLastErrorCode() == kInvalidDocument)
            return std::nullopt;
        if (messenger.logging())
            messenger.log("Remote %s request failed: %s", "GETANNOTATIONS", logPath().c_str());
        document = cXmlDomNode::createTopNode("Annotations");
    }
    addPtmOutline(*this, document);
    const std::string text = documentText(document);
    if (fetched && messenger.logging())
        messenger.log("Remote %s: \"%s\", XMLlen=%d", "GETANNOTATIONS", logPath().c_str(),
                      static_cast<int>(text.size()));
    return toLatin1(text.c_str());
}

std::optional<std::string> cImageFileRemote::getAnnotations2(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    cXmlDomNode document;
    const bool fetched = cServerProtocol::getAnnotations(*connection(), context, true, document);
    if (!fetched) {
        if (messenger.getLastErrorCode() == kInvalidDocument)
            return std::nullopt;
        if (messenger.logging())
            messenger.log("Remote %s request failed: %s", "GETANNOTATIONS2", logPath().c_str());
        document = cXmlDomNode::createTopNode("Annotations");
    }
    addPtmOutline(*this, document);
    const std::string text = documentText(document);
    if (fetched && messenger.logging())
        messenger.log("Remote %s: \"%s\", XMLlen=%d", "GETANNOTATIONS2", logPath().c_str(),
                      static_cast<int>(text.size()));
    return toLatin1(text.c_str());
}

bool cImageFileRemote::putAnnotations(cClientContext& context, const char* annotations)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return false;
    const bool sent = cServerProtocol::putAnnotations(*connection(), context, annotations);
    if (messenger.logging()) {
        if (sent)
            messenger.log("Remote PUTANNOTATIONS: \"%s\", XMLlen=%d", logPath().c_str(),
                          static_cast<int>(std::strlen(annotations)));
        else
            messenger.log("Remote PUTANNOTATIONS request failed: \"%s\"", logPath().c_str());
    }
    return sent;
}

std::optional<std::string> cImageFileRemote::getViewSettings(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    std::string document;
    if (!cServerProtocol::getViewSettings(*connection(), context, document)) {
        if (messenger.getLastErrorCode() == kInvalidDocument)
            return std::nullopt;
        if (messenger.logging())
            messenger.log("Remote %s request failed: %s", "GETVIEWSET", logPath().c_str());
        return std::string("<ViewSettings/>");
    }
    if (messenger.logging())
        messenger.log("Remote %s: \"%s\", XMLlen=%d", "GETVIEWSET", logPath().c_str(),
                      static_cast<int>(document.size()));
    return toLatin1(document.c_str());
}

bool cImageFileRemote::putViewSettings(cClientContext& context, const char* settings)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return false;
    const bool sent = cServerProtocol::putViewSettings(*connection(), context, settings);
    if (messenger.logging()) {
        if (sent)
            messenger.log("Remote PUTVIEWSET: \"%s\", XMLlen=%d", logPath().c_str(),
                          static_cast<int>(std::strlen(settings)));
        else
            messenger.log("Remote PUTVIEWSET request failed: \"%s\"", logPath().c_str());
    }
    return sent;
}

void cImageFileRemote::forgetInfo()
{
    close();
    const std::unique_lock<cLock> still = holdDescription();
    info.clear();
}

bool cImageFileRemote::rename(cClientContext& context, const char* newName)
{
    forgetInfo();
    if (!connection() || !cServerProtocol::rename(*connection(), context, newName ? newName : ""))
        return false;
    if (context.messenger.logging())
        context.messenger.log("--- Remote file \"%s\" renamed to \"%s\"", logPath().c_str(), newName ? newName : "");
    return true;
}

bool cImageFileRemote::remove(cClientContext& context)
{
    forgetInfo();
    if (!connection() || !cServerProtocol::remove(*connection(), context))
        return false;
    if (context.messenger.logging())
        context.messenger.log("--- Remote file \"%s\" deleted", logPath().c_str());
    return true;
}

bool cImageFileRemote::setTitle(cClientContext& context, const char* text)
{
    if (!connection() || !cServerProtocol::setTitle(*connection(), context, text ? text : ""))
        return false;
    if (context.messenger.logging())
        context.messenger.log("--- Remote title updated: \"%s\"", logPath().c_str());
    return true;
}

bool cImageFileRemote::runAlgorithm(cClientContext& context, const char* macroName, int inputLayer, int markup,
                                    int& jobNumber, const char* macroXml, int outputLayer, int preprocess)
{
    cMessenger& messenger = context.messenger;
    jobNumber = 0;
    if (!connection())
        return false;
    const char* name = macroName ? macroName : "";
    const bool started = cServerProtocol::runAlgorithm(*connection(), context, name, inputLayer, markup != 0, macroXml,
                                                       outputLayer, preprocess != 0, jobNumber);
    if (messenger.logging())
        messenger.log(started ? "Remote RUNALGORITHM: \"%s\" [%s/%d]" : "Remote RUNALGORITHM request failed: \"%s\" [%s/%d]",
                      logPath().c_str(), name, inputLayer);
    return started;
}

bool cImageFileRemote::getAlgorithmStatus(cClientContext& context, int jobNumber, int16_t& status, int16_t& progress,
                                          int& outputLayer)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return false;
    cAlgorithmStatusReply reply;
    const bool answered = cServerProtocol::getAlgorithmStatus(*connection(), context, jobNumber, reply);
    if (answered) {
        status = reply.status;
        progress = reply.progress;
        outputLayer = reply.outputLayer;
    }
    if (messenger.logging())
        messenger.log(answered ? "Remote ALGORITHMSTATUS: \"%s\" [%d]" : "Remote ALGORITHMSTATUS request failed: \"%s\" [%d]",
                      logPath().c_str(), jobNumber);
    return answered;
}

std::optional<std::string> cImageFileRemote::getMacroInfo(cClientContext& context, const char* macroName)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    const char* name = macroName ? macroName : "";
    cString result;
    const bool answered = cServerProtocol::getMacroInfo(*connection(), context, name, result);
    if (messenger.logging())
        messenger.log(answered ? "Remote GETMACROINFO: \"%s\" [%s]" : "Remote GETMACROINFO request failed: \"%s\" [%s]",
                      logPath().c_str(), name);
    if (!answered)
        return std::nullopt;
    return result.str();
}

std::optional<std::string> cImageFileRemote::doDBCall(cClientContext& context, const char* method, const char* input)
{
    cMessenger& messenger = context.messenger;
    if (!connection() || !method || !*method || !input)
        return std::nullopt;
    cString result;
    const bool answered = cServerProtocol::doDBCall(*connection(), context, method, input, result);
    if (messenger.logging())
        messenger.log(answered ? "Remote DODBCALL: \"%s\" [%s]" : "Remote DODBCALL request failed: \"%s\" [%s]",
                      logPath().c_str(), method);
    // A failed call still answers, with "Error: " and the server's text.
    if (!answered && result.isEmpty())
        return std::nullopt;
    return result.str();
}

std::optional<std::string> cImageFileRemote::resetMacroList(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    cString result;
    const bool answered = cServerProtocol::resetMacroList(*connection(), context, result);
    if (messenger.logging()) {
        if (answered)
            messenger.log("Remote RESET?MACROLIST: \"%s\" [%s]", logPath().c_str(), result.c_str());
        else
            messenger.log("Remote RESET?MACROLIST request failed: \"%s\"", logPath().c_str());
    }
    if (!answered && result.isEmpty())
        return std::nullopt;
    return result.str();
}

std::optional<std::string> cImageFileRemote::getAccessLevel(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    cString result;
    const bool answered = cServerProtocol::getAccessLevel(*connection(), context, result);
    if (messenger.logging()) {
        if (answered)
            messenger.log("Remote GETACCESSLEVEL: \"%s\" = %s", logPath().c_str(), result.c_str());
        else
            messenger.log("Remote GETACCESSLEVEL request failed: \"%s\"", logPath().c_str());
    }
    if (!answered)
        return std::nullopt;
    return result.str();
}

std::optional<std::string> cImageFileRemote::getUserRights(cClientContext& context)
{
    cMessenger& messenger = context.messenger;
    if (!connection())
        return std::nullopt;
    cString result;
    const bool answered = cServerProtocol::getUserRights(*connection(), context, result);
    if (messenger.logging()) {
        if (answered)
            messenger.log("Remote GETUSERRIGHTS: \"%s\" = %s", logPath().c_str(), result.c_str());
        else
            messenger.log("Remote GETUSERRIGHTS request failed: \"%s\"", logPath().c_str());
    }
    if (!answered)
        return std::nullopt;
    return result.str();
}

bool cImageFileRemote::makeKzq(cClientContext& context, const char* xml, cString& result)
{
    if (!connection())
        return false;
    const bool made = cServerProtocol::makeKzq(*connection(), context, xml, result);
    if (context.messenger.logging())
        context.messenger.log("Remote MAKEKZQ: \"%s\", Response=%s", logPath().c_str(), result.c_str());
    return made;
}
