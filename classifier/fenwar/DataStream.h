#pragma once
// The object layer of the stored-object text: every stored class writes itself as one object
// (a start marker <obj id="...">, its values, texts, vectors <v sz="n"> and nested objects in
// a fixed order, an end marker) and restores itself by reading the same items in that order.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "classifier/fenwar/XMLStream.h"

namespace Fenwar {

class DataStream;

class Serializable {
public:
    virtual ~Serializable();
    virtual void record(DataStream& stream) const = 0;
    virtual void restore(DataStream& stream) = 0;
};

// Numbers stored as one token each: integers, floating-point values and bool (as 1 or 0).
template <class T>
concept StoredNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
                       !std::is_same_v<T, unsigned char> && !std::is_same_v<T, char8_t> &&
                       !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

class DataStream : public XMLStream {
public:
    // A stream with nothing attached; attach with open (reading) or openOutput (writing).
    DataStream() = default;
    explicit DataStream(std::istream& input);
    ~DataStream() override;

    void open(std::istream& input);
    // Attaches an output, detaching any input, and writes the identifier tag.
    void openOutput(std::ostream& output);
    void close();

    void beginObject(const std::string& id);
    void endObject();
    template <StoredNumber T>
    DataStream& operator<<(T value)
    {
        writeText(numberText(value));
        return *this;
    }
    void writeIntVector(const std::vector<int32_t>& values);
    void writeDoubleVector(const std::vector<double>& values);

    std::string peekObjectId();
    std::string readObjectId();
    void beginRestore(const std::string& id);
    void endRestore();
    // Reads one token into the value; a token that holds no value of the type leaves it as it was.
    template <StoredNumber T>
    DataStream& operator>>(T& value)
    {
        parseNumber(readText(), value);
        return *this;
    }
    void readIntVector(std::vector<int32_t>& values);
    void readDoubleVector(std::vector<double>& values);
    // As readDoubleVector, also taking the forms numberText writes for values that are not
    // finite, for stored statistics that may hold them.
    void readRealVector(std::vector<double>& values);

    // Reads a token that the object being restored must hold: a missing one (the input ended,
    // or a tag stands where the token belongs) is an error naming the object.
    std::string readRequiredText(const char* objectId);
    // Reads a required token that must be a whole decimal number from 0 up to what the rest
    // of the input could hold; used for the counts that drive a restore's loops.
    int32_t readCount(const char* objectId);

    void resetObjects();
    void writeIndent();
    size_t openObjectCount() const { return openObjects.size(); }

    // Formats a number as the stored form writes it ("%g" with six digits for floating point).
    template <StoredNumber T>
    static std::string numberText(T value);
    // Parses a token as a default input stream in the classic locale does; false leaves value.
    template <StoredNumber T>
    static bool parseNumber(const std::string& token, T& value);
    // As parseNumber for a double, also taking "nan", "-nan", "inf" and "-inf", which numberText
    // writes for values that are not finite.
    static bool parseReal(const std::string& token, double& value);

    // The most tokens the rest of the input could hold: what a count read from the input may
    // claim before it is believed.
    size_t tokenBound();

private:
    template <class T>
    void readVector(std::vector<T>& values, bool nonFinite = false);
    bool inputAtEnd();
    // Bytes left in the input, or a fixed bound when the input cannot tell.
    size_t remainingInput();

    std::string pendingId;
    std::vector<std::string> openObjects;
};

template <StoredNumber T>
std::string DataStream::numberText(T value)
{
    char buffer[64];
    std::to_chars_result r;
    if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else if constexpr (std::is_floating_point_v<T>)
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 6);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

template <StoredNumber T>
bool DataStream::parseNumber(const std::string& token, T& value)
{
    if (token.empty())
        return false;
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    T parsed{};
    if (!(in >> parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace Fenwar
