/*
 * Builds the XML texts that the conference sends and reads the ones it receives, with no state of
 * its own. A change travels as a Data element holding a list of paths and, except for deletions, a
 * list of elements, and the reader pairs the two lists by position. Numbers are written with a
 * leading blank or minus sign and read back leniently, so that a missing or unreadable value
 * becomes a default instead of an error. Texts that do not parse give empty or default results,
 * and only some readers report the failure. Every function parses or builds its own document and
 * returns plain values, so no XML node outlives a call.
 */
#include "remote/ConferenceTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <QStringList>

#include <pugixml.hpp>

#include "platform/XmlSecrets.h"
#include "platform/ui/VbConvert.h"

namespace remote {

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString qs(const char* text)
{
    return QString::fromUtf8(text);
}

// Writes one element and its content as a single line without declaration or indentation.
// ApplyInsert compares such texts with a window's annotations, so a change of format here would
// make equal documents look different.
QString serialize(const pugi::xml_node& node)
{
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } w;
    node.print(w, "", pugi::format_raw | pugi::format_no_declaration);
    // Empty elements with attributes close as "<a b=\"c\"/>", as the other peers write them;
    // attribute values are escaped, so the sequence only ends a tag.
    std::string out;
    out.reserve(w.out.size());
    for (size_t i = 0; i < w.out.size(); ++i) {
        // The pattern starts with the closing quote of an attribute, so <a b="c" /> becomes <a
        // b="c"/>. Together with the loop's own step, adding 3 skips all four characters.
        if (w.out.compare(i, 4, "\" />") == 0) {
            out += "\"/>";
            i += 3;
        } else {
            out += w.out[i];
        }
    }
    return QString::fromUtf8(out);
}

// The parser copies the bytes into the document, so the local buffer may end with the call. Text
// that is only white space between elements is dropped, so indentation does not survive reading
// and writing again. An empty text counts as a failure.
bool load(pugi::xml_document& doc, const QString& text)
{
    const std::string bytes = utf8(text);
    return bool(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8));
}

// The first element of that name anywhere below `root`, in document order.
pugi::xml_node firstNamed(const pugi::xml_node& root, const char* name)
{
    // The search goes depth first and does not test the start node itself, so passing the document
    // includes its root element. Without a match the result is a null node, whose children and
    // values read as empty, which lets callers loop over it untested.
    return root.find_node([name](const pugi::xml_node& n) {
        return n.type() == pugi::node_element && std::string_view(n.name()) == name;
    });
}

void addText(pugi::xml_node parent, const char* name, const QString& text)
{
    // The text is stored unescaped; characters such as "<" are escaped when the element is
    // written.
    parent.append_child(name).text().set(utf8(text).c_str());
}

// Appends the root element of an XML text; false when the text does not parse.
bool appendRootOf(pugi::xml_node parent, const QString& xml)
{
    pugi::xml_document doc;
    if (xml.isEmpty() || !load(doc, xml) || !doc.document_element())
        return false;
    // A deep copy into the other document is needed, because the parsed one ends with this
    // function.
    parent.append_copy(doc.document_element());
    return true;
}

// Common frame of the change messages. The nodes are only handles into doc, so a message must be
// serialized while this object lives. attributes stays a null node when no list was asked for.
struct AttributeMessage {
    pugi::xml_document doc;
    pugi::xml_node data;
    pugi::xml_node attributes;

    explicit AttributeMessage(const QString& path, bool withAttributes)
    {
        data = doc.append_child("Data");
        addText(data.append_child("Path_List"), "Path", path);
        if (withAttributes)
            attributes = data.append_child("Attribute_List");
    }
};

// Addresses an image by its number, counted from 1, or a part of it: 2 and "Position[1]" give
// "//Attribute_List/Image[2]/Position[1]", which resolvePath takes apart again.
QString imagePath(int image, const char* tail = nullptr)
{
    QString path = QStringLiteral("//Attribute_List/Image[%1]").arg(image);
    if (tail)
        path += QLatin1Char('/') + QLatin1String(tail);
    return path;
}

