// File transfer, the generic command and the slide, rack, property, scan-area and
// prescan-point settings.
#include <algorithm>
#include <iterator>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include "messaging/Base64Coder.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"
#include "platform/Numbers.h"
#include "scanner/drovane/control/CController.h"
#include "scanner/drovane/control/ReplyExchange.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

// Files beyond this are refused: the whole file is held in memory twice on its way.
constexpr int64_t kMaxTransferBytes = int64_t(256) << 20;
// GetFile's answer to a reply that states no bytes: a success code, no file written.
constexpr com::HResult kGetFileEmpty = com::HResult(11);

std::string floatText(float value)
{
    return platform::cFormat("%f", double(value));
}

std::string intText(int32_t value)
{
    return platform::cFormat("%d", value);
}

// The caller's text with every "&" that starts none of the five predefined references
// written as "&amp;": the message's parser keeps such an "&" as written, so it is text, not
// a fault of the caller's markup.
QByteArray ampersandsAsText(const std::string& xml)
{
    static constexpr std::string_view kPredefined[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    QByteArray out;
    out.reserve(qsizetype(xml.size()));
    const std::string_view text(xml);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto startsHere = [&](std::string_view ref) { return text.substr(i).starts_with(ref); };
        if (text[i] == '&' && std::none_of(std::begin(kPredefined), std::end(kPredefined), startsHere))
            out += "&amp;";
        else
            out += text[i];
    }
    return out;
}

