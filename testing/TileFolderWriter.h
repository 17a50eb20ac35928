#pragma once
// Ptm tile folders as a scanner writes them: "SlideScan.ini" describing an overview scan of
// frames on a grid of stage positions, one JPEG per frame ("Ss<n>.jpg"), and optional
// thumbnail, macro and label pictures. The same files can be written to disk or served by the
// fake image server as a web-slide folder.
#include <filesystem>
#include <map>
#include <string>

#include "testing/Pattern.h"

namespace fixture {

struct TileFolderPlan {
    int across = 2;      // frames across and down
    int down = 2;
    int frameWidth = 752; // the scanner's frame size
    int frameHeight = 480;
    int quality = 90;
    std::string title = "Tile folder";
    bool missingLast = false; // leave the last frame's file out (a scan with a gap)
    bool withPictures = true; // "SlideThumb.jpg", "SlideMacro.jpg", "SlideLabel.jpg"
    // Also a full scan in "FinalScan.ini" ("Da" frames, the same frames one step right of and
    // below the overview's), so the base level lies inside the scanned area with an offset.
    bool fullScan = false;
};

// The folder's files by name. Frame n covers the slide pattern at (column x frameWidth, row x
// frameHeight), frames numbered row by row from 0.
std::map<std::string, std::string> tileFolderFiles(const TileFolderPlan& layout);
bool writeTileFolder(const std::filesystem::path& folder, const TileFolderPlan& layout, std::string* error = nullptr);

} // namespace fixture
