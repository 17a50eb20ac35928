/*
 * Finds, creates and deletes links as pairs of records in 1-based link lists reached through a
 * control's annotations. The free functions work within one control: they search and count its
 * records, give out layer ids and bring a region into view. The pair class adds what spans two
 * images, finding the other end's list in the same control, an open window or a hidden viewport.
 * Creation fills both records and then saves changed layers; deletion removes the twin before the
 * record that leads to it.
 */
#include "annotations/AnnotationLinks.h"

#include <cmath>

#include "imagewindow/ImageWindow.h"
#include "mainframe/MainFrame.h"
#include "pindral/control/CPindric.h"
#include "shell/ShellUtils.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/AnnotationLink.h"
#include "viewport/annotations/AnnotationLinks.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Region.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace annotationwindows {

using annotations::CAnnotation;
using annotations::CAnnotationLink;
using annotations::CAnnotationLinks;
using annotations::CAnnotations;
using annotations::CRegion;

namespace {

com::Ptr<CAnnotationLinks> linksOf(pindral::CPindric& control)
{
    const com::Ptr<CAnnotations> anns = control.annotations();
    return anns ? anns->AnnotationLinks() : nullptr;
}

// Turns a failed lookup into null, so callers need a single test for a failed Item and an empty
// one.
com::Ptr<CAnnotationLink> linkAt(const CAnnotationLinks& links, int32_t index)
{
    const com::Result<com::Ptr<CAnnotationLink>> link = links.Item(index);
    return link.succeeded() ? link.value : nullptr;
}

} // namespace

int32_t LinkIndexById(pindral::CPindric& control, int32_t linkId)
{
    const com::Ptr<CAnnotationLinks> links = linksOf(control);
    for (int32_t i = 1; links && i <= links->Count(); ++i) {
        const com::Ptr<CAnnotationLink> link = linkAt(*links, i);
        if (link && link->LinkId() == linkId)
            return i;
    }
    return -1;
}

// LinkType is not compared. The twin of an earlier link T -> S already sits in the list of S's
// image with S as source and T as target, so the reverse link counts as existing too.
bool LinkExists(pindral::CPindric& control, int32_t sourceAnnotationId, int32_t sourceRegionId,
                int32_t targetAnnotationId, int32_t targetRegionId, const QString& targetFile)
{
    const com::Ptr<CAnnotationLinks> links = linksOf(control);
    for (int32_t i = 1; links && i <= links->Count(); ++i) {
        const com::Ptr<CAnnotationLink> l = linkAt(*links, i);
        if (l && l->SourceAnnotationId() == sourceAnnotationId && l->SourceRegionId() == sourceRegionId &&
            l->TargetAnnotationId() == targetAnnotationId && l->TargetRegionId() == targetRegionId &&
            l->TargetFilename() == targetFile)
            return true;
    }
    return false;
}

QString ServerImageKey(const QString& text)
{
    // Searching from the end picks the last marker: "a/@b/@c" gives "c", while "a/@@b" gives an
    // empty key, which FindOpenImageControl never accepts as a match.
    const qsizetype at = text.lastIndexOf(QStringLiteral("/@"));
    if (at < 0 || text.mid(at, 3) == QLatin1String("/@@"))
        return {};
    return text.mid(at + 2);
}

// Copies the type and source end of each record into a plain list; the counting rule itself lives
// in shell::CountLinksTo.
int32_t CountLinksTo(pindral::CPindric& control, int32_t annotationId, int32_t regionId)
{
    QList<shell::AnnotationLink> list;
    const com::Ptr<CAnnotationLinks> links = linksOf(control);
    for (int32_t i = 1; links && i <= links->Count(); ++i) {
        if (const com::Ptr<CAnnotationLink> l = linkAt(*links, i))
            list.append({l->LinkType(), l->SourceAnnotationId(), l->SourceRegionId()});
    }
    return shell::CountLinksTo(list, annotationId, regionId);
}

void AssignNextAnnotationId(pindral::CPindric& control, CAnnotation& layer)
{
    if (layer.AnnotationId() != 0)
        return;
    QList<int32_t> ids;
    if (const com::Ptr<CAnnotations> anns = control.annotations()) {
        for (int32_t i = 1; i <= anns->Count(); ++i) {
            const com::Result<com::Ptr<CAnnotation>> item = anns->Item(i);
            if (item.succeeded() && item.value)
                ids.push_back(item.value->AnnotationId());
        }
    }
    // The control's next id is passed together with the ids its layers already have; on failure
    // the layer keeps id 0.
    const com::Result<int32_t> id = shell::NextAnnotationId(control.GetNextAnnotationId(), ids);
    if (id.succeeded())
        layer.setAnnotationId(id.value);
}

