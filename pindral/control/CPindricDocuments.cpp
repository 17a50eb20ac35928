// Annotation documents of the open slide and the command channels behind the main viewport:
// data service, server-side analysis, image quality, fused images.
#include <array>
#include <span>

#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

namespace {

// From this data-service version on the viewport saves only what changed.
constexpr int32_t kIncrementalSave = 11001000;
// `Type` of a viewing-track annotation.
constexpr double kTrackType = 7.0;
// `DoIQCmd` of the viewport's late-bound face.
constexpr com::DispId kDispIdDoIQCmd = 184;

// Booleans go to the viewport as 32-bit automation values.
int32_t automationBool(bool value)
{
    // Automation's True has all bits set, so true goes out as -1 and not as 1. A receiver that
    // compares with True or applies a bitwise Not depends on that form.
    return value ? -1 : 0;
}

// Command texts travel on one line: each CR, then each LF, becomes a blank.
void flattenLines(QString& text)
{
    // The two characters are replaced separately and in place, so the text keeps its length and a
    // CR LF pair leaves two blanks.
    text.replace(QChar(13), QChar(' '));
    text.replace(QChar(10), QChar(' '));
}

// Returned by the methods below when the viewport hands out a null collection, together with an
// empty or false value.
com::HResult noAnnotations()
{
    return com::fail(com::E_POINTER, QStringLiteral("The viewport has no annotations."), QStringLiteral("Pindric"));
}

} // namespace

// Decides for DoFuseCmd which commands stop at the main viewport. The comparison is exact and case
// sensitive: "GetGamma" stays there, while "getgamma" or a name not listed goes to the magnifier
// too.
bool CPindric::MainViewOnlyFuseMethod(const QString& method)
{
    static constexpr std::array<const char16_t*, 8> kMethods = {
        u"GetAdjustments", u"GetMembers", u"SetAdjustments", u"GetMeas",
        u"GetGamma",       u"MakeKZQ",    u"GetHisto",       u"SaveViewSet",
    };
    for (const char16_t* name : kMethods)
        if (method == QStringView(name))
            return true;
    return false;
}

// ---- Annotation documents ----

com::Result<QString> CPindric::GetAnnotationXML()
{
    // Besides returning the text, this loads it into the viewport's annotation collection, which
    // is why PutNavAnnotationXML can call it just to refresh the model. If the load fails, the
    // text is withheld and the caller gets only the error.
    const QString document = vpViewer().GetAnnotationXML();
    const com::Ptr<annotations::CAnnotations> model = vpViewer().Annotations();
    if (!model)
        return {noAnnotations(), QString()};
    const com::HResult hr = model->setXML(document);
    if (FAILED(hr))
        return {hr, QString()};
    return {com::S_OK, document};
}

// The viewport stores the document first and the collection takes it over only after that, so a
// refused save leaves the collection as it was. A refusal is reported as S_OK with false; a
// failing HRESULT means that the collection was absent or rejected the text.
com::Result<bool> CPindric::PutAnnotationXML(QString& annotationXML)
{
    const bool stored = vpViewer().PutAnnotationXML(annotationXML);
    if (stored) {
        const com::Ptr<annotations::CAnnotations> model = vpViewer().Annotations();
        if (!model)
            return {noAnnotations(), false};
        const com::HResult hr = model->setXML(annotationXML);
        if (FAILED(hr))
            return {hr, false};
    }
    return {com::S_OK, stored};
}

bool CPindric::AnnotationXMLchanged()
{
    // The 0 equals automationBool(false): this is the question NavAnnotationXMLChanged puts when
    // `dontsavetracks` is false, but without its test for an image.
    return vpViewer().IsAnnotationsChanged(0);
}

bool CPindric::NavAnnotationXMLChanged(bool& dontsavetracks)
{
    // Without an image nothing counts as changed, and the viewport is not asked.
    if (vpViewer().ImageWidth() <= 0)
        return false;
    return vpViewer().IsAnnotationsChanged(automationBool(dontsavetracks));
}

