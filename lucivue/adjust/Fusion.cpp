/*
 * Builds the XML request texts for the adjustments of a fused image and reads the XML replies back
 * into members or a display curve. The request writers are plain string builders that start with
 * the shared declaration and wrap numbers, flags and names into elements. Both readers go through
 * load, which sorts a reply into Fail, InvalidXml or Ok before an output is touched, and then use
 * fallbacks for elements that are absent. Callers number members from 1 while the requests number
 * them from 0. The remaining functions are arithmetic that matches hues to presets and slider
 * positions to gamma values.
 */
#include "adjust/Fusion.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <pugixml.hpp>

#include "platform/ui/VbConvert.h"

namespace adjust::fuse {

namespace {

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> ");
const QString CR = QStringLiteral("\r");

QString flag(const char* name, bool on)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString field(const char* name, const QString& value)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value);
}

// A member's name as element text: only the characters that would end the text or start
// markup become entities; quotes stay as they are.
QString nameText(QString name)
{
    // The ampersand goes first; replaced last, it would also escape the ampersands that the other
    // two entities bring in.
    name.replace(u'&', QLatin1String("&amp;"));
    name.replace(u'<', QLatin1String("&lt;"));
    name.replace(u'>', QLatin1String("&gt;"));
    return name;
}

// The fallback stands in for an absent element or a number that is not finite; an element that is
// present but empty is still parsed.
int32_t integer(const pugi::xml_node& node, int32_t fallback)
{
    if (!node)
        return fallback;
    const double v = vb::Val(QString::fromUtf8(node.child_value()));
    if (!std::isfinite(v))
        return fallback;
    // The clamp comes before the cast because converting a double beyond the int32_t range is
    // undefined. Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5
    // gives 4.
    return int32_t(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

// Only the exact value 1 counts as true, so an element holding 2 or -1 reads false. The fallback
// is used for an absent element alone.
bool boolean(const pugi::xml_node& node, bool fallback)
{
    return node ? vb::Val(QString::fromUtf8(node.child_value())) == 1.0 : fallback;
}

Reply load(const QString& reply, pugi::xml_document& document)
{
    // The bare word is tested before parsing; as it is not XML, it would otherwise come out as
    // InvalidXml.
    if (reply.trimmed().compare(QLatin1String("fail"), Qt::CaseInsensitive) == 0)
        return Reply::Fail;
    const QByteArray bytes = reply.toUtf8();
    // load_buffer parses its own copy of the text, so the document stays valid after `bytes` is
    // gone.
    if (bytes.isEmpty() || !document.load_buffer(bytes.constData(), size_t(bytes.size())) || !document.document_element())
        return Reply::InvalidXml;
    return Reply::Ok;
}

} // namespace

QString GammaText(double gamma)
{
    char buffer[64];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 is written as 0.3. to_chars
    // ignores the locale, so the separator is a point.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, gamma, std::chars_format::general, 15);
    if (ec != std::errc())
        return QStringLiteral("1");
    QString text = QString::fromLatin1(buffer, end - buffer);
    // The general form of 15 digits may keep trailing zeros of the fraction.
    if (text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        // Zeros go only from a fraction: 1.250 becomes 1.25 and "1." becomes 1, while 100 has no
        // point and keeps its zeros.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// The blocks follow the order of the vector and carry a name but no index. An empty vector still
// gives the root element, without children.
QString SetAdjustmentsText(const std::vector<cFusion>& members)
{
    QString text = kDeclaration + QStringLiteral("<SetAdjustments> ") + CR;
    for (const cFusion& m : members) {
        text += QStringLiteral("<Image>") + CR;
        text += field("Name", nameText(m.Name)) + CR;
        text += flag("Visible", m.Visible) + CR;
        text += flag("MakeGray", m.MakeGray) + CR;
        text += flag("InvertColors", m.InvertColors) + CR;
        text += flag("FalseColor", m.FalseColor) + CR;
        text += field("FalseHue", QString::number(m.FalseHue)) + CR;
        text += field("Brightness", QString::number(m.Brightness)) + CR;
        text += field("Contrast", QString::number(m.Contrast)) + CR;
        text += field("Gamma", GammaText(m.GammaVal)) + CR;
        text += field("LowClip", QString::number(m.LowClip)) + CR;
        text += field("HighClip", QString::number(m.HighClip));
        text += field("OffsetX", QString::number(m.XOffset)) + CR;
        text += field("OffsetY", QString::number(m.YOffset)) + CR;
        text += QStringLiteral("</Image>") + CR;
    }
    return text + QStringLiteral("</SetAdjustments> ");
}

// The request counts images from 0, so member 1 is written as image 0; callers pass at least 1.
QString SetBCGText(int member, const cFusion& m)
{
    return kDeclaration + QStringLiteral("<SetBCG> ") + field("Image", QString::number(member - 1)) +
           field("Brightness", QString::number(m.Brightness)) + field("Contrast", QString::number(m.Contrast)) +
           field("Gamma", GammaText(m.GammaVal)) + field("LowClip", QString::number(m.LowClip)) +
           field("HighClip", QString::number(m.HighClip)) + QStringLiteral("</SetBCG> ");
}

QString GetHistoText(int member)
{
    return kDeclaration + QStringLiteral("<GetHisto> ") + field("Image", QString::number(member - 1)) +
           QStringLiteral("</GetHisto> ");
}

QString GetGammaText(int member)
{
    return kDeclaration + QStringLiteral("<GetGamma> ") + field("Image", QString::number(member - 1)) +
           QStringLiteral("</GetGamma> ");
}

QString ThumbAutoConText(bool on)
{
    return kDeclaration + QStringLiteral("<ThumbAutoCon> ") + flag("AutoConThumb", on) + QStringLiteral("</ThumbAutoCon> ");
}

// On Fail or InvalidXml neither output is changed. On Ok the members are added behind those
// already in `into`.
Reply ParseMembers(const QString& reply, bool& autoConThumb, std::vector<cFusion>& into)
{
    pugi::xml_document document;
    if (const Reply r = load(reply, document); r != Reply::Ok)
        return r;
    const pugi::xpath_node auto_ = document.select_node("//AutoConThumb");
    // An absent element sets the flag to false rather than leaving the caller's value.
    autoConThumb = auto_ && vb::Val(QString::fromUtf8(auto_.node().child_value())) == 1.0;
    int count = 0;
    for (const pugi::xpath_node& node : document.select_nodes("//Image")) {
        // The count covers this reply alone, so members already in `into` do not use up the limit.
        if (count++ >= kMaxMembers)
            break;
        const pugi::xml_node image = node.node();
        // An absent child yields a null node whose value is an empty string, so absent texts come
        // out empty.
        const auto text = [&image](const char* name) { return QString::fromUtf8(image.child(name).child_value()); };
        cFusion m;
        m.Path = text("Path");
        m.Name = text("Name");
        m.Id = integer(image.child("ID"), 0);
        m.Dye = text("Dye");
        m.desc = text("Desc");
        m.DefaultHue = integer(image.child("DefaultHue"), -1);
        m.Visible = boolean(image.child("Visible"), true);
        m.Channels = integer(image.child("Channels"), 1);
        m.FalseColor = boolean(image.child("FalseColor"), false);
        m.FalseHue = integer(image.child("FalseHue"), -1);
        m.MakeGray = boolean(image.child("MakeGray"), false);
        m.InvertColors = boolean(image.child("InvertColors"), false);
        m.Brightness = integer(image.child("B"), 0);
        m.Contrast = integer(image.child("C"), 0);
        // The reply uses short element names for brightness, contrast and gamma where the requests
        // use full ones. Without the element the member keeps its default gamma of 1.0.
        if (image.child("G")) {
            const double g = vb::Val(text("G"));
            m.GammaVal = std::isfinite(g) ? g : 1.0;
        }
        m.XOffset = integer(image.child("OffsetX"), 0);
        m.YOffset = integer(image.child("OffsetY"), 0);
        m.LowClip = integer(image.child("LowClip"), 0);
        m.HighClip = integer(image.child("HighClip"), 256);
        into.push_back(std::move(m));
    }
    return Reply::Ok;
}

Reply ParseCurve(const QString& reply, const char* element, Curve& curve)
{
    pugi::xml_document document;
    if (const Reply r = load(reply, document); r != Reply::Ok)
        return r;
    size_t i = 0;
    // The name is pasted into an XPath query, so `element` must be a plain element name.
    const std::string query = std::string("//") + element;
    for (const pugi::xpath_node& node : document.select_nodes(query.c_str())) {
        // The table has 261 places; a longer reply is cut there.
        if (i >= curve.size())
            break;
        curve[i++] = vb::Val(QString::fromUtf8(node.node().child_value()));
    }
    return Reply::Ok;
}

int FindHuePreset(int hue)
{
    for (size_t i = 0; i < kHuePresets.size(); ++i) {
        const int preset = kHuePresets[i];
        // The strict comparisons accept one step either side: 219, 220 and 221 all find 220. The
        // second condition can hold for the preset 255 alone and closes the hue circle: hue 1
        // fails 1 > 253 but passes 1 < 2, giving index 0.
        if ((hue > preset - 2 && hue < preset + 2) || (preset > 253 && hue < 2))
            return int(i);
    }
    return -1;
}

// Position 4 gives 2.0 and position 20 gives 6.0, while -10 gives 0.55. Positions beyond the ends
// are taken as the ends.
double GammaOfPosition(int position)
{
    position = std::clamp(position, -19, 20);
    if (position >= 0)
        return 1.0 + 0.25 * position;
    return 1.0 + 0.045 * position;
}

int PositionOfGamma(double gamma)
{
    if (!std::isfinite(gamma))
        return 0;
    if (gamma >= 1.0)
        return std::clamp(int(std::lround((gamma - 1.0) / 0.25)), 0, 20);
    return std::clamp(int(std::lround((gamma - 1.0) / 0.045)), -19, 0);
}

} // namespace adjust::fuse
