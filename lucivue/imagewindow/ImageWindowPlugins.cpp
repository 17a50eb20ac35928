// Plug-in notifications of an image window: the window's document and the events sent to the
// plug-in manager.
#include <cstdint>

#include <pugixml.hpp>

#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"

namespace imagewindow {

namespace {

// An image-set text goes into the document unchanged, but only when it is well-formed XML:
// anything else would break the document every plug-in parses.
bool wellFormed(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    return parsed && doc.document_element();
}

} // namespace

QString ImageWindow::PluginAddress(const void* object)
{
    return QString::number(quintptr(object), 16).toUpper();
}

QString ImageWindow::PluginXml(const QString& AdditionalXML) const
{
    QString xml = QStringLiteral("<PluginXML><Viewport>0x");
    xml += PluginAddress(Pindric1 ? static_cast<const void*>(Pindric1->Viewport()) : nullptr);
    if (!pluginWMXXML.isEmpty() && wellFormed(pluginWMXXML))
        xml += QStringLiteral("</Viewport><WMXXML>") + pluginWMXXML + QStringLiteral("</WMXXML>");
    else
        xml += QStringLiteral("</Viewport><WMXXML/>");
    xml += AdditionalXML;
    xml += QStringLiteral("</PluginXML>");
    return xml;
}

void ImageWindow::NotifyPlugins(const QString& eventName, const QString& additionalXml) const
{
    // The manager's answer is never read: a failing plug-in changes nothing here.
    PluginManagerApi* plugins = frame_.neighbours.plugins.get();
    if (!plugins)
        return;
    try {
        plugins->HandleEvent(eventName, PluginXml(additionalXml));
    } catch (...) {
    }
}

void ImageWindow::SlideAdded()
{
    NotifyPlugins(QStringLiteral("SlideAdded"));
    bSlideAddedCalled = true;
}

} // namespace imagewindow