// Whether the caller's request fields are well-formed XML elements (the message's own
// parser is lenient and would send a broken text as far as it got).
bool wellFormedFields(const std::string& xml)
{
    // The text is the service's 8-bit form: one character per byte, whatever it holds.
    QXmlStreamReader reader(QString::fromLatin1(QByteArray("<Request>") + ampersandsAsText(xml) + "</Request>"));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

com::HResult CController::GetFile(const QString& inControllerFile, const QString& inLocalFile, int32_t& outStatCode)
{
    ZRef<iXMLNode> reply;
    if (RunCommand({.messageType = "GetFile", .fields = {{"File", BstrToString(inControllerFile)}},
                    .source = "CIGetFile", .line = 69},
                   reply)
        != Outcome::Replied)
        return com::S_FALSE;
    int32_t stat = 0;
    if (!ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    int32_t size = 0;
    if (!ReadInt(reply, "Filesize", size))
        return com::S_OK; // nothing to write
    // A stated size below 1: no file; the service's callers know this status as 11.
    if (size < 1)
        return kGetFileEmpty;
    if (size > kMaxTransferBytes)
        return com::S_FALSE;
    ZRef<iXMLNode> data;
    if (reply->FindChild("Filedata", data) != kMsgOk || !data)
        return com::S_FALSE;
    std::string text;
    data->GetText(text);
    if (int64_t(text.size()) > kMaxTransferBytes / 3 * 4 + 8)
        return com::S_FALSE;
    QByteArray bytes;
    {
        Base64Coder coder;
        int32_t length = 0;
        const uint8_t* decoded = coder.Base64Decode(text.c_str(), text.size(), &length);
        if (decoded && length > 0)
            bytes = QByteArray(reinterpret_cast<const char*>(decoded), length);
    }
    // A file that did not arrive whole is not written.
    if (bytes.size() != size)
        return com::S_FALSE;
    // A local file name, not a service text: kept whole, in the file system's own encoding.
    const QString path = TextBeforeNul(inLocalFile);
    if (path.isEmpty() || !QFileInfo(path).absoluteDir().exists())
        return com::S_FALSE;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return com::S_FALSE;
    return com::S_OK;
}

com::HResult CController::SendGenericCommand(const QString& inXML, int16_t inWait, int32_t& outStatCode,
                                             QString& outXML)
{
    outXML = QString();
    if (!m_connected)
        return com::S_FALSE;
    const bool wait = inWait == VARIANT_TRUE;
    ZRef<iMessage> message(m_factory ? m_factory->CreateMessage(kKindReceiving) : nullptr);
    if (!message)
        return com::S_FALSE;
    StringValue clientIdText;
    clientIdText.SetInteger(nextClientId());
    const std::string xml = BstrToString(inXML);
    if (xml.empty() || !wellFormedFields(xml))
        return com::S_FALSE;
    message->BeginElement("Request");
    message->SetKind(kKindRequest);
    // Caller text that does not parse is not sent at all.
    if (message->ParseFragment(xml.c_str()) != kMsgOk)
        return com::S_FALSE;
    message->EndElement("Request");
    std::string type;
    message->GetFieldText("MessageType", type);
    ZRef<iXMLNode> root;
    if (message->GetRoot(root) != kMsgOk || !root)
        return com::S_FALSE;
    message->SetChildText(root, "ClientId", clientIdText.Text().c_str());
    message->SetChildText(root, "SessionId", m_sessionId.c_str());

    const ReplyExchange::Key key{m_id, clientIdText.ToInteger()};
    auto& exchange = ReplyExchange::instance();
    const auto event = exchange.RegisterPendingReply(key, type, wait);
    // Never connected, or no transport was made: the request was made and registered like any
    // other (its ClientId is used up), and there is nothing to send it on.
    if (!m_transport) {
        exchange.Withdraw(key);
        return com::S_FALSE;
    }
    // A connection that has ended takes no request: no reply could come.
    if (connectionEnded() || message->WriteTo(m_transport.Get(), true) != kMsgOk) {
        exchange.Withdraw(key);
        outStatCode = kStatFailed;
        LogError("CIGenericCommand", 77, "SendTo failure");
        return com::S_FALSE;
    }
    if (!wait)
        return com::S_OK;
    ZRef<iXMLNode> reply;
    if (AwaitReply(key, *event, false, reply) != kWaitOk || !reply)
        return com::S_FALSE;
    int32_t stat = 0;
    if (!ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    // Escaped, so that the text parses whatever the reply's texts hold.
    std::string text;
    if (NodeToXmlText(reply, text) != kMsgOk)
        return com::S_FALSE;
    outXML = StringToBstr(text);
    return com::S_OK;
}

com::HResult CController::SetCurrentSlide(int32_t inRack, int32_t inSlide, int32_t& outStatCode)
{
    return StatusCommand({.messageType = "SetCurrentSlide",
                          .fields = {{"Rack", intText(inRack)}, {"Slide", intText(inSlide)}},
                          .source = "CISetCurrentSlide", .line = 73},
                         outStatCode);
}

com::HResult CController::GetCurrentSlide(int16_t& outRack, int16_t& outSlide, int32_t& outStatCode)
{
    ZRef<iXMLNode> reply;
    if (RunCommand({.messageType = "GetCurrentSlide", .source = "CISetCurrentSlide", .line = 130}, reply)
        != Outcome::Replied)
        return com::S_FALSE;
    int32_t stat = 0, rack = 0, slide = 0;
    if (!ReadInt(reply, "Stat", stat))
        return com::S_FALSE;
    outStatCode = stat;
    if (!ReadInt(reply, "Rack", rack))
        return com::S_FALSE;
    outRack = int16_t(rack); // cut to 16 bits, as callers see it
    if (!ReadInt(reply, "Slide", slide))
        return com::S_FALSE;
    outSlide = int16_t(slide);
    return com::S_OK;
}

com::HResult CController::SetRackStatus(int32_t inRack, const QString& inStatus, int32_t& outStatCode)
{
    return StatusCommand({.messageType = "SetRackStatus",
                          .fields = {{"Rack", intText(inRack)}, {"Status", BstrToString(inStatus)}},
                          .source = "CISetRackStatus", .line = 74},
                         outStatCode);
}

com::HResult CController::SetProperty(const QString& inPropertyName, const QString& inPropertyValue,
                                      int32_t& outStatCode)
{
    return StatusCommand({.messageType = "SetProperty",
                          .fields = {{"PropertyName", BstrToString(inPropertyName)},
                                     {"Value", BstrToString(inPropertyValue)}},
                          .source = "CISetProperty", .line = 73},
                         outStatCode);
}

com::HResult CController::SetScanareaMacroUnits(int32_t inMX, int32_t inMY, int32_t inMW, int32_t inMH,
                                                int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "SetScanArea",
                               .fields = {{"MX", intText(inMX)}, {"MY", intText(inMY)}, {"MW", intText(inMW)},
                                          {"MH", intText(inMH)}},
                               .source = "CISetScanarea", .line = 73},
                              outStatCode);
}

com::HResult CController::SetScanarea(float inX, float inY, float inW, float inH, int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "SetScanArea",
                               .fields = {{"X", floatText(inX)}, {"Y", floatText(inY)}, {"W", floatText(inW)},
                                          {"H", floatText(inH)}},
                               .source = "CISetScanarea", .line = 147},
                              outStatCode);
}

com::HResult CController::SetPrescanPointMacroUnits(int32_t inMX, int32_t inMY, int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "SetPrescanPoint",
                               .fields = {{"MX", intText(inMX)}, {"MY", intText(inMY)}},
                               .source = ".\\CISetPrescanPoint", .line = 68},
                              outStatCode);
}

com::HResult CController::SetPrescanPoint(float inX, float inY, int32_t& outStatCode)
{
    return StatusCommandOr101({.messageType = "SetPrescanPoint",
                               .fields = {{"X", floatText(inX)}, {"Y", floatText(inY)}},
                               .source = ".\\CISetPrescanPoint", .line = 138},
                              outStatCode);
}

} // namespace drovane
