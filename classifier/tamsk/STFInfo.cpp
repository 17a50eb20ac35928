/*
 * Reads and writes the training-file record: the common keys through the base class, then the
 * window list. Reading fills a copy and moves it over the record at the end, so a refused file
 * leaves the old values.
 */
#include "classifier/tamsk/STFInfo.h"

#include "classifier/fenwar/Exception.h"

namespace Tamsk {

STFInfo::STFInfo()
{
    reset("STF");
    truthWindows.clear();
}

STFInfo::STFInfo(const std::string& path)
{
    Corrig::ImageFile file;
    try {
        file.open(path, Corrig::ImageFile::ReadOnly, "");
    } catch (const Fenwar::IOException& e) {
        throw Fenwar::IOException() << "Error in STFInfo::readInfo()\n" << e.message();
    }
    readInfo(file);
}

STFInfo::~STFInfo() = default;

void STFInfo::readInfo(const Corrig::ImageFile& file)
{
    STFInfo read(*this);
    read.readCommonKeys(file);
    if (read.fileKind != "STF")
        throw Fenwar::IOException("Attempt to read training file metadata from non training file");
    // The copy brought the old windows along; without this, a file lacking TRUTHWIN would appear
    // to have them.
    read.truthWindows.clear();
    std::string text;
    if (file.getInfo("TRUTHWIN", text))
        Corrig::parseWindowList(text, read.truthWindows);
    *this = std::move(read);
}

void STFInfo::writeInfo(Corrig::ImageFile& file) const
{
    SFInfo::writeInfo(file);
    file.setInfo("TRUTHWIN", windowListText(truthWindows));
}

std::string STFInfo::windowListText(const std::vector<Corrig::Window>& windows)
{
    std::string text;
    for (size_t i = 0; i < windows.size(); ++i) {
        // The comma goes before every window but the first, so one window gives no comma and none
        // gives an empty text.
        if (i)
            text += ",";
        text += Corrig::windowText(windows[i]);
    }
    return text;
}

} // namespace Tamsk
