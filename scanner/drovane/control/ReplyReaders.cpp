/*
 * Looks up fields in a reply's element tree, converts them to typed values, and changes texts
 * between the service's 8-bit form and QString. GetReplyValue does the path walk, and the typed
 * Read functions, ReadPathValue and getReplyString are built on it; they differ in what they do to
 * the output when the field is missing. ReadErrorLines and NodeToXmlText walk children through the
 * position kept in the nodes, so they must not be called during another walk over the same nodes.
 */
#include "scanner/drovane/control/ReplyReaders.h"

#include "messaging/DoubleValue.h"
#include "messaging/FloatValue.h"
#include "messaging/IntegerValue.h"
#include "messaging/StringValue.h"
#include "messaging/iMessage.h"

namespace drovane {

int32_t GetReplyValue(const ZRef<iXMLNode>& element, const std::string& path, iValue& value)
{
    if (!element)
        return kMsgException;
    ZRef<iXMLNode> current = element;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        const std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ZRef<iXMLNode> child;
        // A leaf in the middle of a path counts as a missing field, so callers see one code for
        // both; ReadChildValue keeps the two apart.
        const int32_t found = current->FindChild(segment.c_str(), child);
        if (found == kMsgNoSuchChild || found == kMsgLeaf)
            return kMsgNoSuchChild;
        if (found != kMsgOk || !child)
            return kMsgException;
        // A dot at the very end also ends the path, so "A." reads A. For "ScanArea.X" the dot is
        // at 8 and 9 is below the length 10, so the walk goes on from 9 with "X".
        const bool last = dot == std::string::npos || dot + 1 >= path.size();
        if (last) {
            child->GetValue(value);
            return kMsgOk;
        }
        current = child;
        start = dot + 1;
    }
}

int32_t ReadChildValue(const ZRef<iXMLNode>& element, const std::string& name, iValue& value)
{
    if (!element)
        return kMsgException;
    ZRef<iXMLNode> child;
    const int32_t found = element->FindChild(name.c_str(), child);
    // A lookup that reports success without giving a child is turned into a failure, so kMsgOk
    // always means that value was read from an element.
    if (found != kMsgOk || !child)
        return found == kMsgOk ? kMsgException : found;
    child->GetValue(value);
    return kMsgOk;
}

int32_t ReadPathValue(const ZRef<iXMLNode>& element, const std::string& path, iValue& value)
{
    // Goes through a text that starts out empty, so a failed lookup resets value instead of
    // leaving its old content; the return still tells the two cases apart.
    StringValue text;
    const int32_t found = GetReplyValue(element, path, text);
    value.SetString(text.Text());
    return found;
}

int32_t getReplyString(const ZRef<iXMLNode>& element, const std::string& path, std::string& text)
{
    StringValue value;
    const int32_t found = GetReplyValue(element, path, value);
    text = value.Text();
    return found;
}

namespace {

// Works character by character into a separate output, so the ampersands it adds are not escaped
// again. Quotes can stay as they are because no attributes are written.
void appendEscaped(const std::string& text, std::string& out)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

} // namespace

int32_t NodeToXmlText(const ZRef<iXMLNode>& element, std::string& text)
{
    if (!element)
        return kMsgException;
    // The elements whose end tag is still to come, outermost first: a reply may nest as deep
    // as its length allows, so the tree is walked without recursion.
    struct Open {
        ZRef<iXMLNode> node;
        std::string name;
        bool container;
    };
    std::vector<Open> open;
    // Writes the start tag and the element's own text, then puts the element on the stack with its
    // name, which the end tag needs later. The rewind makes the walk start at the first child
    // wherever an earlier one stopped.
    auto begin = [&](const ZRef<iXMLNode>& node) {
        std::string name, own;
        node->GetName(name);
        node->GetText(own);
        text += '<';
        text += name;
        text += '>';
        appendEscaped(own, text);
        const bool container = node->IsContainer();
        if (container)
            node->RewindChildren();
        open.push_back({node, std::move(name), container});
    };
    begin(element);
    while (!open.empty()) {
        ZRef<iXMLNode> child;
        // Only the innermost open element is asked for its next child. With A holding B, A is
        // opened, then B; B has no more children and is closed, then A is asked again and closed.
        if (open.back().container && open.back().node->NextChild(child) == kMsgOk && child) {
            if (!child->IsDeclaration() && !child->IsComment())
                begin(child);
            continue;
        }
        text += "</";
        text += open.back().name;
        text += '>';
        open.pop_back();
    }
    return kMsgOk;
}

QString TextBeforeNul(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// The cut comes first because the conversion to Latin-1 would carry the NUL and the text after it
// along.
std::string BstrToString(const QString& text)
{
    return TextBeforeNul(text).toLatin1().toStdString();
}

// Takes the length from the string, so an embedded NUL does not end the text. Byte 0x80 becomes
// U+0080, not the euro sign of code page 1252, so BstrToString gives the same byte back.
QString StringToBstr(const std::string& text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::vector<std::string> ReadErrorLines(const ZRef<iXMLNode>& reply)
{
    std::vector<std::string> lines;
    if (!reply)
        return lines;
    ZRef<iXMLNode> queue;
    if (reply->FindChild("ErrorQueue", queue) != kMsgOk || !queue)
        return lines;
    ZRef<iXMLNode> line;
    // FindNextChild continues the search that FindChild began on the same node. A Line without
    // text still adds an empty entry, which keeps the indexes in step with the reply.
    for (int32_t found = queue->FindChild("Line", line); found == kMsgOk && line;
         found = queue->FindNextChild("Line", line)) {
        std::string text;
        line->GetText(text);
        lines.push_back(std::move(text));
    }
    return lines;
}

// Reads into a local value first, so out changes only when the element was found. That lets
// callers preset a default; false tells of a failed lookup, not of a text that is no number.
bool ReadInt(const ZRef<iXMLNode>& reply, const std::string& path, int32_t& out)
{
    IntegerValue value;
    if (GetReplyValue(reply, path, value) != kMsgOk)
        return false;
    out = value.ToInteger();
    return true;
}

bool ReadFloat(const ZRef<iXMLNode>& reply, const std::string& path, float& out)
{
    FloatValue value;
    if (GetReplyValue(reply, path, value) != kMsgOk)
        return false;
    out = value.ToFloat();
    return true;
}

bool ReadDouble(const ZRef<iXMLNode>& reply, const std::string& path, double& out)
{
    DoubleValue value;
    if (GetReplyValue(reply, path, value) != kMsgOk)
        return false;
    out = value.ToDouble();
    return true;
}

bool ReadText(const ZRef<iXMLNode>& reply, const std::string& path, std::string& out)
{
    StringValue value;
    if (GetReplyValue(reply, path, value) != kMsgOk)
        return false;
    out = value.Text();
    return true;
}

} // namespace drovane
