// Tile folders: the INI text of "FinalScan.ini" (up to the first zero byte) and of
// "SlideScan.ini" (after it), turned into the folder's record directly and opened as a folder
// of frames whose files are not there.
#include "FuzzSupport.h"

#include "base/cXmlNode.h"
#include "file/PtmFolder.h"

#include <cstring>

namespace {

void buildRecord(const std::string& text, const char* name)
{
    cXmlNode tree;
    if (!tree.parseIni(text.c_str()))
        return;
    tree.setName(name);
    cClientContext context;
    cRemoteConnection connection;
    connection.path = (fuzzing::workFolder() / "tiles").c_str();
    cImageFileLocal file(&connection);
    if (ptmInfoFromIni(file, context, tree))
        file.parseInfo(context, file.info);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string finalScan = input.substr(0, zero);
    const std::string slideScan = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    buildRecord(finalScan, "FinalScan.ini");
    buildRecord(slideScan.c_str(), "SlideScan.ini");

    const auto folder = fuzzing::workFolder() / "tiles";
    std::filesystem::create_directories(folder);
    std::error_code ignored;
    std::filesystem::remove(folder / "SlideScan.ini", ignored);
    fuzzing::writeBytes(folder / "FinalScan.ini", data, finalScan.size());
    if (zero != std::string::npos)
        fuzzing::writeBytes(folder / "SlideScan.ini", data + zero + 1, size - zero - 1);
    fuzzing::openAndRead(folder);
    return 0;
}
