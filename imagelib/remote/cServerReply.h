#pragma once
// Reading the image server's replies: "|"-separated fields read from the left, and the records
// of the information commands, the algorithm commands and the folder information.
//
// Each parser returns false for a reply that lacks fields it needs or that announces counts
// the model cannot hold; what it filled before is then not to be used.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a "|"-separated reply field by field: a field ends at the next "|" or at the end.
// It reads the caller's text in place, which must outlive the reader.
class cServerReply {
public:
    explicit cServerReply(std::string_view text);

    bool atEnd() const { return ended_; }
    // The next field; false when none is left.
    bool nextField(std::string_view& field);
    bool nextText(std::string& field);
    // Numbers read the way the C library's atoi and atof read them ("12 px" gives 12).
    bool nextInt(int& value);
    bool nextFloat(double& value);
    // Everything not yet read, "|" included; empty when none is left.
    std::string_view rest() const;

private:
    std::string_view text_;
    size_t position_ = 0;
    bool ended_ = false;
};

// Limits on announced counts, those of the image file model.
constexpr int kMaxServerLayers = 100;
constexpr int kMaxServerLevels = 1000;

// "FINFO": file size | compression type | compression quality | compression codec.
struct cFileInfoReply {
    std::string fileSize;
    std::string compressionType;
    std::string compressionQuality;
    std::string compressionCodec;
};
bool parseFileInfo(std::string_view reply, cFileInfoReply& out);

// "INFO" and "INFO3": width | height | [depth |] tile width | tile height | title | description.
struct cImageInfoReply {
    std::string width;
    std::string height;
    std::string depth = "1"; // only "INFO3" carries it
    std::string tileWidth;
    std::string tileHeight;
    std::string title;
    std::string description;
};
bool parseImageInfo(std::string_view reply, bool withDepth, cImageInfoReply& out);

// "LINFO": layer count, then per layer | z offset | depth.
struct cLayerInfoReply {
    struct Layer {
        std::string zOffset;
        std::string depth;
    };
    std::vector<Layer> layers;
};
bool parseLayerInfo(std::string_view reply, cLayerInfoReply& out);

// "PINFO": level count, then per level | width | height | zoom. In layer 0 of older servers,
// from the third level on, zoom exactly 1.01 marks the macro picture and exactly 1.0 the label.
struct cLevelInfoReply {
    enum Kind { kLevel, kMacro, kLabel };
    struct Level {
        std::string width;
        std::string height;
        double zoom = 0;
        Kind kind = kLevel;
    };
    std::vector<Level> levels;
};
bool parseLevelInfo(std::string_view reply, int layer, cLevelInfoReply& out);

// "RUNALGORITHM": the decimal number after the first "("; 0 without one.
int parseJobNumber(std::string_view reply);

// "ALGORITHMSTATUS": status | progress | output layer.
struct cAlgorithmStatusReply {
    int16_t status = 0;
    int16_t progress = 0;
    int outputLayer = 0;
};
bool parseAlgorithmStatus(std::string_view reply, cAlgorithmStatusReply& out);

// Folder "INFO": the text after the fourth "|" up to the first CR (empty with fewer fields).
std::string parseFolderTitle(std::string_view reply);

// A decimal number reply ("GETID", "GETNEXTANNOTATIONID"); false when it holds no digits.
bool parseDecimalReply(std::string_view reply, int& value);
