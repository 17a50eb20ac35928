/*
 * Runs one serve loop per loopback connection: nextRequest cuts a request out of the buffered
 * bytes, serve parses and records it, ruleFor picks a rule, and answerWith builds the replies that
 * writeMessages sends. A rule can switch the connection to focus lines, which serveRawFocus reads
 * from the same buffer until the end mark switches it back. mutex_ guards the rules, output
 * settings, connection map and recorded results, while each connection's writeMutex guards its
 * socket pointer and keeps replies and pushed messages apart. The two are never held together.
 * Changes are announced through changed_, on which the waitFor methods sleep.
 */
#include "testing/FakeScannerService.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include <pugixml.hpp>

namespace fixture {

namespace {

// The lengths are compared first because strncasecmp alone would accept a prefix, such as "Get"
// for "GetState".
bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

size_t findNoCase(const std::string& text, const std::string& what, size_t from)
{
    if (what.empty() || text.size() < what.size())
        return std::string::npos;
    // Adding to i instead of subtracting sizes keeps the unsigned bound from wrapping. A
    // 10-character pattern in a 12-character text is tried at 0, 1 and 2.
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (::strncasecmp(text.data() + i, what.data(), what.size()) == 0)
            return i;
    return std::string::npos;
}

// Quotes stay as they are, since the result is placed only between tags and never inside an
// attribute value.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not expanded again. `from` must not be empty, or the search would match at each position and
    // never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Prints the children without the node's own tag, indentation or line breaks, so
// <Final><Stat>0</Stat></Final> gives <Stat>0</Stat>.
std::string innerXml(const pugi::xml_node& node)
{
    std::ostringstream out;
    for (const pugi::xml_node& child : node.children())
        child.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Converts ASCII letters only, whatever the locale; other bytes pass through.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// A ClientId one higher (or "1" for one that is no number).
std::string otherClientId(const std::string& id)
{
    try {
        // "41" becomes "42". stol stops at the first character that is no digit, so "7x" becomes
        // "8"; empty or non-numeric text throws and ends in the handler.
        return std::to_string(std::stol(id) + 1);
    } catch (...) {
        return "1";
    }
}

// An unknown name gives nothing rather than a default, so that loadRules can reject it.
std::optional<ScannerRule::Replies> repliesNamed(const std::string& name)
{
    using R = ScannerRule::Replies;
    const std::pair<const char*, R> names[] = {{"InterimThenFinal", R::InterimThenFinal},
                                               {"FinalOnly", R::FinalOnly},
                                               {"InterimOnly", R::InterimOnly},
                                               {"None", R::None},
                                               {"Duplicate", R::Duplicate}};
    for (const auto& [text, value] : names)
        if (sameText(name, text))
            return value;
    return std::nullopt;
}

} // namespace

std::optional<std::string> ScannerRequest::field(const std::string& name) const
{
    // With several fields of the same name, the first in document order wins.
    for (const auto& [key, value] : fields)
        if (sameText(key, name))
            return value;
    return std::nullopt;
}

// Shared by the serving thread, the connection map and callers of connectionAt. It stays in the
// map after the connection ends, so its requests and focus lines can still be read then.
struct FakeScannerService::Connection {
    LoopbackConnection* socket = nullptr; // while open
    // Guards `socket` and `open`, and is held for a whole group of writes.
    std::mutex writeMutex;
    bool open = true;
    // Touched only by the connection's own thread, so it needs no lock. Both reading modes use it,
    // which lets bytes that arrive early survive a change of mode.
    std::string buffer;
    bool raw = false;
    ScannerRule rawRule;
    std::string rawClientId;
    std::vector<ScannerRequest> requests;
    std::vector<std::string> focusLines;
    bool focusEnded = false;
    // Counts only while a closeAfterReplies limit is set; pushed messages are not included.
    int repliesWritten = 0;
};

FakeScannerService::FakeScannerService(int port) : server_([this](LoopbackConnection& c) { serve(c); }, port) {}

FakeScannerService::~FakeScannerService()
{
    stop();
}

void FakeScannerService::stop()
{
    server_.stop();
    // Wakes the waiters so that they check server_.stopping() now instead of sleeping until their
    // timeouts.
    changed_.notify_all();
}

void FakeScannerService::setRule(const ScannerRule& rule)
{
    std::lock_guard lock(mutex_);
    for (ScannerRule& existing : rules_) {
        if (sameText(existing.messageType, rule.messageType) && existing.whenField == rule.whenField &&
            existing.whenValue == rule.whenValue) {
            // Replacing in place keeps the rule's position, which matters because ruleFor takes
            // the first conditional rule that matches.
            existing = rule;
            return;
        }
    }
    rules_.push_back(rule);
}

void FakeScannerService::clearRules()
{
    std::lock_guard lock(mutex_);
    rules_.clear();
}

// Adds to the rules already set and replaces those with the same key. Conditions are not read from
// the XML, so loaded rules apply to a MessageType as a whole.
bool FakeScannerService::loadRules(const std::string& xml, std::string* error)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        if (error)
            *error = std::string("rules do not parse: ") + parsed.description();
        return false;
    }
    // Collected here first, so that an error in a later rule leaves the service's rules untouched.
    std::vector<ScannerRule> rules;
    for (const pugi::xml_node& node : document.child("Rules").children("Rule")) {
        ScannerRule rule;
        rule.messageType = node.attribute("MessageType").as_string();
        if (rule.messageType.empty()) {
            if (error)
                *error = "a rule without MessageType";
            return false;
        }
        // A missing attribute keeps the default replies, whereas an unknown value fails the whole
        // load.
        if (const pugi::xml_attribute replies = node.attribute("Replies")) {
            const auto value = repliesNamed(replies.as_string());
            if (!value) {
                if (error)
                    *error = std::string("unknown Replies value ") + replies.as_string();
                return false;
            }
            rule.replies = *value;
        }
        rule.delayMs = node.attribute("DelayMs").as_int(0);
        rule.wrongCaseType = node.attribute("WrongCaseType").as_bool(false);
        rule.wrongClientId = node.attribute("WrongClientId").as_bool(false);
        rule.closeAfter = node.attribute("CloseAfter").as_bool(false);
        rule.resetAfter = node.attribute("ResetAfter").as_bool(false);
        rule.rawFocusAfter = node.attribute("RawFocusAfter").as_bool(false);
        rule.resetOnFocusLine = node.attribute("ResetOnFocusLine").as_bool(false);
        // An absent element keeps the default fields, but an empty <Final/> clears them and the
        // reply then carries only MessageType and ClientId.
        if (const pugi::xml_node final = node.child("Final"))
            rule.finalFields = innerXml(final);
        if (const pugi::xml_node interim = node.child("Interim"))
            rule.interimFields = innerXml(interim);
        rules.push_back(rule);
    }
    // setRule locks for each rule separately, so a request served meanwhile may meet only some of
    // the new rules. Of two rules with the same MessageType, the later one stays.
    for (const ScannerRule& rule : rules)
        setRule(rule);
    return true;
}

