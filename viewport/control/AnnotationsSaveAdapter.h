#pragma once
// The control's annotation tree as the model of its piecewise save: answers the save's
// questions from the root's saved state.
#include "platform/com/Unknown.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/control/AnnotationSaveModel.h"

class AnnotationsSaveAdapter final : public AnnotationSaveModel {
public:
    // Keeps a counted reference, so the root outlives the control's own release of it for as
    // long as the control holds this model.
    explicit AnnotationsSaveAdapter(annotations::CAnnotations* root);
    ~AnnotationsSaveAdapter() override;

    bool HasSavedState() const override;
    bool MatchesSavedState(bool skipTracks) const override;
    void WriteDeletedXML(std::string& out, bool skipTracks) const override;
    void WriteChangedXML(std::string& out, bool skipTracks) const override;
    bool ApplySavedXML(const cXmlDomNode& annotations) override;
    void TakeSavedState() override;

private:
    com::Ptr<annotations::CAnnotations> root_;
};
