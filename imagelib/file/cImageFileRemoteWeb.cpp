// Web-slide folders: a Ptm tile folder published by a plain web server (or behind a data URL),
// described by its INI files and read file by file.
#include "file/cImageFileRemote.h"

#include "file/PtmFolder.h"
#include "remote/cClientContext.h"
#include "remote/cRemoteConnection.h"
#include "remote/cServerCommand.h"

#include "platform/Numbers.h"

#include <string>

namespace {

// A reply read as the terminated text it is.
std::string replyText(const std::string& reply)
{
    return reply.substr(0, reply.find('\0'));
}

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    return cString(text.c_str()).endsWithNoCase(suffix);
}

} // namespace

void cImageFileRemote::fixWebPath()
{
    cRemoteConnection* remote = connection();
    if (!remote)
        return;
    std::string path = remote->path.str();
    if (endsWithNoCase(path, "SlideScan.ini") || endsWithNoCase(path, "FinalScan.ini"))
        path.resize(path.size() - 13);
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.compare(0, 2, "/@") == 0)
        path = "/Ondrels/" + path.substr(2);
    remote->path = path.c_str();
}

bool cImageFileRemote::loadWebInfo(cClientContext& context, bool folderAllowed, bool withSideImages)
{
    cMessenger& messenger = context.messenger;
    cRemoteConnection& remote = *connection();
    if (!folderAllowed) {
        messenger.reportError(177, "File not found on webserver: %s", logPath().c_str());
        return false;
    }
    fixWebPath();
    const std::string path = logPath();

    cXmlNode ini;
    ini.setName("FinalScan.ini");
    std::string reply;
    if (cServerCommand::webFile("FinalScan.ini", false).send(remote, context, reply)) {
        const std::string text = replyText(reply);
        if (!ini.parseIni(text.c_str())) {
            messenger.reportError(175, "Ptm INI file %s/%s invalid", path.c_str(), "FinalScan.ini");
            return false;
        }
        ini.setName("FinalScan.ini");
        if (messenger.logging())
            messenger.log("--- Ptm INI file %s/%s loaded (len=%d)", path.c_str(), "FinalScan.ini",
                          static_cast<int>(text.size()));
    } else if (messenger.logging()) {
        messenger.log("Ptm INI file %s/%s load failed", path.c_str(), "FinalScan.ini");
    }

    const cXmlNode* header = ini.getChild("Header");
    if (!header || !header->getChildText("DORN")) {
        if (cServerCommand::webFile("SlideScan.ini", false).send(remote, context, reply)) {
            const std::string text = replyText(reply);
            // An older full scan keeps its overview beside the full scan's own tree.
            cXmlNode* target = header ? ini.addChild("SlideScan.ini") : &ini;
            if (!target->parseIni(text.c_str())) {
                messenger.reportError(175, "Ptm INI file %s invalid", "SlideScan.ini");
                return false;
            }
            target->setName("SlideScan.ini");
            if (messenger.logging())
                messenger.log("--- Ptm INI file %s/%s loaded (len=%d)", path.c_str(), "SlideScan.ini",
                              static_cast<int>(text.size()));
        } else if (!header) {
            messenger.reportError(176, "Ptm INI file %s/%s not found", path.c_str(), "SlideScan.ini");
            return false;
        } else if (messenger.logging()) {
            messenger.log("Ptm INI file %s/%s load failed", path.c_str(), "SlideScan.ini");
        }
    }

    if (!ptmInfoFromIni(*this, context, ini) || !parseInfo(context, info))
        return false;

    if (title.isEmpty() && cServerCommand::webFile("title.txt", true).send(remote, context, reply)) {
        const std::string text = replyText(reply);
        title = text.c_str();
        // The record is parsed again when the file opens.
        if (cXmlNode* element = info.getChild("title"))
            element->setText(text.c_str());
        else
            info.addChild("title", text.c_str());
    }

    if (withSideImages) {
        const cXmlNode* iniHeader = ini.getChild("Header");
        if (iniHeader && iniHeader->getChildText("DORN"))
            loadWebImage(context, "SlideThumb.jpg", thumbnail, "thumb", true);
        if (!loadWebImage(context, "SlideMacro.jpg", macro, "macro", false))
            loadWebImage(context, "Macro.jpg", macro, "macro", false);
        loadWebImage(context, "SlideLabel.jpg", label, "label", false);
    }
    return true;
}

bool cImageFileRemote::loadWebImage(cClientContext& context, const char* fileName, cAuxImage& image,
                                    const char* element, bool withZoom)
{
    cMessenger& messenger = context.messenger;
    std::string reply;
    if (!cServerCommand::webFile(fileName, false).send(*connection(), context, reply)) {
        if (messenger.logging())
            messenger.log("Ptm sub-image %s/%s load failed", logPath().c_str(), fileName);
        return false;
    }
    std::unique_ptr<uint8_t[]> pixels;
    int w = 0;
    int h = 0;
    if (!decodeJpegPicture(reply, pixels, w, h)) {
        messenger.reportError(125, "Remote %s decompression failed", element);
        return false;
    }
    image.pixels = std::move(pixels);
    image.width = w;
    image.height = h;
    if (withZoom)
        image.zoom = width > 0 ? static_cast<double>(width) / w : 1.0;
    if (cXmlNode* record = info.getChild(element)) {
        // Sizes as the record's readers expect them, so that the record describes the picture.
        for (const char* name : {"width", "height", "zoom"}) {
            if (cXmlNode* old = record->getChild(name))
                record->removeChild(old);
        }
        record->addChildInt("width", w);
        record->addChildInt("height", h);
        if (withZoom)
            record->addChildFormat("zoom", "%lf", image.zoom);
    }
    if (messenger.logging())
        messenger.log("--- Ptm %s image loaded (%dx%d)", element, w, h);
    return true;
}
