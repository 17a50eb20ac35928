#include "viewport/control/AnnotationsSaveAdapter.h"

#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

AnnotationsSaveAdapter::AnnotationsSaveAdapter(annotations::CAnnotations* root) : root_(root) {}

AnnotationsSaveAdapter::~AnnotationsSaveAdapter() = default;

bool AnnotationsSaveAdapter::HasSavedState() const
{
    return root_ && root_->GetSavedState() != nullptr;
}

bool AnnotationsSaveAdapter::MatchesSavedState(bool skipTracks) const
{
    if (!root_)
        return true;
    if (const annotations::CAnnotations::Info* state = root_->GetSavedState())
        return root_->MatchesSavedState(*state, skipTracks) != 0;
    // Nothing was loaded or saved yet (a slide without stored annotations): the state to
    // differ from is the empty document, so any layer is a change (tracks aside when skipped).
    for (int32_t i = 1; i <= root_->Count(); ++i) {
        const auto layer = root_->Item(i);
        if (layer.succeeded() && layer.value && !(skipTracks && layer.value->Type() == QLatin1String("7")))
            return false;
    }
    return true;
}

void AnnotationsSaveAdapter::WriteDeletedXML(std::string& out, bool skipTracks) const
{
    if (root_)
        root_->WriteDeletedXML(root_->GetSavedState(), out, skipTracks);
}

void AnnotationsSaveAdapter::WriteChangedXML(std::string& out, bool skipTracks) const
{
    if (root_)
        root_->WriteChangedXML(root_->GetSavedState(), out, skipTracks);
}

bool AnnotationsSaveAdapter::ApplySavedXML(const cXmlDomNode& annotations)
{
    return !root_ || root_->ApplySavedXML(annotations);
}

void AnnotationsSaveAdapter::TakeSavedState()
{
    if (root_)
        root_->TakeSavedState();
}
