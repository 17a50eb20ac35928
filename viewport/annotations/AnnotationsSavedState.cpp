// The root's side of the incremental save to the data server: the snapshot of the tree as last
// loaded or saved, the `DeletedAnnotations` and changed-only `Annotations` elements written
// against it, the merge of the ids in the server's reply, and the test for changes.
#include "viewport/annotations/Annotations.h"

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"

namespace annotations {

namespace {

// Track layers (`atTrack`) can be left out of the save.
bool isTrackType(const QString& type)
{
    return type == QLatin1String("7");
}

} // namespace

bool CAnnotations::MakeInfo(Info& info) const
{
    info.micronsPerPixel = MicronsPerPixel();
    for (const com::Ptr<CAnnotation>& layer : layers_) {
        if (!layer)
            continue;
        CAnnotation::Info record;
        layer->MakeInfo(record);
        info.layers.push_back(std::move(record));
    }
    links_->MakeInfo(info.links);
    return true;
}

bool CAnnotations::TakeSavedState()
{
    // Built aside first, so the old state stays whole until the new one is complete.
    auto state = std::make_unique<Info>();
    MakeInfo(*state);
    savedState_ = std::move(state);
    return true;
}

bool CAnnotations::WriteDeletedXML(const Info* state, std::string& out, bool skipTracks) const
{
    if (!state)
        return true;
    std::string text;
    for (const CAnnotation::Info& record : state->layers) {
        if (skipTracks && isTrackType(record.Type))
            continue;
        const CAnnotation* current = nullptr;
        for (const com::Ptr<CAnnotation>& layer : layers_) {
            if (layer && layer->AnnotationId() == record.AnnotationId) {
                current = layer.get();
                break;
            }
        }
        if (current) {
            current->WriteDeletedXML(record, text);
        } else {
            text += "<Annotation Id=\"";
            xml::appendInt(text, record.AnnotationId);
            text += "\" />";
        }
    }
    if (text.empty())
        return true;
    out += "<DeletedAnnotations>";
    out += text;
    out += "</DeletedAnnotations>";
    return true;
}

bool CAnnotations::WriteChangedXML(const Info* state, std::string& out, bool skipTracks) const
{
    // Links travel whole: every link whenever there are any.
    std::string body;
    links_->writeXml(body);
    for (const com::Ptr<CAnnotation>& layer : layers_) {
        if (!layer || (skipTracks && isTrackType(layer->Type())))
            continue;
        if (layer->AnnotationId() < 0) {
            layer->writeXml(body);
            continue;
        }
        if (!state)
            continue;
        for (const CAnnotation::Info& record : state->layers) {
            if (record.AnnotationId == layer->AnnotationId()) {
                layer->WriteChangedXML(record, body);
                break;
            }
        }
    }
    if (body.empty())
        return true;
    out += "<Annotations>";
    out += body;
    out += "</Annotations>";
    return true;
}

bool CAnnotations::ApplySavedXML(const cXmlDomNode& node)
{
    const cXmlDomNode linkNode = node.getChildNode("AnnotationLinks");
    if (!linkNode.isEmpty())
        links_->ApplySavedXML(linkNode);

    int32_t position = 0;
    for (cXmlDomNode child = node.getChildNode("Annotation", &position); !child.isEmpty();
         child = node.getChildNode("Annotation", &position)) {
        const char* idText = child.getAttribute("Id");
        if (!idText || layers_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        CAnnotation* match = nullptr;
        CAnnotation* unnumbered = nullptr;
        for (const com::Ptr<CAnnotation>& layer : layers_) {
            if (!layer)
                continue;
            if (layer->AnnotationId() == id) {
                match = layer.get();
                break;
            }
            if (!unnumbered && layer->AnnotationId() < 0)
                unnumbered = layer.get();
        }
        if (!match && unnumbered) {
            unnumbered->setAnnotationId(id);
            match = unnumbered;
        }
        if (match)
            match->ApplySavedXML(child);
    }
    return true;
}

int32_t CAnnotations::MatchesSavedState(const Info& state, bool skipTracks) const
{
    if (!links_->MatchesInfo(state.links))
        return 0;
    std::vector<const CAnnotation*> current;
    current.reserve(layers_.size());
    for (const com::Ptr<CAnnotation>& layer : layers_)
        if (layer)
            current.push_back(layer.get());
    // Track layers count on both sides here, whatever skipTracks says.
    if (state.layers.size() < current.size())
        return 0;
    if (state.layers.empty())
        return 1;

    // Paired by position, not by id.
    size_t cursor = 0;
    for (const CAnnotation::Info& record : state.layers) {
        if (skipTracks && isTrackType(record.Type))
            continue;
        while (cursor < current.size() && skipTracks && isTrackType(current[cursor]->Type()))
            ++cursor;
        if (cursor >= current.size())
            return 0;
        if (!current[cursor]->MatchesInfo(record))
            return 0;
        ++cursor;
    }
    // A layer left over once every state is paired came after the state was taken (the
    // counts can agree when a track state was passed over): that is a change as well.
    for (; cursor < current.size(); ++cursor)
        if (!(skipTracks && isTrackType(current[cursor]->Type())))
            return 0;
    return 1;
}

} // namespace annotations
