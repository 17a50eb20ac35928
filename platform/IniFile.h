#pragma once
// The INI layer under the registry and the settings store: sections holding named, typed
// values. Section and value names compare without regard to ASCII case and keep the spelling
// they were created with; sections and values keep their creation order.
//
// File form (UTF-8):
//   [section name]
//   name=text                 a text value
//   name=dword:0000002a       a 32-bit value, hexadecimal
//   name=hex:01,ff,00         a byte value
//   name=hex(7):61,00,00      a byte value of another registry type (the type code in hex)
//   @=text                    the value with the empty name
// A section header may carry the key's class text behind it: [section name]<class>.
// A text that itself begins with "sz:", "dword:", "hex:" or "hex(" is written behind "sz:". In names
// and texts, '%', control characters, bytes that are not UTF-8 and characters that would
// change the line's meaning ('=' in a name, ']' in a section name, blanks at either end) are
// written as %XX; '\' is an ordinary character. Lines starting with ';' or '#' are comments
// (not kept); blanks around names and values are not part of them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    enum class Type { Text, DWord, Binary };
    static constexpr uint32_t kPlainBytes = 3; // REG_BINARY

    struct Entry {
        std::string name;
        Type type = Type::Text;
        std::string text;            // Type::Text
        uint32_t dword = 0;          // Type::DWord
        std::vector<uint8_t> binary; // Type::Binary
        uint32_t binaryType = kPlainBytes; // Type::Binary: the registry's type code of the bytes
    };

    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::string keyClass; // the class text a registry key was created with
    };

    // Files larger than this are refused as damaged rather than read into memory.
    static constexpr size_t kMaxFileSize = 64u * 1024u * 1024u;

    // Nothing, with a message naming the line, when the text is not in the form above.
    static std::optional<IniFile> parse(std::string_view text, std::string* error = nullptr);
    std::string serialize() const;

    // A missing file reads as an empty IniFile; an unreadable or malformed one gives nothing
    // and a message.
    static std::optional<IniFile> load(const std::filesystem::path& file, std::string* error = nullptr);
    // Writes atomically with mode 0600, creating the folder when needed.
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;

    // Read-modify-write of `file` under an advisory lock (a ".lock" file beside it), so that
    // writers in other threads or processes do not lose each other's changes. `change`
    // returns whether it changed anything; the file is written only then. False (with a
    // message) when the file cannot be read, parsed or written; a damaged file is left as it is.
    static bool update(const std::filesystem::path& file, const std::function<bool(IniFile&)>& change,
                       std::string* error = nullptr);

    const std::vector<Section>& sections() const { return sections_; }
    const Section* section(std::string_view name) const;
    // The existing section of that name, or a new one at the end.
    Section& addSection(std::string_view name);
    bool removeSection(std::string_view name);
    // Removes every section whose name satisfies `match`; returns how many went.
    size_t removeSections(const std::function<bool(const std::string&)>& match);

    const Entry* entry(std::string_view section, std::string_view name) const;
    // Typed reads: nothing when the value is missing or of another type.
    std::optional<std::string> text(std::string_view section, std::string_view name) const;
    std::optional<uint32_t> dword(std::string_view section, std::string_view name) const;
    std::optional<std::vector<uint8_t>> binary(std::string_view section, std::string_view name) const;

    // Writes create the section and the value as needed; an existing value keeps its place
    // and its spelling and takes the new type and data.
    void setText(std::string_view section, std::string_view name, std::string_view value);
    void setDWord(std::string_view section, std::string_view name, uint32_t value);
    void setBinary(std::string_view section, std::string_view name, std::vector<uint8_t> value,
                   uint32_t binaryType = kPlainBytes);
    void setEntry(std::string_view section, Entry entry);
    bool removeEntry(std::string_view section, std::string_view name);

private:
    Section* findSection(std::string_view name);
    Entry& entryFor(std::string_view section, std::string_view name);

    std::vector<Section> sections_;
};

} // namespace platform
