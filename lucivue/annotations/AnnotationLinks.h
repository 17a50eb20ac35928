#pragma once
// Annotation links as the viewer keeps them: every link between two ends (a whole image, or one
// region of a layer) is a pair of mirrored records, one in the link list of each end's image,
// pointing at each other by LinkId / LinkToId. Creating, finding and deleting pairs, reaching
// the other image's list through its open window or through a hidden viewport of this window.
#include <cstdint>

#include <QString>

#include "platform/com/Unknown.h"

class CViewportCtrl;

namespace annotations {
class CAnnotation;
class CAnnotationLinks;
class CRegion;
} // namespace annotations

namespace pindral {
class CPindric;
}

namespace imagewindow {
class ImageWindow;
}

namespace mainframe {
class MainFrame;
}

namespace annotationwindows {

// One end of a link: (0, 0) the whole image, (layer, 0) a layer, (layer, region) a region.
struct LinkEnd {
    int32_t AnnotationId = 0;
    int32_t RegionId = 0;
};

// The 1-based position of the first record with that LinkId, or -1.
int32_t LinkIndexById(pindral::CPindric& control, int32_t linkId);
bool LinkExists(pindral::CPindric& control, int32_t sourceAnnotationId, int32_t sourceRegionId,
                int32_t targetAnnotationId, int32_t targetRegionId, const QString& targetFile);
// The text that names a server image: everything after the last "/@", empty when there is none
// or when it begins "/@@".
QString ServerImageKey(const QString& text);
// The number of records of the control's list that belong to that end (image end: all).
int32_t CountLinksTo(pindral::CPindric& control, int32_t annotationId, int32_t regionId);

// Gives a layer without an id the control's next id.
void AssignNextAnnotationId(pindral::CPindric& control, annotations::CAnnotation& layer);
// Moves the view to a region with vertices (its stored zoom when above 0, centred on its
// bounding box, recorded in the view history) and selects it.
void CentreOnRegion(pindral::CPindric& control, annotations::CRegion& region);
// The first region of the control with those ids, or none.
com::Ptr<annotations::CRegion> FindRegion(pindral::CPindric& control, int32_t annotationId, int32_t regionId);

class AnnotationLinkPairs {
public:
    explicit AnnotationLinkPairs(mainframe::MainFrame& frame) : frame_(frame) {}

    // Creates the pair S (in P, image text p) -> T (in Q, image text q); false when it existed.
    // A changed layer of either end is saved at once.
    bool CreateLinkPair(pindral::CPindric& source, LinkEnd S, const QString& sourceFile, pindral::CPindric& target,
                        LinkEnd T, const QString& targetFile);
    // Removes the record with that LinkId and its twin in the other end's list.
    void DeleteLinkPair(pindral::CPindric& control, int32_t linkId);
    // Removes pairs until no record of that end is left.
    void DeleteAllLinksOf(pindral::CPindric& control, int32_t annotationId, int32_t regionId);

    // The navigation control of the first open image window that shows that image.
    pindral::CPindric* FindOpenImageControl(const QString& imageText) const;
    imagewindow::ImageWindow* windowOf(const pindral::CPindric& control) const;
    CViewportCtrl* FindHiddenViewport(pindral::CPindric& control, const QString& imageText) const;
    // A new hidden viewport of the control's window with the image opened in it (and its stored
    // annotations read); kept by the window only when the image opened.
    CViewportCtrl* OpenHiddenViewport(pindral::CPindric& control, const QString& imageText);

private:
    com::Ptr<annotations::CAnnotationLinks> otherList(pindral::CPindric& control, const QString& targetFile);
    void saveChangedLayer(pindral::CPindric& control, int32_t annotationId);

    mainframe::MainFrame& frame_;
};

} // namespace annotationwindows
