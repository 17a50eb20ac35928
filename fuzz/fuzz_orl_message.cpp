// Received conference messages: the input is a sequence of message texts separated by zero
// bytes, read one after the other as the conference client reads them (ORL_XMLParser over a
// buffer handed back by the last message for the next one, the addressee, type and Data taken
// as a received message is dispatched), then asked the queries the control's hosts ask of a
// reader. The whole input is also read as a connection's stream, framed by each message's
// Length as a request's read frames it. The last part is also read as a whole message, zero
// bytes and all, and an input with repeated parts (see FuzzSupport.h) as one deep message, on a
// small stack.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlFraming.h"
#include "fuzz/FuzzSupport.h"

namespace {

// One message as the blocking reader takes it: into the kept buffer, cut to the message's size.
std::string receive(std::string_view message, std::string& kept)
{
    std::string text = std::move(kept);
    text.assign(message.data(), message.size());
    return text;
}

void dispatch(ORL_XMLParser& parser)
{
    if (!parser.loaded)
        return;
    int32_t id = -1;
    std::string type, data;
    parser.GetToId(id);
    parser.GetType(type);
    parser.GetData(data);
}

void query(ORL_XMLParser& parser)
{
    if (!parser.loaded)
        return;
    std::string out, value, xml;
    for (const char* path : {"Data", "Data/Status/Value", "//Attribute_List", "To/@Id", "//*[@Name]", "Data/text()"}) {
        parser.GetNodeContent(path, out, false);
        parser.GetNodeContent(path, out, true);
    }
    parser.GetNodeAttribute("//Participant", "Name", value);
    parser.GetNodeAttribute("To", "Id", value);
    parser.GetNodeAttribute("//Data/@x", "Id", value);
    pugi::xml_node root;
    if (parser.GetRootElement(root) == 0) {
        parser.GetAttribute("Type", value, root);
        (void)orlInnerText(root);
    }
    parser.GetXml(xml);
    // A reader is loaded again with the text it wrote.
    parser.Load(xml);
    dispatch(parser);
}

// Messages framed one after the other until a head does not frame one: a Length that is no
// length or reaches past the stream, or, behind a text that did not parse, first bytes that
// cannot begin a message.
void readStream(std::string_view stream, std::string& kept)
{
    bool afterDropped = false;
    for (size_t at = 0; stream.size() - at >= orl::kHeaderSize;) {
        const std::string_view rest = stream.substr(at);
        const std::string head(rest.substr(0, orl::kHeaderSize));
        if (afterDropped && !orl::canStartMessage(head))
            return;
        const int32_t length = orl::OrlcParseLength(head);
        if (!orl::usableLength(length) || size_t(length) > rest.size())
            return;
        ORL_XMLParser parser(receive(rest.substr(0, size_t(length)), kept));
        dispatch(parser);
        afterDropped = !parser.loaded;
        kept = parser.TakeSource();
        at += size_t(length);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)fuzzing::workFolder(); // the conference log goes there
    // The reader prints every text it cannot load; only the fuzzer's own report matters here.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string_view> messages;
    for (size_t start = 0;;) {
        const size_t zero = input.find('\0', start);
        messages.push_back(input.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
        if (zero == std::string_view::npos || messages.size() == 8)
            break;
        start = zero + 1;
    }
    std::string kept;
    for (const std::string_view message : messages) {
        ORL_XMLParser parser(receive(message, kept));
        dispatch(parser);
        kept = parser.TakeSource();
    }
    readStream(input, kept);
    {
        ORL_XMLParser whole{std::string(input)};
        dispatch(whole);
        query(whole);
    }
    ORL_XMLParser last{std::string(messages.back())};
    query(last);
    if (const std::optional<std::string> deep = fuzzing::repeatedParts(input)) {
        fuzzing::onSmallStack([&] {
            ORL_XMLParser parser(*deep);
            dispatch(parser);
            query(parser);
        });
    }
    // The code page's conversions, both ways, as the reader's texts cross them.
    (void)orl::utf8ToAnsi(orl::ansiToUtf8(std::string(messages.front())));
    (void)orl::utf8ToAnsi(std::string(input));
    return 0;
}