void FakeScannerService::setOutput(const ScannerOutput& output)
{
    std::lock_guard lock(mutex_);
    output_ = output;
}

// Looks through the conditional rules first, then the unconditional ones, and falls back to the
// defaults. It returns a copy, so a later setRule or clearRules cannot change a rule that is being
// carried out.
ScannerRule FakeScannerService::ruleFor(const ScannerRequest& request) const
{
    const std::string& messageType = request.messageType;
    std::lock_guard lock(mutex_);
    for (const ScannerRule& rule : rules_) {
        if (rule.whenField.empty() || !sameText(rule.messageType, messageType))
            continue;
        const std::optional<std::string> value = request.field(rule.whenField);
        // The field's name is matched without regard to case, but its value must be equal exactly.
        // Without whenValue the field's presence is enough.
        if (value && (!rule.whenValue || *value == *rule.whenValue))
            return rule;
    }
    // Remembers the "*" rule while the search goes on, because a rule for the exact type may
    // follow it. The pointer into rules_ holds as long as the lock does.
    const ScannerRule* any = nullptr;
    for (const ScannerRule& rule : rules_) {
        if (!rule.whenField.empty())
            continue;
        if (sameText(rule.messageType, messageType))
            return rule;
        if (rule.messageType == "*")
            any = &rule;
    }
    if (any)
        return *any;
    ScannerRule standard;
    standard.messageType = messageType;
    return standard;
}

