/*
 * Holds typed settings in named sections and converts them to text and back. The encode helpers
 * and the decode helpers mirror each other, with serialize on one side and parse on the other, so
 * a change to what is escaped or tagged has to be made on both. load reads a file into parse, save
 * writes what serialize gives, and update runs load, a caller's change and save while it holds a
 * lock. Lookups go through section and entry, which compare names without regard to letter case,
 * and the setters go through entryFor, which creates what is missing.
 */
#include "platform/IniFile.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace platform {
namespace {

// A leading tag picks the type of a value when it is read; text carries one only when it would
// otherwise look like another type.
constexpr std::string_view kTextTag = "sz:";
constexpr std::string_view kDWordTag = "dword:";
constexpr std::string_view kBinaryTag = "hex:";
constexpr std::string_view kDefaultName = "@";
constexpr char kHexDigits[] = "0123456789abcdef";

enum class Field { SectionName, EntryName, Value };

std::string errnoText(const char* what, const fs::path& file, int err)
{
    return std::string(what) + " " + file.string() + ": " + std::strerror(err);
}

void appendEscaped(std::string& out, unsigned char b)
{
    // The high half of the byte comes first: 0x0A is written as %0A.
    constexpr char kUpper[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kUpper[b >> 4]);
    out.push_back(kUpper[b & 0x0F]);
}

// Counting '\r' as blank lets lines that end in "\r\n" parse like those that end in "\n".
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Escapes what parse would otherwise lose or misread: control bytes, '%' itself, bytes that are
// not valid UTF-8, and spaces at either end, which trim would remove. The value " a%" becomes
// "%20a%25".
std::string encodeField(std::string_view s, Field field)
{
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        const size_t n = utf8SequenceLength(s, pos);
        // A length of 0 marks a byte that starts no valid sequence; it is escaped alone and the
        // scan resumes at the next byte, so such input still survives the round trip.
        if (n == 0) {
            appendEscaped(out, static_cast<unsigned char>(s[pos]));
            ++pos;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(pos, n));
            pos += n;
            continue;
        }
        const char c = s[pos];
        const auto b = static_cast<unsigned char>(c);
        const bool atEdge = pos == 0 || pos + 1 == s.size();
        bool escape = b < 0x20 || b == 0x7F || c == '%' || (c == ' ' && atEdge);
        // parse splits a line at its first '=', so a name cannot hold one unescaped, and it takes
        // a line that begins with '[', ';' or '#' for a header or a comment. Values need neither
        // rule because they stand behind the '='.
        if (field == Field::EntryName)
            escape = escape || c == '=' || (pos == 0 && (c == '[' || c == ';' || c == '#'));
        if (field == Field::SectionName)
            escape = escape || c == ']';
        if (escape)
            appendEscaped(out, b);
        else
            out.push_back(c);
        ++pos;
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// '%' with two hex digits is a byte; any other '%' (a hand edit) stays as it is.
std::string decodeField(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: "50%4" keeps its '%' because only one character
        // follows.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits, so decoded output is not decoded again: "%2541" gives
                // "%41".
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The empty name is stored as "@", so a name that really is "@" has to be written "%40";
// decodeName compares the raw text before it unescapes and so tells the two apart.
std::string encodeName(std::string_view name)
{
    if (name.empty())
        return std::string(kDefaultName);
    if (name == kDefaultName)
        return "%40";
    return encodeField(name, Field::EntryName);
}

std::string decodeName(std::string_view raw)
{
    if (raw == kDefaultName)
        return {};
    return decodeField(raw);
}

bool startsWithTag(std::string_view s)
{
    return s.starts_with(kTextTag) || s.starts_with(kDWordTag) || s.starts_with(kBinaryTag) || s.starts_with("hex(");
}

// "hex(7):" gives 7 and the rest behind the colon; nothing for another form.
std::optional<uint32_t> parseTypedBinaryTag(std::string_view& raw)
{
    if (!raw.starts_with("hex("))
        return std::nullopt;
    const size_t close = raw.find("):");
    // The digits start at 4, so a close of at most 12 allows eight of them, which keeps the type
    // within 32 bits. For "hex(7):" close is 5.
    if (close == std::string_view::npos || close == 4 || close > 12)
        return std::nullopt;
    uint32_t type = 0;
    for (const char c : raw.substr(4, close - 4)) {
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        type = (type << 4) | static_cast<uint32_t>(d);
    }
    // The view is shortened only after the digits have parsed; on a failure the caller's view is
    // unchanged.
    raw.remove_prefix(close + 2);
    return type;
}

std::string encodeValue(const IniFile::Entry& e)
{
    switch (e.type) {
    case IniFile::Type::DWord: {
        std::string out(kDWordTag);
        // Writes eight digits with the highest first, so 10 becomes "dword:0000000a".
        for (int shift = 28; shift >= 0; shift -= 4)
            out.push_back(kHexDigits[(e.dword >> shift) & 0x0F]);
        return out;
    }
    case IniFile::Type::Binary: {
        std::string out(kBinaryTag);
        if (e.binaryType != IniFile::kPlainBytes) {
            out = "hex(";
            bool digits = false;
            for (int shift = 28; shift >= 0; shift -= 4) {
                const uint32_t d = (e.binaryType >> shift) & 0x0F;
                // Leading zeros are dropped, but the last digit is written even when it is 0, so
                // type 0x10 gives "hex(10):".
                if (d != 0 || digits || shift == 0) {
                    out.push_back(kHexDigits[d]);
                    digits = true;
                }
            }
            out += "):";
        }
        for (size_t i = 0; i < e.binary.size(); ++i) {
            if (i)
                out.push_back(',');
            out.push_back(kHexDigits[e.binary[i] >> 4]);
            out.push_back(kHexDigits[e.binary[i] & 0x0F]);
        }
        return out;
    }
    case IniFile::Type::Text:
        break;
    }
    // Text that begins like a tag gets "sz:" in front: the text "dword:1" is written as
    // "sz:dword:1" and does not come back as a number.
    std::string body = encodeField(e.text, Field::Value);
    return startsWithTag(body) ? std::string(kTextTag) + body : body;
}

// Takes one to eight hex digits, so "12" gives 18; a ninth would push bits out of the result.
std::optional<uint32_t> parseDWord(std::string_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (const char c : s) {
        const int d = hexValue(c);
        if (d < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

// An empty list is valid and gives no bytes. Otherwise an item holds one or two digits, with
// blanks around it allowed: "1, ff" gives 1 and 255, while "1," fails on its empty last item.
std::optional<std::vector<uint8_t>> parseBinary(std::string_view s)
{
    std::vector<uint8_t> out;
    if (trim(s).empty())
        return out;
    while (true) {
        const size_t comma = s.find(',');
        const std::string_view item = trim(s.substr(0, comma));
        if (item.empty() || item.size() > 2)
            return std::nullopt;
        int v = 0;
        for (const char c : item) {
            const int d = hexValue(c);
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(v));
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 1);
    }
    return out;
}

// A tagged value that does not parse (a hand edit) is kept as the text it is.
void decodeValue(std::string_view raw, IniFile::Entry& e)
{
    e.type = IniFile::Type::Text;
    if (raw.starts_with(kTextTag)) {
        e.text = decodeField(raw.substr(kTextTag.size()));
        return;
    }
    if (raw.starts_with(kDWordTag)) {
        if (auto v = parseDWord(raw.substr(kDWordTag.size()))) {
            e.type = IniFile::Type::DWord;
            e.dword = *v;
            return;
        }
    } else if (raw.starts_with(kBinaryTag)) {
        if (auto v = parseBinary(raw.substr(kBinaryTag.size()))) {
            e.type = IniFile::Type::Binary;
            e.binary = std::move(*v);
            return;
        }
    } else {
        // Works on a copy because the tag parser cuts the tag off: if the bytes behind it then
        // fail to parse, raw is still whole for the text fallback.
        std::string_view rest = raw;
        if (const auto type = parseTypedBinaryTag(rest)) {
            if (auto v = parseBinary(rest)) {
                e.type = IniFile::Type::Binary;
                e.binary = std::move(*v);
                e.binaryType = *type;
                return;
            }
        }
    }
    // Reached when no tag matched or the rest did not parse. The value "dword:xyz" thus becomes
    // text, and a later serialize writes it as "sz:dword:xyz".
    e.text = decodeField(raw);
}

// Holds an exclusive flock on `path` for its lifetime.
class FileLock {
public:
    explicit FileLock(const fs::path& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // flock waits for another holder and can be interrupted by a signal, in which case it is
        // tried again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved first, because close may overwrite errno.
                error_ = errno;
                ::close(fd_);
                // With -1, locked() reports the failure and the destructor does not close the
                // descriptor a second time.
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

// Stops at the first line it cannot read and gives nothing, with the line number, counted from 1,
// in the error text when the caller asked for one. Blank lines and comments are skipped and not
// stored, so a later serialize does not write them back.
std::optional<IniFile> IniFile::parse(std::string_view text, std::string* error)
{
    IniFile ini;
    // Skips a UTF-8 byte order mark, which would otherwise hide the '[' of a header on the first
    // line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t current = kNone; // index: sections_ may grow while we parse
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t nl = text.find('\n');
        // Without a newline nl is npos and substr takes the rest, so a last line that lacks '\n'
        // is read too.
        const std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A class text in angle brackets may follow the name; ']' inside a name is written
            // escaped, so the first "]<" ends it.
            size_t close = line.size() - 1;
            std::string_view after;
            // A header that ends in ']' has no class. In "[a]<b>" close becomes 2, after becomes
            // "<b>", and the class stored below is "b".
            if (line.back() != ']') {
                close = line.back() == '>' ? line.find("]<") : std::string_view::npos;
                if (close != std::string_view::npos)
                    after = trim(line.substr(close + 1));
            }
            if (line.size() < 2 || close == std::string_view::npos) {
                if (error)
                    *error = "line " + std::to_string(lineNo) + ": section header without ']'";
                return std::nullopt;
            }
            const std::string name = decodeField(trim(line.substr(1, close - 1)));
            // A header seen before, whatever its letter case, reopens that section under its first
            // spelling and adds no second one.
            const Section* s = ini.section(name);
            current = s ? static_cast<size_t>(s - ini.sections_.data()) : ini.sections_.size();
            if (!s)
                ini.sections_.push_back(Section{name, {}, {}});
            // Reopening a section without a class leaves the earlier class in place.
            if (!after.empty())
                ini.sections_[current].keyClass = decodeField(after.substr(1, after.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (error)
                *error = "line " + std::to_string(lineNo) + ": expected [section] or name=value";
            return std::nullopt;
        }
        if (current == kNone) {
            if (error)
                *error = "line " + std::to_string(lineNo) + ": value outside any section";
            return std::nullopt;
        }
        Entry e;
        // The name is trimmed before it is decoded, so edge spaces written as %20 survive.
        e.name = decodeName(trim(line.substr(0, eq)));
        decodeValue(trim(line.substr(eq + 1)), e);
        // A name repeated within a section overwrites the earlier value, so the last line wins.
        ini.setEntry(ini.sections_[current].name, std::move(e));
    }
    return ini;
}

std::string IniFile::serialize() const
{
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (i)
            out.push_back('\n');
        out.push_back('[');
        out += encodeField(s.name, Field::SectionName);
        out += ']';
        if (!s.keyClass.empty()) {
            out += '<';
            out += encodeField(s.keyClass, Field::Value);
            out += '>';
        }
        out += '\n';
        for (const Entry& e : s.entries) {
            out += encodeName(e.name);
            out.push_back('=');
            out += encodeValue(e);
            out.push_back('\n');
        }
    }
    return out;
}

std::optional<IniFile> IniFile::load(const fs::path& file, std::string* error)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist counts as an empty one, which lets update create it.
        if (errno == ENOENT)
            return IniFile();
        if (error)
            *error = errnoText("cannot open", file, errno);
        return std::nullopt;
    }
    struct stat st {};
    // A folder, for one, opens for reading without an error and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = "not a regular file: " + file.string();
        ::close(fd);
        return std::nullopt;
    }
    // Refuses a big file before any of it is read; the loop checks again because the file may grow
    // in the meantime.
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        if (error)
            *error = "file too large: " + file.string();
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The text is built before the close, which may change errno.
            if (error)
                *error = errnoText("cannot read", file, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > kMaxFileSize) {
            if (error)
                *error = "file too large: " + file.string();
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    std::string parseError;
    auto ini = parse(data, &parseError);
    if (!ini && error)
        *error = file.string() + ": " + parseError;
    return ini;
}

// Gives read and write rights to the owner alone. It takes no lock, so a change to a file that
// others also update belongs in update.
bool IniFile::save(const fs::path& file, std::string* error) const
{
    if (paths::writeFileAtomic(file, serialize(), fs::perms::owner_read | fs::perms::owner_write))
        return true;
    if (error)
        *error = errnoText("cannot write", file, errno);
    return false;
}

// The lock is held from before load until save has returned, so a second update of the same file
// waits and then sees the first one's result. When change returns false, nothing is written and
// the result is still true. change must not call update for the same file: the inner lock would
// wait for the outer one for ever.
bool IniFile::update(const fs::path& file, const std::function<bool(IniFile&)>& change, std::string* error)
{
    // A bare file name has no parent path, and then there is no folder to create.
    if (file.has_parent_path() && !paths::ensureDir(file.parent_path())) {
        if (error)
            *error = errnoText("cannot create folder", file.parent_path(), errno);
        return false;
    }
    // The lock is taken on a file beside the target, "a.ini.lock" for "a.ini", which stays on disk
    // after the release.
    fs::path lockPath = file;
    lockPath += ".lock";
    const FileLock lock(lockPath);
    if (!lock.locked()) {
        if (error)
            *error = errnoText("cannot lock", lockPath, lock.error());
        return false;
    }
    auto ini = load(file, error);
    if (!ini)
        return false;
    if (!change(*ini))
        return true;
    return ini->save(file, error);
}

// parse and addSection add a section only when none matches, so the first match is enough. The
// pointer leads into sections_ and must not be kept across adding or removing sections.
const IniFile::Section* IniFile::section(std::string_view name) const
{
    for (const Section& s : sections_) {
        if (iequals(s.name, name))
            return &s;
    }
    return nullptr;
}

IniFile::Section* IniFile::findSection(std::string_view name)
{
    // The object itself is not const here, so the const of the shared lookup can be cast away.
    return const_cast<Section*>(std::as_const(*this).section(name));
}

IniFile::Section& IniFile::addSection(std::string_view name)
{
    if (Section* s = findSection(name))
        return *s;
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
}

bool IniFile::removeSection(std::string_view name)
{
    return removeSections([name](const std::string& s) { return iequals(s, name); }) > 0;
}

// Gives the number of sections removed; match sees the name in its stored letter case.
size_t IniFile::removeSections(const std::function<bool(const std::string&)>& match)
{
    const size_t before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return match(s.name); });
    return before - sections_.size();
}

const IniFile::Entry* IniFile::entry(std::string_view section, std::string_view name) const
{
    const Section* s = this->section(section);
    if (!s)
        return nullptr;
    for (const Entry& e : s->entries) {
        if (iequals(e.name, name))
            return &e;
    }
    return nullptr;
}

// A value of another type counts as absent: asking for the text of a number gives nothing, not its
// digits.
std::optional<std::string> IniFile::text(std::string_view section, std::string_view name) const
{
    const Entry* e = entry(section, name);
    if (!e || e->type != Type::Text)
        return std::nullopt;
    return e->text;
}

std::optional<uint32_t> IniFile::dword(std::string_view section, std::string_view name) const
{
    const Entry* e = entry(section, name);
    if (!e || e->type != Type::DWord)
        return std::nullopt;
    return e->dword;
}

std::optional<std::vector<uint8_t>> IniFile::binary(std::string_view section, std::string_view name) const
{
    const Entry* e = entry(section, name);
    if (!e || e->type != Type::Binary)
        return std::nullopt;
    return e->binary;
}

// Finds or creates both the section and the entry; a found entry keeps its spelling. The reference
// can dangle once entries or sections are added or removed, so the setters fill it in at once.
IniFile::Entry& IniFile::entryFor(std::string_view section, std::string_view name)
{
    Section& s = addSection(section);
    for (Entry& e : s.entries) {
        if (iequals(e.name, name))
            return e;
    }
    s.entries.push_back(Entry{std::string(name), Type::Text, {}, 0, {}});
    return s.entries.back();
}

void IniFile::setText(std::string_view section, std::string_view name, std::string_view value)
{
    Entry& e = entryFor(section, name);
    e.type = Type::Text;
    e.text.assign(value);
    // Clears what the other types use, so an entry that changes its type does not carry the old
    // value along.
    e.dword = 0;
    e.binary.clear();
    e.binaryType = kPlainBytes;
}

void IniFile::setDWord(std::string_view section, std::string_view name, uint32_t value)
{
    Entry& e = entryFor(section, name);
    e.type = Type::DWord;
    e.dword = value;
    e.text.clear();
    e.binary.clear();
    e.binaryType = kPlainBytes;
}

void IniFile::setBinary(std::string_view section, std::string_view name, std::vector<uint8_t> value,
                        uint32_t binaryType)
{
    Entry& e = entryFor(section, name);
    e.type = Type::Binary;
    e.binary = std::move(value);
    e.binaryType = binaryType;
    e.text.clear();
    e.dword = 0;
}

void IniFile::setEntry(std::string_view section, Entry entry)
{
    Entry& e = entryFor(section, entry.name);
    // The whole entry is replaced except its name: storing "size" over "Size" leaves "Size".
    std::string keptName = std::move(e.name);
    e = std::move(entry);
    e.name = std::move(keptName);
}

// False when the section or the entry does not exist. A section that loses its last entry stays
// and is still serialized.
bool IniFile::removeEntry(std::string_view section, std::string_view name)
{
    Section* s = findSection(section);
    if (!s)
        return false;
    const auto it = std::find_if(s->entries.begin(), s->entries.end(),
                                 [name](const Entry& e) { return iequals(e.name, name); });
    if (it == s->entries.end())
        return false;
    s->entries.erase(it);
    return true;
}

} // namespace platform
