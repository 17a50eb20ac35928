// The annotations of the open image as a whole document through the main image client, and
// the piecewise save of what changed since the last load or save with one data-server call,
// "PutAnnotations3". Which way is taken depends on the data server's version.
#include "viewport/control/CViewportCtrl.h"

#include <optional>
#include <string>

#include "base/cXmlDomNode.h"
#include "imagelib/client/cKov.h"
#include "platform/Numbers.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/AnnotationSaveModel.h"

namespace {

// Data server versions (major * 1000000 + minor * 1000 + revision).
constexpr int32_t kSecondAnnotationForm = 10002001;
constexpr int32_t kLocalAnnotationIds = 10002000;
constexpr int32_t kPiecewiseSave = 11001000;

// An annotation with an id the server has not given yet.
constexpr const char* kNewAnnotationMark = "Id=\"-";

// Checks a PutAnnotations3 reply; the `Annotations` element to apply (empty when the reply has
// none) when the save succeeded.
std::optional<cXmlDomNode> savedAnnotations(const std::string& reply)
{
    const cXmlDomNode top = cXmlDomNode::parseString(reply.c_str());
    if (top.isEmpty())
        return std::nullopt;
    const cXmlDomNode result = top.getChildNode("PutAnnotations3Result");
    const cXmlDomNode status = result.getChildNode("ASResult");
    // A result without a number says nothing of success.
    const char* value = status.isEmpty() ? nullptr : status.getText(0);
    if (!value || platform::cAtoi(value) < 0)
        return std::nullopt;
    const cXmlDomNode node = top.getChildNode("AnnotationsNode");
    if (node.isEmpty())
        return std::nullopt;
    return node.getChildNode("Annotations");
}

} // namespace

void CViewportCtrl::setAnnotationSaveModel(std::shared_ptr<AnnotationSaveModel> model)
{
    saveModel_ = std::move(model);
}

QString CViewportCtrl::GetAnnotationXML()
{
    const std::optional<std::string> document = dataServerVersion_ < kSecondAnnotationForm
                                                    ? mainClient_->GetAnnotations()
                                                    : mainClient_->GetAnnotations2();
    return document ? QString::fromStdString(*document) : QString();
}

bool CViewportCtrl::PutAnnotationXML(const QString& annotationXML)
{
    const std::string document = annotationXML.toStdString();
    if (!mainClient_->PutAnnotations(document.c_str()))
        return false;
    // New annotations were numbered by the server: take its numbers into the model.
    if (dataServerVersion_ > kLocalAnnotationIds && document.find(kNewAnnotationMark) != std::string::npos &&
        annotations_)
        annotations_->setXML(GetAnnotationXML());
    return true;
}

bool CViewportCtrl::IsAnnotationsChanged(int32_t bIgnoreTracks) const
{
    if (!saveModel_)
        return false;
    return !saveModel_->MatchesSavedState(bIgnoreTracks != 0);
}

bool CViewportCtrl::SaveAnnotations(int32_t bIgnoreTracks)
{
    if (dataServerVersion_ < kPiecewiseSave)
        return false;
    if (!saveModel_) {
        LogPrintf("SaveAnnotations: the annotations cannot be saved piecewise");
        return false;
    }
    const bool skipTracks = bIgnoreTracks != 0;
    std::string deleted;
    std::string changed;
    saveModel_->WriteDeletedXML(deleted, skipTracks);
    saveModel_->WriteChangedXML(changed, skipTracks);

    std::string request;
    int imageId = 0;
    if (mainClient_->GetId(imageId))
        request = platform::cFormat("<ImageId>%d</ImageId>", imageId);
    request += "<AnnotationsNode>";
    request += changed;
    request += deleted;
    request += "</AnnotationsNode>";

    {
        std::lock_guard guard(errorLock_);
        errorCode_ = 0;
    }
    const std::string reply = mainClient_->DoDBCall("PutAnnotations3", request.c_str()).value_or(std::string());
    const std::optional<cXmlDomNode> saved = savedAnnotations(reply);
    if (!saved)
        return false;
    if (!saved->isEmpty() && !saveModel_->ApplySavedXML(*saved))
        return false;
    saveModel_->TakeSavedState();
    return true;
}