// Takes mutex_ itself, so callers must not hold it already: the mutex is not recursive. That is
// why the waiting methods look into connections_ directly.
std::shared_ptr<FakeScannerService::Connection> FakeScannerService::connectionAt(int index) const
{
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(index);
    return it == connections_.end() ? nullptr : it->second;
}

void FakeScannerService::serve(LoopbackConnection& connection)
{
    auto state = std::make_shared<Connection>();
    state->socket = &connection;
    {
        std::lock_guard lock(mutex_);
        connections_[connection.index()] = state;
    }
    changed_.notify_all();
    for (;;) {
        // Checked on each round, because answering a request can turn focus mode on and the end
        // mark turns it off.
        if (state->raw) {
            if (!serveRawFocus(connection, *state))
                break;
            continue;
        }
        std::string text;
        if (!nextRequest(connection, *state, text))
            break;
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
        ScannerRequest request;
        request.raw = text;
        const pugi::xml_node root = document.document_element();
        // A faulty request is still recorded, with only its raw text, and so counts for
        // waitForRequests. It gets no reply, and the connection goes on.
        if (!parsed || !sameText(root.name(), "Request")) {
            std::lock_guard lock(mutex_);
            errors_.push_back("request does not parse: " + text);
            state->requests.push_back(request);
            changed_.notify_all();
            continue;
        }
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element)
                continue;
            // An element that is empty or holds one text node gives its plain text:
            // <Slide>3</Slide> gives "3". Anything else gives markup: <Pos><X>1</X></Pos> gives
            // "<X>1</X>".
            const bool leaf = !child.first_child() || (child.first_child().type() == pugi::node_pcdata &&
                                                       !child.first_child().next_sibling());
            std::string value = leaf ? child.child_value() : innerXml(child);
            // The first non-empty MessageType counts, as does the first ClientId. Both must be
            // copied before `value` is moved into the fields below.
            if (sameText(child.name(), "MessageType") && request.messageType.empty())
                request.messageType = value;
            if (sameText(child.name(), "ClientId") && request.clientId.empty())
                request.clientId = value;
            request.fields.emplace_back(child.name(), std::move(value));
        }
        {
            // Recorded before the reply goes out, so a client that has its reply can rely on
            // finding the request in requests().
            std::lock_guard lock(mutex_);
            state->requests.push_back(request);
        }
        changed_.notify_all();
        answer(connection, *state, request);
        if (connection.isClosed())
            break;
    }
    {
        // Waits for a push in progress. Later pushes then see a closed connection and do not touch
        // the socket, whose reference serve must not leave behind.
        std::lock_guard write(state->writeMutex);
        state->open = false;
        state->socket = nullptr;
    }
    changed_.notify_all();
}

// Looks at the buffer before reading, so requests that arrived together are served without waiting
// for more bytes. With "xx<Request>a</Request><Req", start is 2 and end is 12: 20 characters form
// the request, 22 are erased and "<Req" waits for its rest.
bool FakeScannerService::nextRequest(LoopbackConnection& connection, Connection& state, std::string& request)
{
    static const std::string kEnd = "</Request>";
    for (;;) {
        const size_t start = state.buffer.find('<');
        if (start != std::string::npos) {
            const size_t end = findNoCase(state.buffer, kEnd, start);
            if (end != std::string::npos) {
                request = state.buffer.substr(start, end + kEnd.size() - start);
                state.buffer.erase(0, end + kEnd.size());
                return true;
            }
        }
        const std::string more = connection.read(65536, -1);
        // The stream has ended; an incomplete request still in the buffer is dropped without an
        // entry in errors_.
        if (more.empty())
            return false;
        state.buffer += more;
    }
}

