/*
 * Writes and reads nested objects and number vectors as tagged text on top of XMLStream. Writing
 * keeps a stack of open objects, which sets the indentation and catches an unmatched end. Reading
 * takes an object's id from its start tag, and a peeked id is held back until the next
 * readObjectId() or beginRestore() consumes it. Counts found in the input are checked against the
 * input that is left before they are used, so damaged text ends in an exception instead of a huge
 * allocation.
 */
#include "classifier/fenwar/DataStream.h"

#include "classifier/fenwar/Exception.h"
#include "platform/Numbers.h"

#include <limits>
#include <utility>

namespace Fenwar {
namespace {

// Without a way to measure what is left of the input, a vector count is bounded by this.
constexpr size_t kUnmeasuredInputBound = size_t(1) << 20;

} // namespace

Serializable::~Serializable() = default;

DataStream::DataStream(std::istream& input)
{
    open(input);
}

DataStream::~DataStream() = default;

void DataStream::open(std::istream& input)
{
    // An id peeked from the previous input must not be returned as the first object of the new
    // one.
    resetObjects();
    XMLStream::open(input);
}

void DataStream::openOutput(std::ostream& output)
{
    resetObjects();
    XMLStream::openOutput(output);
}

void DataStream::close()
{
    resetObjects();
    XMLStream::close();
}

void DataStream::resetObjects()
{
    pendingId.clear();
    openObjects.clear();
}

void DataStream::writeIndent()
{
    writeText("\n");
    for (size_t i = 0; i < openObjects.size(); ++i)
        writeText("\t");
}

void DataStream::beginObject(const std::string& id)
{
    XMLTag tag;
    tag.name = "obj";
    tag.setAttribute("id", id);
    writeIndent();
    writeTag(tag);
    openObjects.push_back(id);
}

void DataStream::endObject()
{
    if (openObjects.empty())
        throw IOException("Call to DataStream::endObject() without matching beginObject()");
    // Popped before indenting, so that the closing tag lines up with its opening tag, which was
    // written before the push.
    openObjects.pop_back();
    writeIndent();
    XMLTag tag;
    tag.name = "obj";
    tag.kind = XMLTag::Closing;
    writeTag(tag);
}

void DataStream::writeIntVector(const std::vector<int32_t>& values)
{
    XMLTag tag;
    tag.name = "v";
    tag.setAttribute("sz", values.size());
    writeTag(tag);
    for (int32_t v : values)
        *this << v;
    // The same tag object is reused for the closing tag, which must not repeat the size.
    tag.attributes.clear();
    tag.kind = XMLTag::Closing;
    writeTag(tag);
}

void DataStream::writeDoubleVector(const std::vector<double>& values)
{
    XMLTag tag;
    tag.name = "v";
    tag.setAttribute("sz", values.size());
    writeTag(tag);
    for (double v : values)
        *this << v;
    tag.attributes.clear();
    tag.kind = XMLTag::Closing;
    writeTag(tag);
}

std::string DataStream::readObjectId()
{
    std::string result;
    // Swapping with the empty result hands out the peeked id and clears it in one step; its start
    // tag has already been read, so no further tag may be read here.
    if (!pendingId.empty()) {
        result.swap(pendingId);
        return result;
    }
    XMLTag tag;
    readTag(tag);
    // A tag without a name is how the end of the input shows itself, and it gets its own exception
    // type so that callers can tell it from damaged data.
    if (tag.name.empty())
        throw EndOfDataStreamException() << "Found end of DataStream while trying to read object ID";
    if (tag.name != "obj")
        throw IOException("DataStream found spurious XML tag '%s', while reading object ID", tag.name.c_str());
    if (tag.kind != XMLTag::Start)
        throw IOException("Found DataStream object end marker when expecting start marker");
    // An object with an empty id is taken at once; it cannot stay pending.
    return tag.getAttribute("id");
}

std::string DataStream::peekObjectId()
{
    if (pendingId.empty())
        pendingId = readObjectId();
    return pendingId;
}

void DataStream::beginRestore(const std::string& id)
{
    // The id is consumed even when it does not match, so a caller that is unsure which object
    // follows should use peekObjectId() first.
    if (readObjectId() != id)
        throw IOException("Corrupted DataStream while restoring %s", id.c_str());
}

void DataStream::endRestore()
{
    // This reads straight from the stream and ignores a pending id. A peeked child object
    // therefore has to be restored before its parent is ended.
    XMLTag tag;
    readTag(tag);
    if (tag.name.empty())
        throw EndOfDataStreamException() << "Found end of DataStream while trying to read object ID";
    if (tag.name != "obj")
        throw IOException("DataStream found spurious XML tag '%s', while reading object ID", tag.name.c_str());
    if (tag.kind != XMLTag::Closing)
        throw IOException("Found DataStream object start marker when expecting end marker");
}

bool DataStream::inputAtEnd()
{
    std::istream* in = input();
    // sgetc() looks at the next byte without consuming it. Trailing white space still counts as
    // input.
    return !in || !in->rdbuf() || in->rdbuf()->sgetc() == std::char_traits<char>::eof();
}

size_t DataStream::remainingInput()
{
    std::istream* in = input();
    std::streambuf* buffer = in ? in->rdbuf() : nullptr;
    if (!buffer)
        return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1))
        return kUnmeasuredInputBound;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    // The read position is put back before the end is judged, so that it is restored on the
    // failure path too.
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here)
        return kUnmeasuredInputBound;
    return static_cast<size_t>(end - here);
}

