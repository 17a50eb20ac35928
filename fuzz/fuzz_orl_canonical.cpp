// The conference writer's own form, found without a parse (conference/tolvane/xml/OrlCanonical.h),
// against the DOM's way. Whenever the check takes a text: the text loads as one root element,
// our writer gives its parse back byte for byte, the Data span is the writing of the root's first
// Data child, a reader that hands out type, addressee and Data without a full parse answers as
// one that parsed the whole message, and a builder that keeps the Data as text writes the same
// message as one that parsed it. Whatever the check says, nothing crashes. An input with
// repeated parts (see FuzzSupport.h) is also checked as the deep text it stands for, on a
// small stack.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "conference/tolvane/xml/ORL_XMLBuilder.h"
#include "conference/tolvane/xml/ORL_XMLParser.h"
#include "conference/tolvane/xml/OrlCanonical.h"
#include "conference/tolvane/xml/OrlCodePage.h"
#include "conference/tolvane/xml/OrlXmlWriter.h"
#include "fuzz/FuzzSupport.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz_orl_canonical: %s for a text of %zu bytes\n", what, text.size());
    std::abort();
}

// What a reader answers for type, addressee and Data.
struct Answers {
    int32_t loaded = 0;
    int32_t typeResult = 0, toResult = 0, dataResult = 0;
    std::string type, data;
    int32_t to = 0;
    bool operator==(const Answers&) const = default;
};

Answers ask(ORL_XMLParser& parser)
{
    Answers a;
    a.loaded = parser.loaded;
    if (!a.loaded)
        return a;
    a.typeResult = parser.GetType(a.type);
    a.toResult = parser.GetToId(a.to);
    a.dataResult = parser.GetData(a.data);
    return a;
}

// The message a builder frames with `data` as its Data; `parsed`: the Data parsed into the
// DOM before the message is written.
std::string built(const std::string& data, bool parsed)
{
    ORL_XMLBuilder builder;
    builder.Create("ORL_Fuzz", 3, 0);
    builder.AddData(data);
    if (parsed)
        (void)builder.document();
    std::string text;
    if (builder.SetLength() != 0 || builder.GetText(text) != 0)
        return "(not framed)";
    return text;
}

// The reader's and the builder's ways for any text: they must not crash, and the two ways of
// each must agree when the check took the text.
void bothWays(const std::string& text, bool canonical)
{
    ORL_XMLParser fast(text);
    ORL_XMLParser whole(text);
    (void)whole.document(); // parses the message whole: every answer then comes from the DOM
    const Answers quick = ask(fast), full = ask(whole);
    if (canonical && !(quick == full))
        mismatch("the reader without a parse answers otherwise than the DOM", text);
    if (canonical && built(text, false) != built(text, true))
        mismatch("a Data kept as text is written otherwise than its parse", text);
    else if (!canonical)
        (void)built(text, false);
}

void check(const std::string& text)
{
    orl::CanonicalSpan data;
    const bool canonical = orl::isCanonicalElement(text, &data);
    if (canonical) {
        pugi::xml_document doc;
        std::string reason;
        if (!orlLoadDocument(doc, orl::ansiToUtf8(text), reason))
            mismatch("a text the check took does not load", text);
        if (orl::utf8ToAnsi(orl::writeXml(doc.document_element())) != text)
            mismatch("the writer gives other bytes for a text the check took", text);
        const pugi::xml_node child = doc.document_element().child("Data");
        if (data.found() != bool(child))
            mismatch("the Data span and the DOM disagree about the Data", text);
        if (child && text.compare(data.begin, data.end - data.begin, orl::writeXml(child)) != 0)
            mismatch("the Data span is not the writing of the Data element", text);
    }
    bothWays(text, canonical);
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
    check(std::string(input));
    if (const std::optional<std::string> deep = fuzzing::repeatedParts(input))
        fuzzing::onSmallStack([&] { check(*deep); });
    return 0;
}