double roundHalfEven(double value)
{
    // 2.5 becomes 2 and 3.5 becomes 4.
    return std::nearbyint(value); // the default rounding mode rounds halves to even
}

} // namespace

QString SignedBlank(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Also catches negative zero, which would otherwise come out with a minus sign.
    if (value == 0.0)
        return QStringLiteral(" 0");
    char buffer[64];
    // Unlike printf-style formatting this ignores the locale, so the decimal sign is always a
    // point. Fifteen digits keep every 32-bit integer exact, and very large values switch to an
    // exponent: 1e20 ends up as " 1E+20".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    // The sign is taken off first so that the zero before the point is found in negative numbers
    // too.
    const bool negative = text[0] == '-';
    std::string body = negative ? text.substr(1) : text;
    if (body.rfind("0.", 0) == 0)
        body.erase(0, 1);
    return QString::fromLatin1((negative ? "-" : " ") + body);
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Rounds halves to even and never fails: 12.5 gives 12, 13.5 gives 14, and values outside the
// 32-bit range give its nearest end.
int32_t ReadLong(const QString& text)
{
    const double v = roundHalfEven(vb::Val(text));
    // Must come before the range tests, since NaN fails both and would reach the cast.
    if (std::isnan(v))
        return 0;
    // Limited before the cast because converting a double outside the integer's range is
    // undefined.
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int16_t ReadShort(const QString& text)
{
    const int32_t v = ReadLong(text);
    // Limits instead of cutting off bits, so 40000 becomes 32767 and not a negative number.
    return int16_t(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

double ReadDouble(const QString& text)
{
    const double v = vb::Val(text);
    // NaN and infinity become 0, a value ApplyUpdate already refuses as a zoom.
    return std::isfinite(v) ? v : 0.0;
}

// Accepts the words in any case and with blanks around them; everything else is read as a number,
// so "-1" is true and "0" is false.
bool ReadBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return vb::Val(t) != 0.0;
}

// Rounds twice, first to seconds and then to minutes, which can differ from rounding once: 89600
// ms become 90 s, then 1.5 minutes, and so " 2 min.", although 89600 ms are less than one and a
// half minutes.
QString FormatElapsedMinutes(int32_t milliseconds)
{
    const double seconds = roundHalfEven(double(milliseconds) / 1000.0);
    const double minutes = roundHalfEven(seconds / 60.0);
    return SignedBlank(minutes) + QStringLiteral(" min.");
}

QString PathStepName(const QString& step)
{
    const qsizetype open = step.indexOf(u'[');
    return open < 0 ? step : step.left(open);
}

// No bracket gives no value, while empty brackets give 0, so callers can tell the two apart.
// "Image[12]" has 9 characters with the bracket at 5, which leaves 9 - 1 - 6 = 2 characters, "12".
std::optional<int32_t> PathStepIndex(const QString& step)
{
    const qsizetype open = step.indexOf(u'[');
    if (open < 0)
        return std::nullopt;
    // Between the "[" and the step's last character.
    const qsizetype length = step.size() - 1 - (open + 1);
    // The length is tested because mid takes a negative length as "up to the end"; a step ending
    // in its opening bracket gives -1 here.
    return ReadLong(length > 0 ? step.mid(open + 1, length) : QString());
}

// Leaves out the empty pieces made by the leading slashes and the list's own name, so
// "//Attribute_List/Image[2]/Position[1]" gives two steps and "//Attribute_List" none. ApplyInsert
// takes that empty result as the order to open an image.
QStringList PathSteps(const QString& path)
{
    QStringList steps;
    for (const QString& step : path.split(u'/')) {
        const QString trimmed = step.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("Attribute_List"))
            continue;
        // The step is kept with its blanks; resolvePath trims the name after cutting off the
        // index.
        steps.push_back(step);
    }
    return steps;
}

QString NewParticipantData(const QString& screenName, const QString& password)
{
    pugi::xml_document doc;
    pugi::xml_node user = doc.append_child("User");
    user.append_attribute("Name").set_value(utf8(screenName).c_str());
    user.append_attribute("password").set_value(utf8(password).c_str());
    return serialize(user);
}

QString EmptyData()
{
    return QStringLiteral("<Data/>");
}

// The list is created empty, so the new conference is described with no images.
QString NewConferenceData(const QString& name, const QString& password)
{
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("Data");
    addText(data, "Name", name);
    addText(data, "Password", password);
    data.append_child("Attribute_List");
    return serialize(data);
}

// Name and password travel as attributes here, not as element text as in NewConferenceData, so the
// two builders cannot share their code.
QString JoinConferenceData(const QString& name, const QString& password, bool grabForced)
{
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("Data");
    data.append_child("Conference").append_attribute("Name").set_value(utf8(name).c_str());
    data.append_child("Password").append_attribute("Value").set_value(utf8(password).c_str());
    // Without a forced grab the element is left out entirely; its attribute carries no value.
    if (grabForced)
        data.append_child("Grab").append_attribute("Forced").set_value("");
    return serialize(data);
}

QString AssignLeadershipData(const QString& name)
{
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("Data");
    addText(data, "Name", name);
    return serialize(data);
}

// The path names the list itself, as the image has no number yet. ReadImage is the counterpart and
// finds the parts by these names, so a name must be changed in both.
QString InsertImageData(const QString& path, int32_t x, int32_t y, double zoom, int32_t markerX, int32_t markerY,
                        const QString& annotationsXml, const QString& userId, const QString& authToken, double focus)
{
    AttributeMessage m(QStringLiteral("//Attribute_List"), true);
    pugi::xml_node image = m.attributes.append_child("Image");
    image.append_attribute("ImagePath").set_value(utf8(path).c_str());
    addText(image, "UserID", userId);
    addText(image, "Authtok", authToken);
    pugi::xml_node position = image.append_child("Position");
    addText(position, "X", SignedBlank(x));
    addText(position, "Y", SignedBlank(y));
    addText(position, "Zoom", SignedBlank(zoom));
    addText(position, "Focus", SignedBlank(focus));
    pugi::xml_node marker = image.append_child("Marker");
    addText(marker, "MarkerX", SignedBlank(markerX));
    addText(marker, "MarkerY", SignedBlank(markerY));
    // The result is ignored on purpose: with empty or unreadable annotations the image is still
    // announced, and ReadImage then reports that it has none.
    appendRootOf(image, annotationsXml);
    return serialize(m.data);
}

QString DeleteImageData(int image)
{
    // Only a path is sent, as there is no element to pair it with.
    AttributeMessage m(imagePath(image), false);
    return serialize(m.data);
}

QString UpdatePositionData(int image, int32_t x, int32_t y, double zoom, double focus)
{
    // The single path and the single element below belong together by their order, and ApplyUpdate
    // picks its branch from the path, not from the element's name.
    AttributeMessage m(imagePath(image, "Position[1]"), true);
    pugi::xml_node position = m.attributes.append_child("Position");
    addText(position, "X", SignedBlank(x));
    addText(position, "Y", SignedBlank(y));
    addText(position, "Zoom", SignedBlank(zoom));
    addText(position, "Focus", SignedBlank(focus));
    return serialize(m.data);
}

QString UpdateMarkerData(int image, int32_t x, int32_t y, bool visible)
{
    // The path must end in "Marker", since that name leads ApplyUpdate to these values.
    AttributeMessage m(imagePath(image, "Marker[1]"), true);
    pugi::xml_node marker = m.attributes.append_child("Marker");
    addText(marker, "Visible", BoolText(visible));
    addText(marker, "MarkerX", SignedBlank(x));
    addText(marker, "MarkerY", SignedBlank(y));
    return serialize(m.data);
}

QString CrossHairData(int image, int32_t x, int32_t y, bool visible)
{
    AttributeMessage m(imagePath(image, "CrossHair[1]"), true);
    pugi::xml_node cross = m.attributes.append_child("CrossHair");
    addText(cross, "Visible", BoolText(visible));
    addText(cross, "CrossHairX", SignedBlank(x));
    addText(cross, "CrossHairY", SignedBlank(y));
    return serialize(m.data);
}

QString UpdateAnnotationsData(int image, const QString& annotationsXml)
{
    AttributeMessage m(imagePath(image, "Annotations[1]"), true);
    // If the text is empty or does not parse, the path is left without an element.
    // ReadAttributeEdits then returns no edit, and followers keep the annotations they have.
    appendRootOf(m.attributes, annotationsXml);
    return serialize(m.data);
}

QString MaskSecrets(const QString& line)
{
    return QString::fromStdString(platform::maskXmlSecrets(utf8(line)));
}

// A text that does not parse or has no Status leaves the defaults of ResponseStatus, as does each
// missing part.
ResponseStatus ReadStatus(const QString& data)
{
    ResponseStatus status;
    pugi::xml_document doc;
    if (!load(doc, data))
        return status;
    const pugi::xml_node node = firstNamed(doc, "Status");
    if (!node)
        return status;
    // Searched below Status only, so a Value elsewhere in the answer is not mistaken for the
    // result.
    if (const pugi::xml_node value = firstNamed(node, "Value"))
        status.value = ReadLong(qs(value.child_value()));
    if (const pugi::xml_node description = firstNamed(node, "Description"))
        status.description = qs(description.child_value());
    return status;
}

std::vector<ConferenceRow> ReadConferences(const QString& data)
{
    std::vector<ConferenceRow> rows;
    pugi::xml_document doc;
    if (!load(doc, data))
        return rows;
    const pugi::xml_node list = firstNamed(doc, "Conference_List");
    // Every child element counts as a conference, whatever its name. A missing list is a null node
    // and gives no rows.
    for (const pugi::xml_node& c : list.children()) {
        if (c.type() != pugi::node_element)
            continue;
        ConferenceRow row;
        row.name = qs(c.attribute("Name").value()).trimmed();
        row.creator = qs(c.attribute("Creator").value());
        // The attribute's spelling is part of the message; with a corrected spelling it would not
        // be found and the time would read as 0.
        row.elapsed = ReadLong(qs(c.attribute("EllapsedTime").value()));
        row.participants = qs(c.attribute("ParticipantCount").value()).trimmed();
        rows.push_back(row);
    }
    return rows;
}

// An empty text means no participants and gives an empty list, while a text that does not parse
// gives no value, so the caller can tell the two apart.
std::optional<std::vector<ParticipantRow>> ReadParticipants(const QString& data)
{
    std::vector<ParticipantRow> rows;
    if (data.trimmed().isEmpty())
        return rows;
    pugi::xml_document doc;
    if (!load(doc, data))
        return std::nullopt;
    // Finds participants at any depth, so the elements around them do not matter.
    for (const pugi::xpath_node& p : doc.select_nodes("//Participant")) {
        const pugi::xml_node n = p.node();
        ParticipantRow row;
        row.name = qs(n.attribute("Name").value());
        row.leader = ReadBool(qs(n.attribute("Leader").value()));
        row.creator = ReadBool(qs(n.attribute("Creator").value()));
        row.queueIndex = ReadShort(qs(n.attribute("Queue_Index").value()));
        rows.push_back(row);
    }
    return rows;
}

// Gives no value when there is no participant, but an empty name when there is one without a Name.
std::optional<QString> ReadFirstParticipantName(const QString& data)
{
    pugi::xml_document doc;
    if (!load(doc, data))
        return std::nullopt;
    const pugi::xml_node p = firstNamed(doc, "Participant");
    if (!p)
        return std::nullopt;
    return qs(p.attribute("Name").value());
}

// Pairs the first path with the first element, the second with the second, and so on. With three
// paths and two elements the result is two edits, since an edit without its element could not be
// applied. Without elements each path gives an edit.
std::vector<AttributeEdit> ReadAttributeEdits(const QString& data, bool withElements)
{
    std::vector<AttributeEdit> edits;
    pugi::xml_document doc;
    if (!load(doc, data))
        return edits;
    const pugi::xml_node paths = firstNamed(doc, "Path_List");
    if (!paths)
        return edits;
    std::vector<pugi::xml_node> elements;
    if (withElements) {
        // Only elements are collected, so other nodes in the list cannot shift the pairing.
        for (const pugi::xml_node& c : firstNamed(doc, "Attribute_List").children())
            if (c.type() == pugi::node_element)
                elements.push_back(c);
    }
    size_t i = 0;
    for (const pugi::xml_node& p : paths.children()) {
        if (p.type() != pugi::node_element)
            continue;
        if (withElements && i >= elements.size())
            break; // nothing left to pair with
        AttributeEdit edit;
        edit.path = qs(p.child_value());
        // Stored as text because the nodes end with the document.
        if (withElements)
            edit.elementXml = serialize(elements[i]);
        edits.push_back(edit);
        ++i;
    }
    return edits;
}

// Missing parts read as empty texts or zeros, because a null node answers every query with an
// empty text. An empty path is no server location, so openAnnounced refuses an element that could
// not be read.
AnnouncedImage ReadImage(const QString& imageXml)
{
    AnnouncedImage image;
    pugi::xml_document doc;
    if (!load(doc, imageXml))
        return image;
    const pugi::xml_node root = doc.document_element();
    image.imagePath = qs(root.attribute("ImagePath").value());
    image.userId = qs(root.child_value("UserID"));
    image.authToken = qs(root.child_value("Authtok"));
    const pugi::xml_node position = root.child("Position");
    image.x = ReadLong(qs(position.child_value("X")));
    image.y = ReadLong(qs(position.child_value("Y")));
    image.zoom = ReadDouble(qs(position.child_value("Zoom")));
    image.focus = ReadDouble(qs(position.child_value("Focus")));
    // The flag tells a missing document from an empty one, which ApplyInsert and SynchronizeJoin
    // treat differently.
    if (const pugi::xml_node annotations = root.child("Annotations")) {
        image.hasAnnotations = true;
        image.annotationsXml = serialize(annotations);
    }
    return image;
}

// Returns the images in document order, which matters because SynchronizeJoin numbers them by it.
// Other children of the list are passed over.
std::vector<QString> ReadStateTreeElements(const QString& data)
{
    std::vector<QString> images;
    pugi::xml_document doc;
    if (!load(doc, data))
        return images;
    for (const pugi::xml_node& c : firstNamed(doc, "Attribute_List").children())
        if (c.type() == pugi::node_element && std::string_view(c.name()) == "Image")
            images.push_back(serialize(c));
    return images;
}

// Looks at direct children only. A missing child and an unreadable element both give an empty
// text, which the number readers turn into 0.
QString ChildText(const QString& elementXml, const char* child)
{
    pugi::xml_document doc;
    if (!load(doc, elementXml))
        return {};
    return qs(doc.document_element().child_value(child));
}

bool IsServerLocation(const QString& location)
{
    const QString lower = location.trimmed().toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return lower.size() > 8 && !lower.startsWith(QLatin1String("http:///")) &&
               !lower.startsWith(QLatin1String("https:///"));
    // "//host[:port]/...": a host must follow, and "///" is a local root.
    return lower.startsWith(QLatin1String("//")) && lower.size() > 2 && lower[2] != u'/' && lower[2] != u'\\';
}

} // namespace remote
