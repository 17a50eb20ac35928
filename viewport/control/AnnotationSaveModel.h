#pragma once
// What the control needs of its annotation model to save only what changed since the last
// load or save: the saved state (a snapshot of the annotations and their links), the changed
// and deleted annotations written against it, and the merge of the ids the data server gave.
// The control's annotations object answers these through an implementation of this interface
// that the host or the annotation model installs (CViewportCtrl::setAnnotationSaveModel).
#include <string>

class cXmlDomNode;

class AnnotationSaveModel {
public:
    virtual ~AnnotationSaveModel() = default;

    // True while a saved state exists.
    virtual bool HasSavedState() const = 0;
    // Whether the annotations still equal the saved state; with skipTracks, track annotations
    // are passed over.
    virtual bool MatchesSavedState(bool skipTracks) const = 0;
    // Append the "<DeletedAnnotations>" element and the "<Annotations>" element of the changes
    // (or nothing) to `out`.
    virtual void WriteDeletedXML(std::string& out, bool skipTracks) const = 0;
    virtual void WriteChangedXML(std::string& out, bool skipTracks) const = 0;
    // Takes the `Annotations` element of the data server's reply into the model.
    virtual bool ApplySavedXML(const cXmlDomNode& annotations) = 0;
    // Replaces the saved state by a snapshot of the annotations as they are now.
    virtual void TakeSavedState() = 0;
};
