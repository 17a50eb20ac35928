/*
 * Writes a list of image views as an image-set document that ReadImageSetDocument can take back.
 * The text has no XML declaration and so begins directly with "<WMX", where the reader starts.
 * QXmlStreamWriter escapes special characters in addresses, so they need no preparation. Numbers
 * go through decimalText, which is independent of the locale.
 */
#include "shell/ImageSetWriter.h"

#include <charconv>
#include <cmath>

#include <QXmlStreamWriter>

namespace shell {

namespace {

template <typename T>
QString decimalText(T value)
{
    // A document cannot carry NaN or infinities in a form the reader takes back; they become 0.
    if (!std::isfinite(value))
        value = 0;
    char buffer[400]; // room for the longest fixed form of a double
    // Gives the shortest digits that read back as the same value of type T, so the float 0.1 is
    // written "0.1"; widened to double first it would become 0.10000000149011612. No terminator is
    // written, hence the length taken from `ptr`.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

QString ImageSetNumberText(float value)
{
    return decimalText(value);
}

QString ImageSetNumberText(double value)
{
    return decimalText(value);
}

QString WriteImageSetXml(int tileState, const std::vector<ImageSetView>& views, bool closeAllImages)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(false);
    xml.writeStartElement(QStringLiteral("WMX"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.0"));
    if (closeAllImages)
        xml.writeEmptyElement(QStringLiteral("CloseAllImages"));
    if (tileState == 1 || tileState == 2) {
        xml.writeEmptyElement(QStringLiteral("TileImages"));
        // Must directly follow writeEmptyElement, whose tag still accepts attributes until the
        // next element is written.
        xml.writeAttribute(QStringLiteral("TileState"), QString::number(tileState));
    }
    for (const ImageSetView& view : views) {
        xml.writeStartElement(QStringLiteral("Image"));
        xml.writeTextElement(QStringLiteral("URL"), view.url);
        if (!view.dataUrl.isEmpty())
            xml.writeTextElement(QStringLiteral("DataURL"), view.dataUrl);
        // A token that is set but empty is written too, so it stays distinct from none when read
        // back.
        if (view.authtok)
            xml.writeTextElement(QStringLiteral("Authtok"), *view.authtok);
        xml.writeTextElement(QStringLiteral("X"), QString::number(view.x));
        xml.writeTextElement(QStringLiteral("Y"), QString::number(view.y));
        xml.writeTextElement(QStringLiteral("Zoom"), ImageSetNumberText(view.zoom));
        xml.writeTextElement(QStringLiteral("Focus"), ImageSetNumberText(view.focus));
        xml.writeTextElement(QStringLiteral("Transform"), QString::number(view.transform));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return text;
}

} // namespace shell
