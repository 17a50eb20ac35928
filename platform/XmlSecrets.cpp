#include "platform/XmlSecrets.h"

#include <cstdint>

#include "platform/Text.h"

namespace platform {
namespace {

constexpr std::string_view kMask = "****";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c)
{
    return !(isSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'');
}

// One pass over the text, copying it with the secrets replaced. Nothing is recursive: open
// elements are only counted, and the count says whether the text at hand lies inside a secret
// element.
class Masker {
public:
    explicit Masker(std::string_view text) : in_(text) { out_.reserve(text.size()); }

    std::string run()
    {
        while (at_ < in_.size()) {
            const size_t markup = nextMarkup(at_);
            copyText(at_, markup);
            at_ = markup;
            if (at_ < in_.size())
                markupAt();
        }
        return std::move(out_);
    }

private:
    bool insideSecret() const { return secretDepth_ >= 0 && depth_ >= secretDepth_; }
    bool startsWith(std::string_view s) const { return in_.substr(at_, s.size()) == s; }

    // The next '<' that begins markup; a '<' followed by anything else belongs to the text.
    size_t nextMarkup(size_t from) const
    {
        for (size_t at = in_.find('<', from); at != std::string_view::npos; at = in_.find('<', at + 1)) {
            if (at + 1 >= in_.size())
                return in_.size(); // a last lone '<' is text
            const char next = in_[at + 1];
            if (next == '!' || next == '?' || next == '/' || isNameStart(next))
                return at;
        }
        return in_.size();
    }

    void copyText(size_t from, size_t to)
    {
        if (to <= from)
            return;
        if (insideSecret())
            out_ += kMask;
        else
            out_.append(in_.substr(from, to - from));
    }

    // Copies up to and with `end` (or to the end of the text when it is missing).
    void copyThrough(std::string_view end)
    {
        const size_t found = in_.find(end, at_);
        const size_t stop = found == std::string_view::npos ? in_.size() : found + end.size();
        out_.append(in_.substr(at_, stop - at_));
        at_ = stop;
    }

    void markupAt()
    {
        if (startsWith("<!--"))
            return copyThrough("-->");
        if (startsWith("<![CDATA["))
            return cdata();
        if (startsWith("<?"))
            return copyThrough("?>");
        if (startsWith("<!"))
            return copyThrough(">");
        if (startsWith("</")) {
            copyThrough(">");
            return closeElement();
        }
        startTag();
    }

    void cdata()
    {
        if (!insideSecret())
            return copyThrough("]]>");
        constexpr std::string_view open = "<![CDATA[", close = "]]>";
        const size_t found = in_.find(close, at_ + open.size());
        out_ += open;
        out_ += kMask;
        if (found == std::string_view::npos) {
            at_ = in_.size();
            return;
        }
        out_ += close;
        at_ = found + close.size();
    }

    void closeElement()
    {
        if (depth_ > 0)
            --depth_;
        if (secretDepth_ >= 0 && depth_ < secretDepth_)
            secretDepth_ = -1;
    }

    void openElement(bool secret)
    {
        ++depth_;
        if (secret && !insideSecret())
            secretDepth_ = depth_;
    }

    std::string_view name()
    {
        const size_t start = at_;
        while (at_ < in_.size() && isNameChar(in_[at_]))
            ++at_;
        return in_.substr(start, at_ - start);
    }

    void copySpace()
    {
        while (at_ < in_.size() && isSpace(in_[at_]))
            out_ += in_[at_++];
    }

    void startTag()
    {
        ++at_; // '<'
        const std::string_view element = name();
        out_ += '<';
        out_.append(element);
        const bool passwordElement = iequals(element, "Password");
        const bool secretElement = passwordElement || iequals(element, "Authtok");
        while (at_ < in_.size()) {
            copySpace();
            if (at_ >= in_.size())
                return; // cut off inside the tag
            const char c = in_[at_];
            if (c == '>') {
                out_ += c;
                ++at_;
                return openElement(secretElement);
            }
            if (c == '/' && at_ + 1 < in_.size() && in_[at_ + 1] == '>') {
                out_ += "/>";
                at_ += 2;
                return; // no content
            }
            const std::string_view attribute = name();
            if (attribute.empty()) {
                out_ += c; // a stray character of a tag that is not well formed
                ++at_;
                continue;
            }
            out_.append(attribute);
            attributeValue(iequals(attribute, "password") || (passwordElement && iequals(attribute, "Value")));
        }
    }

    void attributeValue(bool secret)
    {
        copySpace();
        if (at_ >= in_.size() || in_[at_] != '=')
            return;
        out_ += '=';
        ++at_;
        copySpace();
        if (at_ >= in_.size())
            return;
        const char quote = in_[at_];
        size_t start = at_, end = 0, next = 0;
        if (quote == '"' || quote == '\'') {
            out_ += quote;
            start = at_ + 1;
            const size_t close = in_.find(quote, start);
            // Without its closing quote, all that follows may be the value.
            end = close == std::string_view::npos ? in_.size() : close;
            next = close == std::string_view::npos ? in_.size() : close + 1;
        } else {
            end = start;
            while (end < in_.size() && !isSpace(in_[end]) && in_[end] != '>')
                ++end;
            next = end;
        }
        if (secret)
            out_ += kMask;
        else
            out_.append(in_.substr(start, end - start));
        if (next > end)
            out_ += quote;
        at_ = next;
    }

    std::string_view in_;
    size_t at_ = 0;
    std::string out_;
    int64_t depth_ = 0;       // elements open
    int64_t secretDepth_ = -1; // depth of the content of the outermost open secret element
};

} // namespace

std::string maskXmlSecrets(std::string_view text)
{
    return Masker(text).run();
}

} // namespace platform