// Saves in one of two ways. From version 11001000 on, the viewport does the work and its answer is
// returned as it is. Below that, the document is put together here, sent whole, and the model is
// reloaded if a layer still lacks its number. As in PutAnnotationXML, S_OK with false means that
// the viewport did not store the document.
com::Result<bool> CPindric::PutNavAnnotationXML(bool& dontsavetracks)
{
    CViewportCtrl& viewer = vpViewer();
    if (viewer.DataServerVersion() >= kIncrementalSave)
        return {com::S_OK, viewer.SaveAnnotations(automationBool(dontsavetracks))};

    const com::Ptr<annotations::CAnnotations> model = viewer.Annotations();
    if (!model)
        return {noAnnotations(), false};

    // AnnotationXMLToSave: the whole document, or a detached copy without the viewing tracks
    // (the viewport's own collection keeps its tracks).
    QString document;
    if (!dontsavetracks) {
        document = model->XML();
    } else {
        const auto copy = com::make<annotations::CAnnotations>();
        com::HResult hr = copy->setXML(model->XML());
        if (FAILED(hr))
            return {hr, false};
        // Runs from the last position down because a removal moves the later items up. With tracks
        // at 2 and 3 of three layers, 3 goes first and then 2; counting upwards, the old 3 would
        // slip to position 2 and be passed over.
        for (int32_t i = copy->Count(); i >= 1; --i) {
            const auto item = copy->Item(i);
            if (item.failed())
                return {item.hr, false};
            if (item.value && vb::Val(item.value->Type()) == kTrackType) {
                hr = copy->Remove(i);
                if (FAILED(hr))
                    return {hr, false};
            }
        }
        // The selected layer may have been one of the removed tracks. The last remaining layer
        // then takes the selection, so that the document is not sent without one; a copy left with
        // no layers skips this step.
        if (copy->Count() >= 1 && !copy->SelectedAnnotation()) {
            const auto last = copy->Item(copy->Count());
            if (last.failed())
                return {last.hr, false};
            if (last.value) {
                hr = last.value->Select();
                if (FAILED(hr))
                    return {hr, false};
            }
        }
        document = copy->XML();
    }

    if (!viewer.PutAnnotationXML(document))
        return {com::S_OK, false};

    // A layer the server has not numbered yet: reload the whole model from the server once.
    for (int32_t i = 1; i <= model->Count(); ++i) {
        const auto item = model->Item(i);
        if (item.failed())
            return {item.hr, false};
        if (item.value && item.value->AnnotationId() < 0) {
            const com::Result<QString> reloaded = GetAnnotationXML();
            if (reloaded.failed())
                return {reloaded.hr, false};
            // The loop has to end here: GetAnnotationXML has just loaded new content into the
            // collection being walked, and that one reload covers the other unnumbered layers as
            // well.
            break;
        }
    }
    return {com::S_OK, true};
}

// ---- Server-side analysis ----

bool CPindric::RunAlgorithm(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId)
{
    return vpViewer().RunAlgorithm(macroName, inputLayer, automationBool(bGenerateMarkup), jobQueueId);
}

bool CPindric::RunAlgorithmXML(const QString& macroName, const QString& macroXML, int32_t inputLayer,
                               bool bGenerateMarkup, int32_t& jobQueueId)
{
    return vpViewer().RunAlgorithmXML(macroName, macroXML, inputLayer, automationBool(bGenerateMarkup), jobQueueId);
}

// The viewport takes the output layer before the job id, the reverse of the order here and in
// RunAlgorithm3. Both are int32_t, so the compiler would not notice a swap.
bool CPindric::RunAlgorithm2(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId,
                             int32_t& outputLayer)
{
    // The output layer is only handed on; the caller's variable is left alone.
    return vpViewer().RunAlgorithm2(macroName, inputLayer, automationBool(bGenerateMarkup), outputLayer, jobQueueId);
}

