#include "messaging/QvkXMLParser.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "messaging/QvkResult.h"
#include "messaging/QvkXMLNode.h"
#include "messaging/QvkXMLTextStore.h"
#include "messaging/XmlUnescape.h"

namespace {

const char* const kStateNames[] = {
    "xsInit", "xsQuestionMark", "xsExclamation", "xsOpenBracket", "xsCloseBracket", "xsEqualSign", "xsQuote",
    "xsStartAttr", "xsStartCloseTag", "xsCheckingForComment", "xsComment", "xsKeyStarted", "xsCheckingForValue",
    "xsAttrValue", "xsAttrEqual", "xsClosingKey", "xsCheckingForCDATA", "xsCheckingForCDATA2",
    "xsCheckingForCDATA3", "xsCheckingForCDATA4", "xsCheckingForCDATA5", "xsCheckingForCDATA6",
    "xsCheckingEndCDATA", "xsCheckingEndCDATA", "xsCDATA",
};

// The bytes that end a run of one state (a 0 byte always does), and the "&" that makes the
// run's buffer need entity decoding.
struct StopSet {
    static constexpr uint8_t kStop = 1;
    static constexpr uint8_t kAmpersand = 2;
    uint8_t kind[256] = {};
    constexpr explicit StopSet(const char* chars)
    {
        kind[0] = kStop;
        kind[static_cast<unsigned char>('&')] = kAmpersand;
        for (; *chars; ++chars)
            kind[static_cast<unsigned char>(*chars)] = kStop;
    }
};


// The working buffers that may hold an "&": only those are given to XmlUnescape.
enum : unsigned { kKeyAmp = 1, kTextAmp = 2, kAttrNameAmp = 4, kAttrValueAmp = 8 };

constexpr StopSet kNameStops(" \r\n\t/>");
constexpr StopSet kAttrNameStops(" \r\n\t/>=,");
constexpr StopSet kQuoteStops("\"'");
constexpr StopSet kClosingKeyStops(">\r\n\t");
constexpr StopSet kCommentStops(">");
constexpr StopSet kCdataStops("]");
// Character data: the bytes that end it or are left out of it (and "&").
constexpr StopSet kTextKinds("<\r\n\t");

// The bytes of nonzero kind in a StopSet, for a scan of 16 bytes at a time: a 0 byte and
// "&", and `Stops`.
template <char... Stops>
struct Marks {
#if defined(__SSE2__)
    // Bit i set: byte i of `block` is marked.
    static int Hits(__m128i block)
    {
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, _mm_set1_epi8('&')));
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(Stops)))), ...);
        return _mm_movemask_epi8(hit);
    }
#endif
};
using NameMarks = Marks<' ', '\r', '\n', '\t', '/', '>'>;
using AttrNameMarks = Marks<' ', '\r', '\n', '\t', '/', '>', '=', ','>;
using QuoteMarks = Marks<'"', '\''>;
using TextMarks = Marks<'<', '\r', '\n', '\t'>;
using ClosingKeyMarks = Marks<'>', '\r', '\n', '\t'>;

// The first byte from `p` on (before `end`) of nonzero kind in `set`, or `end`; `M` marks
// the same bytes.
template <class M>
[[gnu::always_inline]] inline const char* FindMarked(const StopSet& set, const char* p, const char* end)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const int hits = M::Hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (end - p >= 4 && !(set.kind[static_cast<unsigned char>(p[0])] | set.kind[static_cast<unsigned char>(p[1])] |
                             set.kind[static_cast<unsigned char>(p[2])] | set.kind[static_cast<unsigned char>(p[3])]))
        p += 4;
    while (p < end && !set.kind[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// What the nodes keep goes into their document's store. A source in memory is copied there
// whole first, and a name or text that is one stretch of it is a view of that copy; what is
// put together otherwise (a source read byte by byte, a part that is not one stretch) is
// written to further blocks, each part at the end of what is written so far.
struct TextArena {
    QvkXMLTextStore* store = nullptr;
    // The copy of a source in memory: the byte at `source + i` is at `copy + i`.
    char* copy = nullptr;
    const char* source = nullptr;
    // The part that took bytes last: only it may move later bytes of the copy down to it.
    const void* last = nullptr;
    // The block being written.
    char* tail = nullptr;
    char* limit = nullptr;
    size_t blockSize = 256;

    // Puts `data`'s `size` bytes at the tail (unless they are there already) with room for
    // `more` after them; throws std::bad_alloc without memory.
    char* MakeRoom(char* data, size_t size, size_t more)
    {
        if (size + more > static_cast<size_t>(limit - tail)) {
            // A part that outgrows its block moves to one half as large again as it needs:
            // a part read byte by byte then moves a few times in all, not at every byte, and
            // the blocks it leaves behind add up to three times its size at most.
            const size_t need = size + more;
            blockSize = std::max(need + need / 2, std::min<size_t>(blockSize * 2, size_t{1} << 20));
            char* block = store->AddBlock(blockSize, &limit);
            if (!block)
                throw std::bad_alloc();
            tail = block;
        } else if (data + size == tail) {
            return data;
        }
        if (size)
            std::memmove(tail, data, size);
        data = tail;
        tail += size;
        return data;
    }
};

// Names and values are mostly a few bytes: copied without a call.
inline void CopyBytes(char* to, const char* from, size_t count)
{
    uint64_t a, b;
    if (count >= 8 && count <= 16) {
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + count - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + count - 8, &b, 8);
    } else if (count >= 4 && count < 8) {
        uint32_t c, d;
        std::memcpy(&c, from, 4);
        std::memcpy(&d, from + count - 4, 4);
        std::memcpy(to, &c, 4);
        std::memcpy(to + count - 4, &d, 4);
    } else if (count < 4) {
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, count);
    }
}