// Upper limit for the number of tokens still to come: the 5 bytes of "1 2 3" allow 5 / 2 + 1 = 3.
// It is at least 1, even at the end of the input.
size_t DataStream::tokenBound()
{
    // Every token takes a byte and all but the last a separator.
    return remainingInput() / 2 + 1;
}

template <class T>
void DataStream::readVector(std::vector<T>& values, bool nonFinite)
{
    XMLTag tag;
    readTag(tag);
    if (tag.name != "v")
        throw IOException("Corrupted DataStream while reading vector value");
    // The count comes from the stored text: one that is negative or more than the rest of the
    // input could hold is a damaged vector, not a size to allocate.
    const long long count = platform::cAtoll(tag.getAttribute("sz"));
    if (count < 0 || static_cast<unsigned long long>(count) > tokenBound())
        throw IOException("Corrupted DataStream while reading vector value");
    // Work is done on a copy and swapped in last, so an exception leaves the caller's vector as it
    // was. The copy also supplies the values for missing elements: {7, 8, 9} read with a size of 4
    // and only the tokens 1 and 2 becomes {1, 2, 9, 0}.
    std::vector<T> result(values);
    result.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < result.size(); ++i) {
        const std::string token = readText();
        // An empty token means a tag or the end of the input is next; every further read
        // would give the same, so the remaining elements keep their values.
        if (token.empty())
            break;
        // The test at compile time keeps parseReal(), which takes a double, out of the integer
        // version.
        if constexpr (std::is_same_v<T, double>) {
            if (nonFinite) {
                parseReal(token, result[i]);
                continue;
            }
        }
        parseNumber(token, result[i]);
    }
    readClosingTag("v");
    values.swap(result);
}

void DataStream::readIntVector(std::vector<int32_t>& values)
{
    readVector(values);
}

void DataStream::readDoubleVector(std::vector<double>& values)
{
    readVector(values);
}

void DataStream::readRealVector(std::vector<double>& values)
{
    readVector(values, true);
}

bool DataStream::parseReal(const std::string& token, double& value)
{
    // Ordinary numbers are tried first; the names below are compared only after that fails, and
    // they must match the whole token in exactly this lower-case spelling.
    if (parseNumber(token, value))
        return true;
    constexpr double inf = std::numeric_limits<double>::infinity();
    static const std::pair<const char*, double> nonFinite[] = {
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"-nan", -std::numeric_limits<double>::quiet_NaN()},
        {"inf", inf},
        {"-inf", -inf}};
    for (const auto& [text, v] : nonFinite)
        if (token == text) {
            value = v;
            return true;
        }
    return false;
}

std::string DataStream::readRequiredText(const char* objectId)
{
    std::string token = readText();
    if (!token.empty())
        return token;
    // An empty token has two causes: nothing is left, or a tag stands where a value was expected.
    // Only the first is reported as the end of the stream.
    if (inputAtEnd())
        throw EndOfDataStreamException() << "Found end of DataStream while restoring " << objectId;
    throw IOException("Corrupted DataStream while restoring %s", objectId);
}

int32_t DataStream::readCount(const char* objectId)
{
    const std::string token = readRequiredText(objectId);
    size_t used = 0;
    const long long count = platform::cStrtol(token, &used);
    // The whole token has to be a number, so "12abc" is refused. The bound is measured after the
    // count has been read and so covers only what follows it; a count of 0 passes even at the end
    // of the input.
    if (used != token.size() || count < 0 || static_cast<unsigned long long>(count) > tokenBound())
        throw IOException("Corrupted DataStream while restoring %s", objectId);
    return static_cast<int32_t>(count);
}

} // namespace Fenwar
