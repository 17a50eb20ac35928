// The session, service-log, query and motion commands of the control.
#include "messaging/IntegerValue.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "platform/Numbers.h"
#include "scanner/drovane/control/CController.h"
#include "scanner/drovane/control/CUserRoles.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

std::string boolText(int16_t value)
{
    return value == VARIANT_TRUE ? "True" : "False";
}

std::string floatText(float value)
{
    return platform::cFormat("%f", double(value));
}

std::string intText(int32_t value)
{
    return platform::cFormat("%d", value);
}

} // namespace

com::HResult CController::Authenticate(const QString& inName, QString& outVersion, int32_t& outStatCode,
                                       QString& outError)
{
    outVersion = QString();
    outError = QString();
    Command command{.messageType = "Authenticate", .fields = {{"Guid", BstrToString(inName)}},
                    .authentication = true, .source = "CIAuthenticate", .line = 70};
    ZRef<iXMLNode> reply;
    if (RunCommand(command, reply) != Outcome::Replied)
        return com::S_FALSE;
    return ReadAuthenticateReply(reply, true, outVersion, outStatCode, outError) ? com::S_OK : com::S_FALSE;
}

com::HResult CController::Authenticate2(const QString& inName, const QString& inUsername, const QString& inPassword,
                                        int32_t inRole, QString& outVersion, int32_t& outStatCode, QString& outError,
                                        com::DispatchPtr& outRoles)
{
    outVersion = QString();
    outError = QString();
    outRoles = nullptr;
    Command command{.messageType = "Authenticate",
                    .fields = {{"Guid", BstrToString(inName)},
                               {"Username", BstrToString(inUsername)},
                               {"Password", BstrToString(inPassword)},
                               {"RoleID", intText(inRole)}},
                    .authentication = true, .trace = false, .source = "CIAuthenticate", .line = 160};
    ZRef<iXMLNode> reply;
    if (RunCommand(command, reply) != Outcome::Replied)
        return com::S_FALSE;
    if (!ReadAuthenticateReply(reply, false, outVersion, outStatCode, outError))
        return com::S_FALSE;

    ZRef<iXMLNode> roles;
    if (reply->FindChild("Roles", roles) == kMsgOk && roles) {
        auto object = com::make<CCUserRoles>();
        ZRef<iXMLNode> role;
        for (int32_t found = roles->FindChild("Role", role); found == kMsgOk && role;
             found = roles->FindNextChild("Role", role)) {
            std::string id, name;
            role->GetAttribute("ID", id);
            role->GetText(name);
            object->AddRole(platform::cAtoi(id), name);
        }
        outRoles = object;
    }
    return com::S_OK;
}

com::HResult CController::Authenticate3(const QString& inName, const QString& inToken, QString& outVersion,
                                        int32_t& outStatCode, QString& outError)
{
    outVersion = QString();
    outError = QString();
    Command command{.messageType = "Authenticate",
                    .fields = {{"Guid", BstrToString(inName)}, {"Token", BstrToString(inToken)}},
                    .authentication = true, .trace = false, .source = "CIAuthenticate", .line = 273};
    ZRef<iXMLNode> reply;
    if (RunCommand(command, reply) != Outcome::Replied)
        return com::S_FALSE;
    return ReadAuthenticateReply(reply, true, outVersion, outStatCode, outError) ? com::S_OK : com::S_FALSE;
}

bool CController::ReadAuthenticateReply(const ZRef<iXMLNode>& reply, bool versionRequired, QString& outVersion,
                                        int32_t& outStatCode, QString& outError)
{
    int32_t stat = 0;
    if (!ReadInt(reply, "Stat", stat))
        return false;
    outStatCode = stat;
    std::string text;
    getReplyString(reply, "Error", text);
    outError = StringToBstr(text);
    if (versionRequired) {
        if (!ReadText(reply, "Version", text))
            return false;
    } else {
        getReplyString(reply, "Version", text);
    }
    outVersion = StringToBstr(text);
    if (!ReadText(reply, "SessionId", text))
        return false;
    m_sessionId = text;
    return true;
}

com::HResult CController::AddToLog(const QString& inLogMessage, int32_t& outStatCode)
{
    return StatusCommand({.messageType = "AddToLog", .fields = {{"LogMessage", BstrToString(inLogMessage)}},
                          .source = "CIAddToLog", .line = 67},
                         outStatCode);
}

com::HResult CController::Stop(int32_t& outStatCode)
{
    return StatusCommand({.messageType = "StopScan", .fields = {}, .source = "CIStop", .line = 66}, outStatCode);
}