// A name or text being read. Once it is given to a node it is cleared, and its bytes are
// never written again.
class Field {
public:
    explicit Field(TextArena& arena) : fArena(&arena) {}

    const char* data() const { return fData; }
    size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    char back() const { return fData[fSize - 1]; }
    // An empty field starts afresh at its next byte, wherever its old bytes are.
    void clear() { fSize = 0; }
    // `count` bytes of the source in memory at `from` (the next ones not yet read).
    void AppendSource(const char* from, size_t count)
    {
        char* at = fArena->copy + (from - fArena->source);
        if (fSize == 0) {
            fData = at;
            fSize = count;
            fInCopy = true;
            fArena->last = this;
            return;
        }
        if (fInCopy) {
            char* end = fData + fSize;
            if (end == at) {
                fSize += count;
                fArena->last = this;
                return;
            }
            // The bytes between were read by no other part since this one's last: they are
            // left out (line ends in a text, blanks in a name) and the stretch moves down.
            if (fArena->last == this) {
                std::memmove(end, at, count);
                fSize += count;
                return;
            }
        }
        Append(from, count);
    }
    // Bytes put together in the written blocks.
    void Append(const char* from, size_t count)
    {
        char* tail = fArena->tail;
        if (fInCopy || fData + fSize != tail) {
            if (fSize == 0)
                fData = tail;
            else
                tail = nullptr;
        }
        if (!tail || count > static_cast<size_t>(fArena->limit - tail)) {
            fData = fArena->MakeRoom(fData, fSize, count);
            tail = fArena->tail;
        }
        CopyBytes(tail, from, count);
        fArena->tail = tail + count;
        fSize += count;
        fInCopy = false;
        fArena->last = this;
    }
    // Shortens the field; bytes it gives up at the written blocks' end are written again.
    void resize(size_t size)
    {
        if (size >= fSize)
            return;
        if (!fInCopy && fData + fSize == fArena->tail)
            fArena->tail = fData + size;
        fSize = size;
    }
    void pop_back() { resize(fSize - 1); }
    // Decodes the entity references in place.
    void Unescape() { resize(XmlUnescape(fData, fSize)); }
    std::string Copy() const { return std::string(fData ? fData : "", fSize); }

private:
    TextArena* fArena;
    char* fData = nullptr;
    size_t fSize = 0;
    bool fInCopy = false; // fData is in the copy of the source
};

