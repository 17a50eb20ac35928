#include "viewport/control/AnnotationsSaveAdapter.h"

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
    const annotations::CAnnotations::Info* state = root_->GetSavedState();
    // Without a saved state there is nothing to differ from.
    return !state || root_->MatchesSavedState(*state, skipTracks) != 0;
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