bool FakeScannerService::serveRawFocus(LoopbackConnection& connection, Connection& state)
{
    static const std::string kEndMark = "<END>";
    for (;;) {
        const size_t cr = state.buffer.find('\r');
        const size_t mark = state.buffer.find(kEndMark);
        // Whichever comes first in the stream is handled first. In "1.5\r<END>" the line ends at 3
        // and the mark starts at 4, so the line is recorded before the mode ends. Text directly
        // before the mark, without "\r", is discarded with it.
        if (mark != std::string::npos && (cr == std::string::npos || mark < cr)) {
            state.buffer.erase(0, mark + kEndMark.size());
            {
                std::lock_guard lock(mutex_);
                state.focusEnded = true;
                state.raw = false;
            }
            // Sent before the closing reply is written, so waitForFocusEnd can return before the
            // client has that reply.
            changed_.notify_all();
            ScannerRequest end;
            end.messageType = state.rawRule.messageType;
            end.clientId = state.rawClientId;
            ScannerRule rule = state.rawRule;
            // Works on a copy reduced to one immediate final reply. If rawFocusAfter stayed set,
            // the connection would fall straight back into focus mode. Wrong case and wrong
            // ClientId still apply.
            rule.replies = ScannerRule::Replies::FinalOnly;
            rule.rawFocusAfter = rule.closeAfter = rule.resetAfter = false;
            rule.delayMs = 0;
            answerWith(connection, state, end, rule);
            return true;
        }
        if (cr != std::string::npos) {
            {
                std::lock_guard lock(mutex_);
                state.focusLines.push_back(state.buffer.substr(0, cr));
            }
            state.buffer.erase(0, cr + 1);
            changed_.notify_all();
            if (state.rawRule.resetOnFocusLine) {
                connection.reset();
                // Returning false also ends the serve loop.
                return false;
            }
            continue;
        }
        const std::string more = connection.read(65536, -1);
        if (more.empty())
            return false;
        state.buffer += more;
    }
}

void FakeScannerService::answer(LoopbackConnection& connection, Connection& state, const ScannerRequest& request)
{
    answerWith(connection, state, request, ruleFor(request));
}

void FakeScannerService::answerWith(LoopbackConnection& connection, Connection& state, const ScannerRequest& request,
                                    const ScannerRule& rule)
{
    // A delay that is cut short leaves the request unanswered and skips the focus mode and closing
    // steps too.
    if (rule.delayMs > 0 && !connection.delay(rule.delayMs))
        return;
    const std::string type = rule.wrongCaseType ? upper(request.messageType) : request.messageType;
    const std::string id = rule.wrongClientId ? otherClientId(request.clientId) : request.clientId;
    // The placeholders take the request's real values even when the header elements are falsified.
    // For ClientId 7 with wrongClientId, the element says 8 while "{ClientId}" in the fields
    // becomes 7.
    auto message = [&](const std::string& fields) {
        std::string filled = replaceAll(fields, "{ClientId}", escape(request.clientId));
        filled = replaceAll(filled, "{MessageType}", escape(request.messageType));
        return "<Response><MessageType>" + escape(type) + "</MessageType><ClientId>" + escape(id) + "</ClientId>" +
               filled + "</Response>";
    };
    std::vector<std::string> messages;
    using R = ScannerRule::Replies;
    if (rule.replies == R::InterimThenFinal || rule.replies == R::InterimOnly)
        messages.push_back(message(rule.interimFields));
    if (rule.replies == R::InterimThenFinal || rule.replies == R::FinalOnly || rule.replies == R::Duplicate)
        messages.push_back(message(rule.finalFields));
    if (rule.replies == R::Duplicate)
        messages.push_back(message(rule.finalFields));
    int closeAfter = -1;
    {
        std::lock_guard lock(mutex_);
        closeAfter = output_.closeAfterReplies;
    }
    if (closeAfter >= 0) {
        // The maximum keeps a limit lowered below the count from wrapping to a huge size. With a
        // limit of 3 and 2 replies written, one is left: an interim and final pair is cut to the
        // interim, and the connection then closes.
        const size_t left = size_t(std::max(0, closeAfter - state.repliesWritten));
        if (messages.size() > left)
            messages.resize(left);
        state.repliesWritten += int(messages.size());
    }
    writeMessages(state, messages);
    // Reaching the limit overrides the rule's focus mode and reset. A limit of 0 closes at the
    // first answered request without a reply.
    if (closeAfter >= 0 && state.repliesWritten >= closeAfter) {
        connection.close();
        return;
    }
    // Setting this after the replies loses nothing, because the same thread does the reading and
    // takes the next bytes as focus lines. The rule is copied for the end mark's reply.
    if (rule.rawFocusAfter) {
        std::lock_guard lock(mutex_);
        state.raw = true;
        state.rawRule = rule;
        state.rawClientId = request.clientId;
    }
    // A reset wins when both are set.
    if (rule.resetAfter)
        connection.reset();
    else if (rule.closeAfter)
        connection.close();
}