// Names are a few bytes: compared without a call.
inline bool SameBytes(const char* a, const char* b, size_t count)
{
    if (count > 16)
        return std::memcmp(a, b, count) == 0;
    if (count >= 8) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&a1, a + count - 8, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&b1, b + count - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (count >= 4) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&a1, a + count - 4, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&b1, b + count - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The end of the run from `p` up to the first of `stops` (or `end`); the kinds of the bytes
// passed over are added to `seen`.
template <class M>
[[gnu::always_inline]] inline const char* ScanRun(const StopSet& stops, const char* p, const char* end, uint8_t& seen)
{
    for (;;) {
        p = FindMarked<M>(stops, p, end);
        if (p == end || (stops.kind[static_cast<unsigned char>(*p)] & StopSet::kStop))
            return p;
        seen |= StopSet::kAmpersand;
        ++p;
    }
}

[[gnu::always_inline]] inline void TrimTrailingBlanks(Field& s)
{
    if (s.empty() || s.back() != ' ')
        return;
    size_t end = s.size();
    while (end > 0 && s.data()[end - 1] == ' ')
        --end;
    s.resize(end);
}

// The working data of one parse.
class Parse {
public:
    Parse(iLogger* logger, QvkCharacterSource& source, std::vector<ZRef<iXMLNode>>& nodes)
        : fLogger(logger), fSource(source), fNodes(nodes) {}

    int32_t Run();

private:
    // The byte loop, once for a source in memory (no test of the source per byte) and once
    // for any other.
    int32_t ReadInMemory();
    int32_t ReadFromSource()
    {
        for (;;) {
            const char c = fSource.NextChar();
            if (c == '\0')
                return kQvkOk;
            const int32_t result = Step(c);
            if (result != kQvkOk)
                return result;
        }
    }
    int32_t Step(char c);
    int32_t Fail(int line, int32_t result);
    int32_t Mismatch();
    QvkXMLNode* NewNode();
    void Attach(QvkXMLNode* node);
    void OpenNew(QvkXMLNode* node);
    void FinishName();
    // `byClosingTag`: the element's closing tag closed it (not "/>" or the end of a CDATA section).
    void CloseElement(bool byClosingTag);
    void EmptyBuffers();
    void TakeTextRun(size_t backUp);
    template <class Into>
    void TakeRun(const StopSet& stops, Into& into, unsigned ampBit);
    // Appends `c`, the byte just read, and the run that follows it.
    template <class Into>
    void PutAndTakeRun(const StopSet& stops, Into& into, char c, unsigned ampBit)
    {
        if (!fCursor) {
            Put(into, c, ampBit);
            return;
        }
        --fCursor; // c is taken with its run in one append
        TakeRun(stops, into, ampBit);
    }
    // Appends one byte to a working buffer, noting an "&".
    // Appends `c`, the byte just read.
    void Push(Field& into, char c)
    {
        if (fCursor)
            into.AppendSource(fCursor - 1, 1);
        else
            into.Append(&c, 1);
    }
    void Push(std::string& into, char c) { into.push_back(c); }
    static void AppendRun(Field& into, const char* at, size_t count) { into.AppendSource(at, count); }
    static void AppendRun(std::string& into, const char* at, size_t count) { into.append(at, count); }
    template <class Into>
    void Put(Into& into, char c, unsigned ampBit)
    {
        Push(into, c);
        if (c == '&')
            fAmp |= ampBit;
    }
    [[gnu::always_inline]] void Unescape(Field& s, unsigned ampBit)
    {
        if (fAmp & ampBit)
            s.Unescape();
        fAmp &= ~ampBit;
    }

    iLogger* fLogger;
    QvkCharacterSource& fSource;
    // A source in memory is read here directly: its bytes from fCursor to fEnd.
    const char* fCursor = nullptr;
    const char* fEnd = nullptr;

    // The bytes left of a source in memory (none for other sources).
    size_t Remaining(const char** at) const
    {
        *at = fCursor;
        return fCursor ? static_cast<size_t>(fEnd - fCursor) : 0;
    }
    void Skip(size_t count) { fCursor += count; }
    std::vector<ZRef<iXMLNode>>& fNodes;
    QvkXMLParserState fState;
    // Every node the parse refers to is held by its parent or by the top-level list.
    QvkXMLNode* fCurrent = nullptr;
    std::vector<QvkXMLNode*, QvkNodeBlockAllocator<QvkXMLNode*>> fOpen;
    TextArena fArena;
    Field fKey{fArena}, fText{fArena}, fAttrName{fArena}, fAttrValue{fArena};
    // Closing tags are compared, never kept: their bytes stay out of the store.
    std::string fClosingKey;
    unsigned fAmp = 0; // k...Amp bits of the buffers that took an "&"
    bool fClosingMatched = false; // the closing tag read so far is the open element's name
    // A parse of a source in memory records no history and reports no failure itself (see
    // ReportAgain); fFailLine is the site of its failure.
    bool fQuiet = false;
    int fFailLine = 0;
    void ReportAgain(const char* start, int32_t result);
};

void Report(iLogger* logger, int line, const char* text)
{
    if (logger)
        logger->LogError(&QvkMessagingStrings(), 0, kQvkMsgText, "QvkXMLParser", line, text);
}

int32_t Parse::Fail(int line, int32_t result)
{
    if (fQuiet) {
        fFailLine = line;
        return result;
    }
    std::string history;
    fState.DescribeHistory(history);
    Report(fLogger, line, history.c_str());
    return result;
}

int32_t Parse::Mismatch()
{
    if (!fQuiet)
        Report(fLogger, 393, "Opening key and closing key do not match");
    return Fail(394, kQvkSyntaxError);
}

[[gnu::always_inline]] inline QvkXMLNode* Parse::NewNode()
{
    QvkXMLNode* node = QvkXMLNode::NewParsed(fArena.store);
    if (node)
        fArena.store->RetainUnshared();
    return node;
}

[[gnu::always_inline]] inline void Parse::Attach(QvkXMLNode* node)
{
    // The new node is not shared yet: its one reference is set, not counted up.
    node->fRefCount.store(1, std::memory_order_relaxed);
    ZRef<iXMLNode> held = ZRef<iXMLNode>::Adopt(node);
    fCurrent = node;
    if (!fOpen.empty())
        fOpen.back()->AdoptChild(std::move(held));
    else
        fNodes.push_back(std::move(held));
}

[[gnu::always_inline]] inline void Parse::OpenNew(QvkXMLNode* node)
{
    Attach(node);
    fOpen.push_back(node);
    fKey.clear();
    fClosingKey.clear();
    fText.clear();
    fAttrName.clear();
    fAttrValue.clear();
    fAmp = 0;
}

[[gnu::always_inline]] inline void Parse::FinishName()
{
    TrimTrailingBlanks(fKey);
    Unescape(fKey, kKeyAmp);
    // Closing tags are compared with the node's name.
    fCurrent->SetNameView(fKey.data(), fKey.size());
    fKey.clear();
}

[[gnu::always_inline]] inline void Parse::CloseElement(bool byClosingTag)
{
    if (fOpen.empty())
        return;
    const QvkXMLNode* closed = fOpen.back();
    fOpen.pop_back();
    if (!fOpen.empty()) {
        fClosingKey.clear();
        fCurrent = fOpen.back();
    } else {
        // The closing tag of the outermost element stays read (the in-place match leaves it
        // unwritten, so it is put back): a further closing tag, up to the next element, a
        // comment or a declaration, then does not match the empty name.
        if (byClosingTag)
            fClosingKey.assign(closed->NameView());
        fCurrent = nullptr;
        fKey.clear();
    }
}

void Parse::EmptyBuffers()
{
    fKey.clear();
    fClosingKey.clear();
    fText.clear();
    fAttrName.clear();
    fAttrValue.clear();
    fAmp = 0;
}

// Character data up to the next "<" (or the end), less carriage returns, line feeds and
// tabs, taken from a source in memory in one go; `backUp` 1 takes the byte just read with it.
void Parse::TakeTextRun(size_t backUp)
{
    if (fCursor)
        fCursor -= backUp;
    const char* at = nullptr;
    const size_t available = Remaining(&at);
    if (!at || available == 0)
        return;
    // The run ends at "<" or at a 0 byte; carriage returns, line feeds and tabs are left
    // out. They are rare in message text, so the stretches between them are appended whole.
    const char* end = at + available;
    const char* p = at;
    const char* q = at;
    for (;;) {
        // Ordinary bytes are passed over four at a time.
        q = FindMarked<TextMarks>(kTextKinds, q, end);
        if (q >= end)
            break;
        const unsigned char b = static_cast<unsigned char>(*q);
        if (b == '<' || b == '\0')
            break;
        if (b == '&') {
            fAmp |= kTextAmp;
        } else { // carriage return, line feed or tab
            fText.AppendSource(p, static_cast<size_t>(q - p));
            p = q + 1;
        }
        ++q;
    }
    fText.AppendSource(p, static_cast<size_t>(q - p));
    Skip(static_cast<size_t>(q - at));
}

// Bytes up to the first of `stops` (or a 0 byte), taken whole.
template <class Into>
void Parse::TakeRun(const StopSet& stops, Into& into, unsigned ampBit)
{
    const char* at = nullptr;
    const size_t available = Remaining(&at);
    if (!at || available == 0)
        return;
    size_t run = 0;
    uint8_t seen = 0;
    while (available - run >= 4) {
        const uint8_t kinds = stops.kind[static_cast<unsigned char>(at[run])] |
                              stops.kind[static_cast<unsigned char>(at[run + 1])] |
                              stops.kind[static_cast<unsigned char>(at[run + 2])] |
                              stops.kind[static_cast<unsigned char>(at[run + 3])];
        if (kinds & StopSet::kStop)
            break;
        seen |= kinds;
        run += 4;
    }
    for (; run < available; ++run) {
        const uint8_t kind = stops.kind[static_cast<unsigned char>(at[run])];
        if (kind & StopSet::kStop)
            break;
        seen |= kind;
    }
    if (seen)
        fAmp |= ampBit;
    AppendRun(into, at, run);
    Skip(run);
}

int32_t Parse::Run()
{
    if (fSource.IsValid() != 1)
        return kQvkFailed;
    const char* at = nullptr;
    const size_t available = fSource.Remaining(&at);
    if (at) {
        fCursor = at;
        fEnd = at + available;
    }
    // What was read is handed out of the source on every way out.
    struct Consume {
        Parse& parse;
        const char* start;
        ~Consume()
        {
            if (parse.fCursor)
                parse.fSource.Skip(static_cast<size_t>(parse.fCursor - start));
        }
    } consume{*this, at};
    // A source in memory is copied into the store whole: the nodes' parts are views of it.
    fArena.store = QvkXMLTextStore::Create(at ? available : 0);
    if (!fArena.store)
        return Fail(311, kQvkNoMemory);
    if (at) {
        char* limit = nullptr;
        fArena.copy = fArena.store->First(&limit);
        fArena.source = at;
        if (available)
            std::memcpy(fArena.copy, at, available);
    }
    // The parse's own holder: the nodes hold the store after it.
    struct Hold {
        QvkXMLTextStore* store;
        ~Hold() { store->Release(); }
    } hold{fArena.store};
    try {
        if (!fCursor) {
            fState.history.reserve(64);
            return ReadFromSource();
        }
        fQuiet = true;
        fState.recording = false;
        const int32_t result = ReadInMemory();
        if (result != kQvkOk)
            ReportAgain(at, result);
        return result;
    } catch (const std::exception&) {
        if (fLogger)
            fLogger->LogError(&QvkMessagingStrings(), 0, kQvkMsgUnexpectedException, "QvkXMLParser", 808);
        return kQvkFailed;
    }
}

// The bytes of a source in memory from `at` to `end`, handed out one at a time.
class ByteRange : public QvkCharacterSource {
public:
    ByteRange(const char* at, const char* end) : fAt(at), fEnd(end) {}
    char NextChar() override { return fAt < fEnd ? *fAt++ : '\0'; }
    int32_t IsValid() override { return 1; }

private:
    const char* fAt;
    const char* fEnd;
};

// The history of states only matters in a failure's report, so a parse in memory keeps none:
// when it fails, the bytes it read up to the failure are parsed again one at a time, which
// fails at the same byte and reports it with the history.
void Parse::ReportAgain(const char* start, int32_t result)
{
    ByteRange again(start, fCursor);
    std::vector<ZRef<iXMLNode>> scratch;
    ::Parse replay(fLogger, again, scratch);
    if (replay.Run() == result)
        return;
    // Not the same failure (no memory the first time, say): reported without the history.
    fQuiet = false;
    if (fFailLine == 394)
        Report(fLogger, 393, "Opening key and closing key do not match");
    Report(fLogger, fFailLine, "");
}

[[gnu::always_inline]] inline int32_t Parse::Step(char c)
{
    switch (fState.state) {
    case xsInit:
        if (c == '<')
            fState.SetState(xsOpenBracket);
        return kQvkOk;

    case xsOpenBracket:
        if (c == '?') {
            fKey.clear();
            fState.SetState(xsQuestionMark);
        } else if (c == '!') {
            fState.SetState(xsExclamation);
        } else if (c == '/') {
            fState.SetState(xsClosingKey);
        } else {
            QvkXMLNode* node = NewNode();
            if (!node)
                return Fail(311, kQvkNoMemory);
            OpenNew(node);
            // The rest of the name comes with its first byte when that byte cannot end it.
            if (fCursor && !(kNameStops.kind[static_cast<unsigned char>(c)] & StopSet::kStop))
                PutAndTakeRun(kNameStops, fKey, c, kKeyAmp);
            else
                Put(fKey, c, kKeyAmp);
            fState.SetState(xsKeyStarted);
        }
        return kQvkOk;

    case xsKeyStarted:
        if (c == ' ' || c == '\r') {
            FinishName();
            fState.SetState(xsStartAttr);
        } else if (c == '/') {
            FinishName();
            CloseElement(false);
            fState.SetState(xsStartCloseTag);
        } else if (c == '>') {
            FinishName();
            fState.SetState(xsCheckingForValue);
        } else if (c != '\n' && c != '\t') {
            PutAndTakeRun(kNameStops, fKey, c, kKeyAmp);
        }
        return kQvkOk;

    case xsStartAttr:
        if (c == '/') {
            CloseElement(false);
            fState.SetState(xsStartCloseTag);
        } else if (c == '>') {
            fState.SetState(xsCheckingForValue);
        } else if (c == '=') {
            fState.SetState(xsAttrEqual);
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != ',') {
            PutAndTakeRun(kAttrNameStops, fAttrName, c, kAttrNameAmp);
        }
        return kQvkOk;

    case xsAttrEqual:
        if (c == '"' || c == '\'')
            fState.SetState(xsAttrValue);
        return kQvkOk;

    case xsAttrValue:
        if (c == '"' || c == '\'') {
            Unescape(fAttrName, kAttrNameAmp);
            Unescape(fAttrValue, kAttrValueAmp);
            fCurrent->AddAttributeView(fAttrName.data(), fAttrName.size(), fAttrValue.data(), fAttrValue.size());
            fAttrName.clear();
            fAttrValue.clear();
            fState.SetState(xsStartAttr);
        } else {
            PutAndTakeRun(kQuoteStops, fAttrValue, c, kAttrValueAmp);
        }
        return kQvkOk;

    case xsStartCloseTag:
        if (c != '>')
            return Fail(780, kQvkSyntaxError);
        fState.SetState(xsInit);
        return kQvkOk;

    case xsCheckingForValue:
        if (c == '<') {
            TrimTrailingBlanks(fText);
            Unescape(fText, kTextAmp);
            if (!fText.empty() && fCurrent)
                fCurrent->SetTextView(fText.data(), fText.size());
            fText.clear();
            fState.SetState(xsOpenBracket);
        } else if (c != '\r' && c != '\n' && c != '\t') {
            if (fCursor)
                TakeTextRun(1);
            else
                Put(fText, c, kTextAmp);
        } else {
            TakeTextRun(0);
        }
        return kQvkOk;

    case xsClosingKey:
        if (c == '>') {
            // The innermost open element's name (none open: the empty name).
            if (!fClosingMatched &&
                (fOpen.empty() ? std::string_view() : fOpen.back()->NameView()) != std::string_view(fClosingKey))
                return Mismatch();
            fClosingMatched = false;
            CloseElement(true);
            fState.SetState(xsInit);
        } else if (c != '\r' && c != '\n' && c != '\t') {
            if (fCursor && fClosingKey.empty() && !fOpen.empty()) {
                // The usual closing tag, the open element's name and ">", is checked in
                // place; the next byte is that ">".
                const std::string_view open = fOpen.back()->NameView();
                const char* from = fCursor - 1;
                if (static_cast<size_t>(fEnd - from) > open.size() && from[open.size()] == '>' &&
                    std::memcmp(from, open.data(), open.size()) == 0) {
                    fCursor = from + open.size();
                    fClosingMatched = true;
                    return kQvkOk;
                }
            }
            PutAndTakeRun(kClosingKeyStops, fClosingKey, c, 0);
        }
        return kQvkOk;

    case xsQuestionMark:
        if (c == '>') {
            fState.SetState(xsInit);
        } else if (c == '?') {
            QvkXMLNode* node = NewNode();
            if (!node)
                return Fail(435, kQvkNoMemory);
            fCurrent = node;
            fNodes.push_back(ZRef<iXMLNode>(node));
            fCurrent->SetDeclaration(fKey.Copy().c_str());
            EmptyBuffers();
        } else {
            Push(fKey, c);
        }
        return kQvkOk;

    case xsExclamation:
        if (c == '-') {
            fState.SetState(xsCheckingForComment);
        } else if (c == '[') {
            QvkXMLNode* node = NewNode();
            if (!node)
                return Fail(467, kQvkNoMemory);
            OpenNew(node);
            Push(fKey, '[');
            fState.SetState(xsCheckingForCDATA);
        } else {
            return Fail(490, kQvkSyntaxError);
        }
        return kQvkOk;

    case xsCheckingForComment:
        if (c != '-')
            return Fail(506, kQvkSyntaxError);
        fKey.clear();
        fState.SetState(xsComment);
        return kQvkOk;

    case xsComment:
        if (c != '>') {
            PutAndTakeRun(kCommentStops, fKey, c, 0);
            return kQvkOk;
        }
        {
            fState.SetState(xsInit);
            QvkXMLNode* node = NewNode();
            if (!node)
                return Fail(689, kQvkNoMemory);
            Attach(node);
            for (int i = 0; i < 2 && !fKey.empty() && fKey.back() == '-'; ++i)
                fKey.pop_back();
            node->SetComment(fKey.Copy().c_str());
            EmptyBuffers();
        }
        return kQvkOk;

    case xsCheckingForCDATA:
    case xsCheckingForCDATA2:
    case xsCheckingForCDATA3:
    case xsCheckingForCDATA4:
    case xsCheckingForCDATA5:
    case xsCheckingForCDATA6: {
        static const char kExpected[] = "CDATA[";
        static const int kSites[] = {522, 538, 554, 570, 586, 602};
        const int index = fState.state - xsCheckingForCDATA;
        if (c != kExpected[index])
            return Fail(kSites[index], kQvkSyntaxError);
        Push(fKey, c);
        fState.SetState(index == 5 ? xsCDATA : fState.state + 1);
        return kQvkOk;
    }

    case xsCDATA:
        if (c == ']') {
            Push(fText, c);
            fState.SetState(xsCheckingEndCDATA);
        } else {
            PutAndTakeRun(kCdataStops, fText, c, kTextAmp);
        }
        return kQvkOk;

    case xsCheckingEndCDATA:
        Put(fText, c, kTextAmp);
        fState.SetState(c == ']' ? xsCheckingEndCDATA2 : xsCDATA);
        return kQvkOk;

    case xsCheckingEndCDATA2:
        if (c != '>') {
            Put(fText, c, kTextAmp);
            fState.SetState(xsCDATA);
            return kQvkOk;
        }
        FinishName();
        Unescape(fText, kTextAmp);
        fText.resize(fText.size() >= 2 ? fText.size() - 2 : 0);
        fCurrent->SetTextView(fText.data(), fText.size());
        fText.clear();
        CloseElement(false);
        fState.SetState(xsInit);
        return kQvkOk;

    default: // xsCloseBracket, xsEqualSign, xsQuote: never entered
        return kQvkOk;
    }
}

// The byte loop for a source in memory. It makes the same moves as Step, byte for byte, but
// the states met in every message take their runs here directly; the others go to Step.
int32_t Parse::ReadInMemory()
{
    const char* p = fCursor;
    const char* const end = fEnd;
    // No history is recorded here (see ReportAgain): the states are set directly.
    // Where a byte is compared below, its test that it is in the input stands first; a 0 byte
    // matches none of them, so it is left to the loop, which ends there.

    // A run of `stops` from `from` (a byte just read) into `into`; `ampBit` noted for an "&".
    auto takeRun = [&](auto marks, const StopSet& stops, Field& into, const char* from, unsigned ampBit) __attribute__((always_inline)) {
        uint8_t seen = 0;
        p = ScanRun<decltype(marks)>(stops, from, end, seen);
        if (seen)
            fAmp |= ampBit;
        into.AppendSource(from, static_cast<size_t>(p - from));
    };
    // "<" in the character data: the text so far is the element's.
    auto endText = [&]() __attribute__((always_inline)) {
        TrimTrailingBlanks(fText);
        Unescape(fText, kTextAmp);
        if (!fText.empty() && fCurrent)
            fCurrent->SetTextView(fText.data(), fText.size());
        fText.clear();
        fState.state = xsOpenBracket;
    };
    // Character data from `from` up to the next "<" or 0 byte, less carriage returns, line
    // feeds and tabs (rare in message text: the stretches between them go whole); a "<"
    // that ends it is taken too.
    auto takeText = [&](const char* from) __attribute__((always_inline)) {
        const char* run = from;
        const char* q = from;
        for (;;) {
            q = FindMarked<TextMarks>(kTextKinds, q, end);
            if (q >= end || *q == '<' || *q == '\0')
                break;
            if (*q == '&') {
                fAmp |= kTextAmp;
            } else {
                fText.AppendSource(run, static_cast<size_t>(q - run));
                run = q + 1;
            }
            ++q;
        }
        fText.AppendSource(run, static_cast<size_t>(q - run));
        p = q;
        if (p < end && *p == '<') {
            ++p;
            endText();
        }
    };
    // ">" of a start tag: its character data follows.
    auto startText = [&]() __attribute__((always_inline)) {
        fState.state = xsCheckingForValue;
        takeText(p);
    };
    // Back in xsInit: a "<" right after is taken with it.
    auto toInit = [&]() __attribute__((always_inline)) {
        fState.state = xsInit;
        if (p < end && *p == '<') {
            ++p;
            fState.state = xsOpenBracket;
        }
    };
    // The quote that ends an attribute value.
    auto endAttribute = [&]() __attribute__((always_inline)) {
        Unescape(fAttrName, kAttrNameAmp);
        Unescape(fAttrValue, kAttrValueAmp);
        fCurrent->AddAttributeView(fAttrName.data(), fAttrName.size(), fAttrValue.data(), fAttrValue.size());
        fAttrName.clear();
        fAttrValue.clear();
        fState.state = xsStartAttr;
    };
    // After an attribute's name: the usual `="value"` is taken with it.
    auto takeAttributeValue = [&]() __attribute__((always_inline)) {
        if (p >= end || *p != '=')
            return;
        ++p;
        fState.state = xsAttrEqual;
        if (p >= end || (*p != '"' && *p != '\''))
            return;
        ++p;
        fState.state = xsAttrValue;
        if (p < end && *p != '"' && *p != '\'' && *p != '\0')
            takeRun(QuoteMarks(), kQuoteStops, fAttrValue, p, kAttrValueAmp);
        if (p < end && (*p == '"' || *p == '\'')) {
            ++p;
            endAttribute();
        }
    };
    while (p < end) {
        const char c = *p++;
        if (c == '\0')
            break;
        switch (fState.state) {
        case xsInit:
            if (c == '<') {
                fState.state = xsOpenBracket;
            } else {
                while (p < end && *p != '<' && *p != '\0')
                    ++p;
            }
            continue;

        case xsOpenBracket:
            if (c == '/') {
                fState.state = xsClosingKey;
                // The usual closing tag, the open element's name and ">", is taken whole (a
                // ">" right after the "/" is the end of the tag, not part of a name).
                if (fClosingKey.empty() && !fOpen.empty()) {
                    const std::string_view open = fOpen.back()->NameView();
                    if (static_cast<size_t>(end - p) > open.size() && (*p != '>' || open.empty()) &&
                        p[open.size()] == '>' &&
                        SameBytes(p, open.data(), open.size())) {
                        p += open.size() + 1;
                        CloseElement(true);
                        toInit();
                    }
                }
                continue;
            }
            if (c == '?' || c == '!')
                break;
            {
                QvkXMLNode* node = NewNode();
                if (!node) {
                    fCursor = p;
                    return Fail(311, kQvkNoMemory);
                }
                OpenNew(node);
                if (kNameStops.kind[static_cast<unsigned char>(c)] & StopSet::kStop)
                    fKey.AppendSource(p - 1, 1);
                else
                    takeRun(NameMarks(), kNameStops, fKey, p - 1, kKeyAmp);
                fState.state = xsKeyStarted;
                if (p < end && *p == '>') {
                    ++p;
                    FinishName();
                    startText();
                }
            }
            continue;

        case xsKeyStarted:
            if (c == ' ' || c == '\r') {
                FinishName();
                fState.state = xsStartAttr;
            } else if (c == '/') {
                FinishName();
                CloseElement(false);
                fState.state = xsStartCloseTag;
            } else if (c == '>') {
                FinishName();
                startText();
            } else if (c != '\n' && c != '\t') {
                takeRun(NameMarks(), kNameStops, fKey, p - 1, kKeyAmp);
            }
            continue;

        case xsStartAttr:
            if (c == '/') {
                CloseElement(false);
                fState.state = xsStartCloseTag;
            } else if (c == '>') {
                startText();
            } else if (c == '=') {
                fState.state = xsAttrEqual;
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != ',') {
                takeRun(AttrNameMarks(), kAttrNameStops, fAttrName, p - 1, kAttrNameAmp);
                takeAttributeValue();
            }
            continue;

        case xsAttrEqual:
            if (c == '"' || c == '\'')
                fState.state = xsAttrValue;
            continue;

        case xsAttrValue:
            if (c == '"' || c == '\'')
                endAttribute();
            else
                takeRun(QuoteMarks(), kQuoteStops, fAttrValue, p - 1, kAttrValueAmp);
            continue;

        case xsStartCloseTag:
            if (c != '>') {
                fCursor = p;
                return Fail(780, kQvkSyntaxError);
            }
            toInit();
            continue;

        case xsCheckingForValue:
            if (c == '<')
                endText();
            else
                takeText(p - 1);
            continue;

        case xsClosingKey:
            if (c == '>') {
                if (!fClosingMatched &&
                    (fOpen.empty() ? std::string_view() : fOpen.back()->NameView()) != std::string_view(fClosingKey)) {
                    fCursor = p;
                    return Mismatch();
                }
                fClosingMatched = false;
                CloseElement(true);
                toInit();
            } else if (c != '\r' && c != '\n' && c != '\t') {
                const char* from = p - 1;
                if (fClosingKey.empty() && !fOpen.empty()) {
                    // The open element's name and ">" after line ends or tabs: checked in
                    // place; the next byte is that ">".
                    const std::string_view open = fOpen.back()->NameView();
                    if (static_cast<size_t>(end - from) > open.size() && from[open.size()] == '>' &&
                        SameBytes(from, open.data(), open.size())) {
                        p = from + open.size();
                        fClosingMatched = true;
                        continue;
                    }
                }
                uint8_t seen = 0;
                p = ScanRun<ClosingKeyMarks>(kClosingKeyStops, from, end, seen);
                fClosingKey.append(from, static_cast<size_t>(p - from));
            }
            continue;

        default:
            break;
        }
        // The other states, and the markup that leads to them.
        fCursor = p;
        const int32_t result = Step(c);
        if (result != kQvkOk)
            return result;
        p = fCursor;
    }
    fCursor = p;
    return kQvkOk;
}

} // namespace