namespace {

// An area of a reply: its macro-picture pixels and its stage position and size.
auto areaReader(int32_t& outMX, int32_t& outMY, int32_t& outMW, int32_t& outMH, float& outX, float& outY,
                float& outW, float& outH)
{
    return [&outMX, &outMY, &outMW, &outMH, &outX, &outY, &outW, &outH](const ZRef<iXMLNode>& reply) {
        ReadInt(reply, "MX", outMX);
        ReadInt(reply, "MY", outMY);
        ReadInt(reply, "MW", outMW);
        ReadInt(reply, "MH", outMH);
        ReadFloat(reply, "X", outX);
        ReadFloat(reply, "Y", outY);
        ReadFloat(reply, "W", outW);
        ReadFloat(reply, "H", outH);
    };
}

// The prescan point of a reply: its macro-picture pixel and its stage position.
auto prescanPointReader(int32_t& outMX, int32_t& outMY, float& outX, float& outY)
{
    return [&outMX, &outMY, &outX, &outY](const ZRef<iXMLNode>& reply) {
        ReadInt(reply, "MX", outMX);
        ReadInt(reply, "MY", outMY);
        ReadFloat(reply, "X", outX);
        ReadFloat(reply, "Y", outY);
    };
}

} // namespace

com::HResult CController::FindTissue(int32_t& outMX, int32_t& outMY, int32_t& outMW, int32_t& outMH, float& outX,
                                     float& outY, float& outW, float& outH, int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "FindTissue", .fields = {}, .source = "CIFindTissue", .line = 63},
                              outStatCode, areaReader(outMX, outMY, outMW, outMH, outX, outY, outW, outH));
}

com::HResult CController::FindPrescanPoint(int32_t& outMX, int32_t& outMY, float& outX, float& outY,
                                           int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "FindPrescanPoint", .fields = {}, .source = "CIFindTissue", .line = 166},
                              outStatCode, prescanPointReader(outMX, outMY, outX, outY));
}

com::HResult CController::GetPrescanPoint(int32_t& outMX, int32_t& outMY, float& outX, float& outY,
                                          int32_t& outStatCode)
{
    return StatusCommandOr101(
        {.messageType = "GetPrescanPoint", .fields = {}, .source = "CIGetPrescanPoint", .line = 63}, outStatCode,
        prescanPointReader(outMX, outMY, outX, outY));
}

com::HResult CController::GetScanArea(int32_t& outMX, int32_t& outMY, int32_t& outMW, int32_t& outMH, float& outX,
                                      float& outY, float& outW, float& outH, int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "GetScanArea", .fields = {}, .source = "CIGetScanarea", .line = 63},
                              outStatCode, areaReader(outMX, outMY, outMW, outMH, outX, outY, outW, outH));
}

com::HResult CController::GetProperty(const QString& inPropertyName, int32_t& outStatCode,
                                      QString& outPropertyValue)
{
    outPropertyValue = QString();
    return StatusCommandOr101({.messageType = "GetProperty",
                               .fields = {{"PropertyName", BstrToString(inPropertyName)}},
                               .source = "CIGetProperty", .line = 80},
                              outStatCode, [&](const ZRef<iXMLNode>& reply) {
                                  std::string value;
                                  if (ReadText(reply, "Value", value))
                                      outPropertyValue = StringToBstr(value);
                              });
}

com::HResult CController::Home(int16_t inHomeAutoloader, int16_t inWait, int32_t& outStatCode)
{
    const Command command{.messageType = "Home", .fields = {{"HomeAutoloader", boolText(inHomeAutoloader)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIHome", .line = 72};
    ZRef<iXMLNode> reply;
    const auto outcome = RunCommand(command, reply);
    if (outcome == Outcome::NotWaited)
        return com::S_OK;
    int32_t stat = 0;
    if (outcome != Outcome::Replied || !ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    return com::S_OK;
}

com::HResult CController::Move(float inTessaronX, float inTessaronY, int16_t inWait, int32_t& outStatCode)
{
    const Command command{.messageType = "Move",
                          .fields = {{"X", floatText(inTessaronX)}, {"Y", floatText(inTessaronY)}},
                          .wait = inWait == VARIANT_TRUE, .source = "CIMove", .line = 83,
                          .missingTransportLine = 77};
    ZRef<iXMLNode> reply;
    const auto outcome = RunCommand(command, reply);
    if (outcome == Outcome::NotWaited) {
        outStatCode = 0;
        return com::S_OK;
    }
    int32_t stat = 0;
    if (outcome != Outcome::Replied || !ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    return com::S_OK;
}

com::HResult CController::MCMove(float inMacroX, float inMacroY, int32_t& outStatCode)
{
    return StatusCommand({.messageType = "MCMove", .fields = {{"MX", floatText(inMacroX)}, {"MY", floatText(inMacroY)}},
                          .source = "CIMCMove", .line = 73},
                         outStatCode);
}

} // namespace drovane