bool FakeScannerService::writeMessages(Connection& state, const std::vector<std::string>& messages)
{
    ScannerOutput output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    std::vector<std::string> writes;
    for (const std::string& message : messages) {
        const std::string text = output.strayPrefix + message;
        const size_t parts = size_t(std::max(1, output.writesPerMessage));
        // Rounds up so that no more than `parts` pieces result: 10 bytes in 3 parts give a step of
        // 4 and pieces of 4, 4 and 2.
        const size_t step = std::max<size_t>(1, (text.size() + parts - 1) / parts);
        for (size_t at = 0; at < text.size(); at += step)
            writes.push_back(text.substr(at, step));
    }
    // Joining applies only to messages written whole; with more writes per message the pieces stay
    // separate. Each message keeps its stray prefix inside the joined write.
    if (output.repliesInOneWrite && output.writesPerMessage <= 1) {
        std::string all;
        for (const std::string& w : writes)
            all += w;
        writes = {all};
    }
    // Held across all the pieces, so a pushed message cannot land in the middle of a reply or
    // between the replies of one request.
    std::lock_guard write(state.writeMutex);
    if (!state.open || !state.socket)
        return false;
    for (const std::string& w : writes)
        if (!state.socket->write(w, output.writeLimitMs))
            return false;
    return true;
}

// Bypasses the stray prefix and the splitting into writes; of the output settings only the write
// limit applies.
bool FakeScannerService::pushRaw(int index, const std::string& bytes)
{
    const auto state = connectionAt(index);
    if (!state)
        return false;
    int limitMs = -1;
    {
        std::lock_guard lock(mutex_);
        limitMs = output_.writeLimitMs;
    }
    std::lock_guard write(state->writeMutex);
    return state->open && state->socket && state->socket->write(bytes, limitMs);
}

bool FakeScannerService::push(int index, const std::string& messageType, const std::string& fields)
{
    // The type is escaped, but `fields` goes in as literal XML and must be well formed already.
    return pushRaw(index, "<Response><MessageType>" + escape(messageType) + "</MessageType>" + fields + "</Response>");
}

std::vector<ScannerRequest> FakeScannerService::requests(int index) const
{
    const auto state = connectionAt(index);
    std::lock_guard lock(mutex_);
    return state ? state->requests : std::vector<ScannerRequest>{};
}

bool FakeScannerService::waitForRequests(int index, size_t count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // The connection is looked up on each wake-up, so waiting may begin before the client
    // connects. A stopped service gives false even when enough requests have come.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = connections_.find(index);
        return server_.stopping() || (it != connections_.end() && it->second->requests.size() >= count);
    }) && !server_.stopping();
}

std::vector<std::string> FakeScannerService::focusLines(int index) const
{
    const auto state = connectionAt(index);
    std::lock_guard lock(mutex_);
    return state ? state->focusLines : std::vector<std::string>{};
}

bool FakeScannerService::focusEnded(int index) const
{
    const auto state = connectionAt(index);
    std::lock_guard lock(mutex_);
    return state && state->focusEnded;
}

bool FakeScannerService::waitForFocusEnd(int index, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = connections_.find(index);
        return server_.stopping() || (it != connections_.end() && it->second->focusEnded);
    }) && !server_.stopping();
}

std::vector<std::string> FakeScannerService::errors() const
{
    std::lock_guard lock(mutex_);
    // The service's own entries come first, then those of the loopback server.
    std::vector<std::string> all = errors_;
    for (const std::string& e : server_.errors())
        all.push_back(e);
    return all;
}

} // namespace fixture