com::Ptr<CRegion> FindRegion(pindral::CPindric& control, int32_t annotationId, int32_t regionId)
{
    const com::Ptr<CAnnotations> anns = control.annotations();
    for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
        const com::Ptr<CAnnotation> layer = anns->Item(i).value;
        // The search goes on after a layer with the right id but no such region, so layers that
        // share an id are all looked through.
        if (!layer || layer->AnnotationId() != annotationId)
            continue;
        if (const com::Ptr<annotations::CRegions> regions = layer->Regions()) {
            for (const com::Ptr<CRegion>& r : regions->regions()) {
                if (r && r->RegionId() == regionId)
                    return r;
            }
        }
    }
    return nullptr;
}

void CentreOnRegion(pindral::CPindric& control, CRegion& region)
{
    if (region.VertexCount() > 0) {
        // Hidden while it moves; a caller that hid it for longer shows it again itself.
        const bool wasVisible = control.isVisible();
        control.setVisible(false);
        if (region.Zoom() > 0)
            control.setZoom(region.Zoom());
        // nearbyint follows the current rounding mode, by default halves to the even number: edges
        // 10 and 15 give 12.5 and then 12.
        int32_t x = static_cast<int32_t>(std::nearbyint((region.Left() + region.Right()) / 2.0));
        int32_t y = static_cast<int32_t>(std::nearbyint((region.Top() + region.Bottom()) / 2.0));
        bool centred = true;
        bool history = true;
        control.SetViewEx(x, y, centred, history);
        control.setVisible(wasVisible);
    }
    region.Select();
}

// ---- Pairs ----

imagewindow::ImageWindow* AnnotationLinkPairs::windowOf(const pindral::CPindric& control) const
{
    for (imagewindow::ImageWindow* w : frame_.loadedImageWindows()) {
        if (w->Pindric1 == &control)
            return w;
    }
    return nullptr;
}

pindral::CPindric* AnnotationLinkPairs::FindOpenImageControl(const QString& imageText) const
{
    for (imagewindow::ImageWindow* w : frame_.loadedImageWindows()) {
        if (!w->Pindric1)
            continue;
        // With an empty QuenmarName the whole path must match. Otherwise only the keys count, so
        // two texts that differ before the last "/@" can still name the same image; an empty key
        // matches nothing.
        if (w->Pindric1->QuenmarName().isEmpty()) {
            if (w->ImagePath == imageText)
                return w->Pindric1;
        } else {
            const QString key = ServerImageKey(w->ImagePath);
            if (!key.isEmpty() && key == ServerImageKey(imageText))
                return w->Pindric1;
        }
    }
    return nullptr;
}

// Looks only in the window that owns this control; a hidden viewport of the same image in another
// window is not found.
CViewportCtrl* AnnotationLinkPairs::FindHiddenViewport(pindral::CPindric& control, const QString& imageText) const
{
    imagewindow::ImageWindow* w = windowOf(control);
    if (!w)
        return nullptr;
    for (CViewportCtrl* v : w->colViewports) {
        if (v && v->ImagePath() == imageText)
            return v;
    }
    return nullptr;
}

CViewportCtrl* AnnotationLinkPairs::OpenHiddenViewport(pindral::CPindric& control, const QString& imageText)
{
    imagewindow::ImageWindow* w = windowOf(control);
    if (!w)
        return nullptr;
    // A child of the window, hidden; it goes with the window.
    auto* viewport = new CViewportCtrl(w);
    viewport->hide();
    viewport->setPrefetch(false);
    viewport->setProgressiveRendering(false);
    // When Open fails the viewport is still returned but not listed, so FindHiddenViewport will
    // not find it later.
    if (viewport->Open(imageText)) {
        if (const com::Ptr<CAnnotations> anns = viewport->Annotations()) {
            anns->setXML(viewport->GetAnnotationXML());
            anns->setDirty(0);
        }
        w->colViewports.push_back(viewport);
    }
    return viewport;
}

// An empty file name means both ends lie in the same image, which is how CreateLinkPair leaves it.
// An open window is preferred to a hidden viewport, so the change reaches the annotations on
// display; opening a new hidden viewport is the last resort.
com::Ptr<CAnnotationLinks> AnnotationLinkPairs::otherList(pindral::CPindric& control, const QString& targetFile)
{
    if (targetFile.isEmpty())
        return linksOf(control);
    if (pindral::CPindric* open = FindOpenImageControl(targetFile))
        return linksOf(*open);
    CViewportCtrl* hidden = FindHiddenViewport(control, targetFile);
    if (!hidden)
        hidden = OpenHiddenViewport(control, targetFile);
    if (!hidden)
        return nullptr;
    const com::Ptr<CAnnotations> anns = hidden->Annotations();
    return anns ? anns->AnnotationLinks() : nullptr;
}

