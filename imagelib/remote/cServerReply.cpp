#include "remote/cServerReply.h"

#include "platform/Numbers.h"

namespace {

// Replies are read as terminated texts.
std::string_view terminated(std::string_view reply)
{
    return reply.substr(0, reply.find('\0'));
}

std::string_view cutAtLineEnd(std::string_view text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

bool hasDigits(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

} // namespace

cServerReply::cServerReply(std::string_view text) : text_(terminated(text)) {}

bool cServerReply::nextField(std::string_view& field)
{
    if (ended_)
        return false;
    const size_t bar = text_.find('|', position_);
    if (bar == std::string_view::npos) {
        field = text_.substr(position_);
        position_ = text_.size();
        ended_ = true;
    } else {
        field = text_.substr(position_, bar - position_);
        position_ = bar + 1;
    }
    return true;
}

bool cServerReply::nextText(std::string& field)
{
    std::string_view view;
    if (!nextField(view))
        return false;
    field.assign(view);
    return true;
}

bool cServerReply::nextInt(int& value)
{
    std::string_view view;
    if (!nextField(view))
        return false;
    value = platform::cAtoi(view);
    return true;
}

bool cServerReply::nextFloat(double& value)
{
    std::string_view view;
    if (!nextField(view))
        return false;
    value = platform::cAtof(view);
    return true;
}

std::string_view cServerReply::rest() const
{
    return ended_ ? std::string_view() : text_.substr(position_);
}

bool parseFileInfo(std::string_view reply, cFileInfoReply& out)
{
    cServerReply fields(reply);
    std::string codec;
    if (!fields.nextText(out.fileSize) || !fields.nextText(out.compressionType) ||
        !fields.nextText(out.compressionQuality) || !fields.nextText(codec))
        return false;
    out.compressionCodec.assign(cutAtLineEnd(codec));
    return true;
}

bool parseImageInfo(std::string_view reply, bool withDepth, cImageInfoReply& out)
{
    cServerReply fields(reply);
    if (!fields.nextText(out.width) || !fields.nextText(out.height))
        return false;
    if (withDepth && !fields.nextText(out.depth))
        return false;
    if (!withDepth)
        out.depth = "1";
    if (!fields.nextText(out.tileWidth) || !fields.nextText(out.tileHeight))
        return false;
    out.title.clear();
    out.description.clear();
    std::string_view title;
    if (fields.nextField(title))
        out.title.assign(title);
    out.description.assign(cutAtLineEnd(fields.rest()));
    if (fields.atEnd())
        out.title.assign(cutAtLineEnd(title));
    return true;
}

bool parseLayerInfo(std::string_view reply, cLayerInfoReply& out)
{
    cServerReply fields(reply);
    int count = 0;
    out.layers.clear();
    if (!fields.nextInt(count) || count < 1 || count > kMaxServerLayers)
        return false;
    for (int i = 0; i < count; ++i) {
        cLayerInfoReply::Layer layer;
        std::string_view zOffset, depth;
        if (!fields.nextField(zOffset) || !fields.nextField(depth))
            return false;
        layer.zOffset.assign(zOffset);
        layer.depth.assign(cutAtLineEnd(depth));
        out.layers.push_back(std::move(layer));
    }
    return true;
}

bool parseLevelInfo(std::string_view reply, int layer, cLevelInfoReply& out)
{
    cServerReply fields(reply);
    int count = 0;
    out.levels.clear();
    if (!fields.nextInt(count) || count < 1 || count > kMaxServerLevels)
        return false;
    for (int i = 0; i < count; ++i) {
        cLevelInfoReply::Level level;
        std::string_view zoom;
        if (!fields.nextText(level.width) || !fields.nextText(level.height) || !fields.nextField(zoom))
            return false;
        level.zoom = platform::cAtof(zoom);
        if (layer == 0 && i >= 2) {
            if (level.zoom == 1.01)
                level.kind = cLevelInfoReply::kMacro;
            else if (level.zoom == 1.0)
                level.kind = cLevelInfoReply::kLabel;
        }
        out.levels.push_back(std::move(level));
    }
    return true;
}

int parseJobNumber(std::string_view reply)
{
    reply = terminated(reply);
    const size_t open = reply.find('(');
    if (open == std::string_view::npos)
        return 0;
    return platform::cAtoi(reply.substr(open + 1));
}

bool parseAlgorithmStatus(std::string_view reply, cAlgorithmStatusReply& out)
{
    cServerReply fields(reply);
    std::string_view status, progress;
    if (!fields.nextField(status) || !hasDigits(status) || !fields.nextField(progress) || !hasDigits(progress))
        return false;
    out.status = static_cast<int16_t>(platform::cAtoi(status));
    out.progress = static_cast<int16_t>(platform::cAtoi(progress));
    int outputLayer = 0;
    out.outputLayer = fields.nextInt(outputLayer) ? outputLayer : 0;
    return true;
}

std::string parseFolderTitle(std::string_view reply)
{
    reply = terminated(reply);
    size_t at = 0;
    for (int bars = 0; bars < 4; ++bars) {
        const size_t bar = reply.find('|', at);
        if (bar == std::string_view::npos)
            return std::string();
        at = bar + 1;
    }
    return std::string(reply.substr(at, reply.find('\r', at) - at));
}

bool parseDecimalReply(std::string_view reply, int& value)
{
    reply = terminated(reply);
    if (!hasDigits(reply))
        return false;
    value = platform::cAtoi(reply);
    return true;
}