void QvkXMLStateHistory::Grow(size_t count)
{
    const size_t room = std::max<size_t>({count, capacity() * 2, 64});
    auto* bytes = new uint8_t[room];
    const size_t used = size();
    if (used)
        std::memcpy(bytes, fBegin, used);
    delete[] fBegin;
    fBegin = bytes;
    fEnd = bytes + used;
    fLimit = bytes + room;
}

void QvkXMLParserState::DescribeHistory(std::string& out) const
{
    out.clear();
    // Every state from the first on, as far as a log entry holds them (it keeps the first
    // 8191 characters of its text): the entry is the same, and a long document's report does
    // not grow to many times the document.
    constexpr size_t kLogEntryText = 8191;
    for (int32_t s : history) {
        if (out.size() >= kLogEntryText)
            break;
        out += s >= 0 && s <= xsCDATA ? kStateNames[s] : "?";
        out += '\n';
    }
}

int32_t QvkXMLParser::Parse(iLogger* logger, QvkCharacterSource& source, std::vector<ZRef<iXMLNode>>& nodes)
{
    ::Parse parse(logger, source, nodes);
    return parse.Run();
}

int32_t QvkXMLParser::ParseBuffer(iLogger* logger, const uint8_t* data, uint32_t length,
                                  std::vector<ZRef<iXMLNode>>& nodes)
{
    QvkBufferSource source(logger, data, length);
    return Parse(logger, source, nodes);
}
