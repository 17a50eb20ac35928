/*
 * Generates a tile folder in memory as a map from file name to bytes, and can write that map to
 * disk. tileFolderFiles builds the ini text and the frame pictures in one loop, cutting each frame
 * from the same continuous pattern so that neighbours join up. writeTileFolder takes that map,
 * adds a file if it is absent and passes each entry to writeFile.
 */
#include "testing/TileFolderWriter.h"

#include "testing/PictureWriter.h"
#include "testing/TempEnv.h"

#include <system_error>

namespace fixture {

std::map<std::string, std::string> tileFolderFiles(const TileFolderPlan& layout)
{
    // Stage positions fall as columns and rows grow: x = ref - column x step, y likewise.
    constexpr int kRef = 10000, kStepX = 1000, kStepY = 800;
    std::map<std::string, std::string> files;
    std::string ini = "[Header]\r\nlXStageRef=" + std::to_string(kRef) + "\r\nlYStageRef=" + std::to_string(kRef) +
                      "\r\nlXStepSize=" + std::to_string(kStepX) + "\r\nlYStepSize=" + std::to_string(kStepY) +
                      "\r\niImageWidth=" + std::to_string(layout.frameWidth) +
                      "\r\niImageHeight=" + std::to_string(layout.frameHeight) + "\r\ntOndrelTitle=" + layout.title +
                      "\r\niSlideImageQuality=" + std::to_string(layout.quality) + "\r\nbHasMacro=1\r\nbHasLabel=1\r\n";
    // Copied before frame sections are appended, so both ini texts start with the same header.
    const std::string header = ini;
    std::string full = header;
    const int frames = layout.across * layout.down;
    for (int n = 0; n < frames; ++n) {
        // With across = 2, frame 3 is column 1, row 1: stage x = 9000, y = 9200, and its pixels
        // start at (752, 480) for the default frame size.
        const int column = n % layout.across, row = n / layout.across;
        ini += "[Ss" + std::to_string(n) + "]\r\nx=" + std::to_string(kRef - column * kStepX) +
               "\r\ny=" + std::to_string(kRef - row * kStepY) + "\r\n";
        // The frame's section is already in the ini, so the gap is a listed frame without a
        // picture. Its "Da" counterpart is left out entirely.
        if (layout.missingLast && n == frames - 1)
            continue;
        const int x0 = column * layout.frameWidth, y0 = row * layout.frameHeight;
        const Image frame = Image::generate(layout.frameWidth, layout.frameHeight,
                                            [&](int x, int y) { return patternAt(x0 + x, y0 + y); });
        files["Ss" + std::to_string(n) + ".jpg"] = encodeJpeg(frame, layout.quality);
        if (layout.fullScan) {
            // One step further than the "Ss" frame: frame 3 lands at x = 8000, y = 8400, with
            // identical picture bytes.
            full += "[Da" + std::to_string(n) + "]\r\nx=" + std::to_string(kRef - (column + 1) * kStepX) +
                    "\r\ny=" + std::to_string(kRef - (row + 1) * kStepY) + "\r\n";
            files["Da" + std::to_string(n) + ".jpg"] = files["Ss" + std::to_string(n) + ".jpg"];
        }
    }
    files["SlideScan.ini"] = ini;
    if (layout.fullScan)
        files["FinalScan.ini"] = full;
    if (layout.withPictures) {
        // 47 x 30 is a default 752 x 480 frame divided by 16, matching the sampling step of 16; a
        // 2 x 2 grid gives 94 x 60.
        files["SlideThumb.jpg"] = encodeJpeg(Image::generate(layout.across * 47, layout.down * 30, [](int x, int y) {
            return patternAt(x * 16, y * 16);
        }));
        files["SlideMacro.jpg"] = encodeJpeg(Image::generate(120, 60, macroPixel));
        files["SlideLabel.jpg"] = encodeJpeg(Image::generate(80, 40, labelPixel));
    }
    return files;
}

bool writeTileFolder(const std::filesystem::path& folder, const TileFolderPlan& layout, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A local copy that can be extended; emplace leaves an existing "FinalScan.ini" from a full
    // scan untouched.
    auto files = tileFolderFiles(layout);
    // A scan folder always holds "FinalScan.ini"; an overview scan's only names the header.
    files.emplace("FinalScan.ini", "[Scan]\r\nbDone=1\r\n");
    // Stops at the first failure; files written before it stay on disk.
    for (const auto& [name, bytes] : files) {
        if (!writeFile(folder / name, bytes)) {
            if (error)
                *error = "cannot write " + (folder / name).string();
            return false;
        }
    }
    return true;
}

} // namespace fixture