void AnnotationLinkPairs::saveChangedLayer(pindral::CPindric& control, int32_t annotationId)
{
    const com::Ptr<CAnnotations> anns = control.annotations();
    for (int32_t i = 1; anns && i <= anns->Count(); ++i) {
        const com::Ptr<CAnnotation> layer = anns->Item(i).value;
        if (!layer || layer->AnnotationId() != annotationId)
            continue;
        if (layer->Dirty() != 0) {
            bool dontSaveTracks = frame_.options.DontSaveTracks;
            (void)control.PutNavAnnotationXML(dontSaveTracks);
        }
        return;
    }
}

bool AnnotationLinkPairs::CreateLinkPair(pindral::CPindric& P, LinkEnd S, const QString& p, pindral::CPindric& Q,
                                         LinkEnd T, const QString& q)
{
    // Records within one image carry no file name, so the check must then look for an empty one;
    // with p "A" and q "B" it looks for "B".
    const QString f = p != q ? q : QString();
    if (LinkExists(P, S.AnnotationId, S.RegionId, T.AnnotationId, T.RegionId, f))
        return false;
    const com::Ptr<CAnnotationLinks> pLinks = linksOf(P);
    const com::Ptr<CAnnotationLinks> qLinks = linksOf(Q);
    if (!pLinks || !qLinks)
        return false;
    // Both records must exist before either is filled in, since each stores the other's LinkId.
    const com::Ptr<CAnnotationLink> a = pLinks->AddNew().value;
    const com::Ptr<CAnnotationLink> b = a ? qLinks->AddNew().value : nullptr;
    if (!a || !b)
        return false;
    a->setLinkType(QStringLiteral("source"));
    a->setSourceAnnotationId(S.AnnotationId);
    a->setSourceRegionId(S.RegionId);
    a->setTargetAnnotationId(T.AnnotationId);
    a->setTargetRegionId(T.RegionId);
    a->setLinkToId(b->LinkId());
    // The mirror of a: for S (4, 2) and T (7, 0), a runs from (4, 2) to (7, 0) and b from (7, 0)
    // to (4, 2). A record's source is thus the end in its own list's image, which the search by
    // source in DeleteAllLinksOf relies on.
    b->setLinkType(QStringLiteral("target"));
    b->setSourceAnnotationId(T.AnnotationId);
    b->setSourceRegionId(T.RegionId);
    b->setTargetAnnotationId(S.AnnotationId);
    b->setTargetRegionId(S.RegionId);
    b->setLinkToId(a->LinkId());
    if (p != q) {
        a->setTargetFilename(q);
        b->setTargetFilename(p);
    }
    saveChangedLayer(P, S.AnnotationId);
    saveChangedLayer(Q, T.AnnotationId);
    return true;
}

void AnnotationLinkPairs::DeleteLinkPair(pindral::CPindric& control, int32_t linkId)
{
    const com::Ptr<CAnnotationLinks> own = linksOf(control);
    const int32_t index = LinkIndexById(control, linkId);
    if (!own || index < 1)
        return;
    const com::Ptr<CAnnotationLink> r = linkAt(*own, index);
    if (!r)
        return;
    // Both ids are read before anything is removed, and the twin goes first because r's target
    // file leads to its list. If that list cannot be reached, only the control's own record is
    // removed.
    const int32_t twin = r->LinkToId();
    const int32_t id = r->LinkId();
    if (const com::Ptr<CAnnotationLinks> other = otherList(control, r->TargetFilename()))
        other->FindAndRemove(twin);
    own->FindAndRemove(id);
}

void AnnotationLinkPairs::DeleteAllLinksOf(pindral::CPindric& control, int32_t annotationId, int32_t regionId)
{
    while (CountLinksTo(control, annotationId, regionId) > 0) {
        // The list is fetched and searched afresh each round, because a deletion shifts positions
        // and, for a link within one image, can take two records out of the same list.
        const com::Ptr<CAnnotationLinks> links = linksOf(control);
        if (!links)
            return;
        com::Ptr<CAnnotationLink> next;
        // For the whole image any record qualifies, so the first one is taken each time.
        if (annotationId == 0 && regionId <= 0) {
            next = linkAt(*links, 1);
        } else {
            for (int32_t i = 1; i <= links->Count() && !next; ++i) {
                const com::Ptr<CAnnotationLink> l = linkAt(*links, i);
                if (l && l->SourceAnnotationId() == annotationId && l->SourceRegionId() == regionId)
                    next = l;
            }
        }
        if (!next)
            return;
        // For example, a list of 5 that still holds 5 after the call ends the loop, while 4 or 3
        // lets it go on.
        const int32_t before = links->Count();
        DeleteLinkPair(control, next->LinkId());
        // A record that could not be removed would otherwise be taken again forever.
        if (links->Count() >= before)
            return;
    }
}

} // namespace annotationwindows