bool CPindric::RunAlgorithm3(const QString& macroName, int32_t inputLayer, bool bGenerateMarkup, int32_t& jobQueueId,
                             int32_t& outputLayer, bool PreProcess)
{
    return vpViewer().RunAlgorithm3(macroName, inputLayer, automationBool(bGenerateMarkup), outputLayer,
                                    automationBool(PreProcess), jobQueueId);
}

bool CPindric::GetAlgorithmStatus(int32_t jobQueueId, QString& status, int16_t& progress, int32_t& outputLayer)
{
    // The viewport reports the job status as a number; the caller gets its decimal text.
    int16_t code = 0;
    const bool answered = vpViewer().GetAlgorithmStatus(jobQueueId, code, progress, outputLayer);
    // Written whether or not the viewport answered; `status` reads "0" if the call left `code`
    // alone.
    status = QString::number(code);
    return answered;
}

// ---- Data and command channels ----

QString CPindric::GetAttribute(QString& Name)
{
    return vpViewer().GetAttribute(Name);
}

QString CPindric::GetMacroInfo(const QString& MacroId)
{
    return vpViewer().GetMacroInfo(MacroId);
}

QString CPindric::DoDBCall(const QString& method, QString& inputXML)
{
    // `inputXML` is the caller's own string, so the caller sees the flattened text afterwards.
    flattenLines(inputXML);
    return vpViewer().DoDBCall(method, inputXML);
}

QString CPindric::ResetMacroList()
{
    return vpViewer().ResetMacroList();
}

// Sends the same command to the main viewport and then to the magnifier. The reply comes from the
// main viewport; the magnifier's is checked for failure only. If the main viewport fails, the
// magnifier is not called.
com::Result<QString> CPindric::DoIQCmd(const QString& method, QString& inputXML)
{
    flattenLines(inputXML);
    // The image-quality engine is reached through the viewports' late-bound face.
    const auto send = [&](CViewportCtrl& viewport) {
        // Built anew for each viewport, so whatever one call does to its arguments cannot reach
        // the other call or the caller's strings.
        std::array<QVariant, 2> args{QVariant(method), QVariant(inputXML)};
        return com::invoke(viewport, kDispIdDoIQCmd, com::InvokeKind::Method, args);
    };
    const com::Result<QVariant> reply = send(vpViewer());
    if (reply.failed())
        return {reply.hr, QString()};
    const com::Result<QVariant> echo = send(vpMagnifier());
    if (echo.failed())
        return {echo.hr, QString()};
    return {com::S_OK, reply.value.toString()};
}

QString CPindric::DoFuseCmd(const QString& method, QString& inputXML)
{
    flattenLines(inputXML);
    const QString reply = vpViewer().DoFuseCmd(method, inputXML);
    // The magnifier gets the command after the main viewport, and its reply is dropped.
    if (!MainViewOnlyFuseMethod(method))
        vpMagnifier().DoFuseCmd(method, inputXML);
    return reply;
}

bool CPindric::IsFused() const
{
    return vpViewer().IsFused();
}

QString CPindric::DoDevCmd(const QString& method, QString& inputXML)
{
    flattenLines(inputXML);
    return vpViewer().DoDevCmd(method, inputXML);
}

// ---- Events of the main viewport raised again ----

void CPindric::vpViewer_AlgorithmStatus(const QString& macro, int inputLayer, short status, short progress,
                                        int outputLayer)
{
    emit AlgorithmStatus(macro, inputLayer, status, progress, outputLayer);
}

void CPindric::vpViewer_Authenticate(short)
{
    // The viewport's event carries a number that this control's own event has no argument for.
    emit Authenticate();
}

void CPindric::connectViewerServerEvents()
{
    CViewportCtrl* viewer = &vpViewer();
    // With UniqueConnection a repeated call adds no second connection. Otherwise each event of the
    // viewport would be raised here once per call.
    connect(viewer, &CViewportCtrl::AlgorithmStatus, this, &CPindric::vpViewer_AlgorithmStatus,
            Qt::UniqueConnection);
    connect(viewer, &CViewportCtrl::Authenticate, this, &CPindric::vpViewer_Authenticate, Qt::UniqueConnection);
}

} // namespace pindral
