#include "scanner/drovane/control/StateObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "messaging/ResampleImageRows.h"
#include "messaging/ValueText.h"
#include "scanner/drovane/control/ReplyImages.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

namespace {

template <class T>
com::Result<T> ok(T value)
{
    return {com::S_OK, std::move(value)};
}
template <class T>
com::Result<T> none()
{
    return {com::S_FALSE, T{}};
}

// The float form of a stored double, as the value types give it: 0 beyond single precision.
float singleOf(double value)
{
    return value_text::InFloatRange(value) ? float(value) : 0.0f;
}

// The image's pixels as RGB rows of width x 3 bytes, whatever its component count.
bool rgbPixels(iImage* image, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb)
{
    uint32_t components = 0, bits = 0;
    if (!image || image->GetDimensions(width, height, components, bits) != 1)
        return false;
    const uint8_t* pixels = image->GetData();
    if (!pixels || width == 0 || height == 0 || bits != 8 || (components != 1 && components != 3))
        return false;
    const size_t count = size_t(width) * height;
    if (components == 3) {
        rgb.assign(pixels, pixels + count * 3);
        return true;
    }
    rgb.resize(count * 3);
    for (size_t i = 0; i < count; ++i)
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = pixels[i];
    return true;
}

} // namespace

QString CControllerCapabilities::AutoloaderType() const
{
    return m_record ? StringToBstr(m_record->AutoloaderType) : QString("");
}

com::HResult CControllerCapabilities::GetMagnification(int32_t inIndex, QString& outMagnification) const
{
    outMagnification = QString("");
    std::string text;
    if (!m_record || m_record->GetMagnification(inIndex, text) != 1)
        return com::S_FALSE;
    outMagnification = StringToBstr(text);
    return com::S_OK;
}

const com::DispatchTable& CControllerCapabilities::dispatchTable() const
{
    static const com::DispatchTable table("IControllerCapabilities", {
        com::propGet<&CControllerCapabilities::HasAutoMacrofocus>(1, "HasAutoMacrofocus"),
        com::propGet<&CControllerCapabilities::HasAutoloader>(2, "HasAutoloader"),
        com::propGet<&CControllerCapabilities::AutoloaderType>(3, "AutoloaderType"),
        com::propGet<&CControllerCapabilities::NumberOfRacks>(4, "NumberOfRacks"),
        com::propGet<&CControllerCapabilities::SlidesPerRack>(5, "SlidesPerRack"),
        com::propGet<&CControllerCapabilities::HasHysterisis>(6, "HasHysterisis"),
        com::propGet<&CControllerCapabilities::HasVideoFeed>(7, "HasVideoFeed"),
        com::propGet<&CControllerCapabilities::Allow40X>(8, "Allow40X"),
        com::method<&CControllerCapabilities::GetMagnification>(9, "GetMagnification"),
        com::propGet<&CControllerCapabilities::MagnificationsCount>(10, "MagnificationsCount"),
    });
    return table;
}

com::Result<QString> CSlideStatus::text(std::optional<std::string> CISlideState::*field) const
{
    if (!m_state || !((*m_state).*field))
        return none<QString>();
    return ok(StringToBstr(*((*m_state).*field)));
}

com::Result<float> CSlideStatus::real(std::optional<double> CISlideState::*field) const
{
    if (!m_state || !((*m_state).*field))
        return none<float>();
    return ok(singleOf(*((*m_state).*field)));
}

com::Result<int16_t> CSlideStatus::shortOf(std::optional<int32_t> CISlideState::*field) const
{
    if (!m_state || !((*m_state).*field))
        return none<int16_t>();
    return ok(int16_t(*((*m_state).*field)));
}

com::Result<int32_t> CSlideStatus::ImageId() const
{
    if (!m_state || !m_state->ImageId)
        return none<int32_t>();
    return ok(*m_state->ImageId);
}

com::Result<QImage> CSlideStatus::picture(ZRef<iImage> CISlideState::*field) const
{
    if (!m_state || !((*m_state).*field))
        return none<QImage>();
    return ok(MakePictureFromPixels(((*m_state).*field).Get()));
}

com::HResult CSlideStatus::GetScanArea(float& outScanX, float& outScanY, float& outScanW, float& outScanH) const
{
    if (!m_state || !m_state->ScanX || !m_state->ScanY || !m_state->ScanW || !m_state->ScanH)
        return com::S_FALSE;
    outScanX = singleOf(*m_state->ScanX);
    outScanY = singleOf(*m_state->ScanY);
    outScanW = singleOf(*m_state->ScanW);
    outScanH = singleOf(*m_state->ScanH);
    return com::S_OK;
}

com::HResult CSlideStatus::GetScanAreaMacroUnits(int16_t& outMacroX, int16_t& outMacroY, int16_t& outMacroW,
                                                 int16_t& outMacroH) const
{
    if (!m_state || !m_state->ScanMacroX || !m_state->ScanMacroY || !m_state->ScanMacroW || !m_state->ScanMacroH)
        return com::S_FALSE;
    outMacroX = int16_t(*m_state->ScanMacroX);
    outMacroY = int16_t(*m_state->ScanMacroY);
    outMacroW = int16_t(*m_state->ScanMacroW);
    outMacroH = int16_t(*m_state->ScanMacroH);
    return com::S_OK;
}

com::HResult CSlideStatus::GetPrescanPoint(float& outX, float& outY) const
{
    if (!m_state || !m_state->PrescanX || !m_state->PrescanY)
        return com::S_FALSE;
    outX = singleOf(*m_state->PrescanX);
    outY = singleOf(*m_state->PrescanY);
    return com::S_OK;
}

com::HResult CSlideStatus::GetPrescanPointMacroUnits(int16_t& outMacroX, int16_t& outMacroY) const
{
    if (!m_state || !m_state->PrescanMacroX || !m_state->PrescanMacroY)
        return com::S_FALSE;
    outMacroX = int16_t(*m_state->PrescanMacroX);
    outMacroY = int16_t(*m_state->PrescanMacroY);
    return com::S_OK;
}

com::HResult CSlideStatus::GetScaledMacroImage(int32_t inWidth, QImage& outPicture) const
{
    outPicture = QImage();
    if (!m_state || !m_state->MacroImage || inWidth < 1)
        return com::S_FALSE;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> source;
    if (!rgbPixels(m_state->MacroImage.Get(), width, height, source))
        return com::S_FALSE;
    const float scale = float(inWidth) / float(width);
    const float scaledHeight = scale * float(height);
    if (!(scaledHeight < float(std::numeric_limits<int32_t>::max() / 4)))
        return com::S_FALSE;
    const int32_t newHeight = int32_t(scaledHeight);
    // Less than one row: no picture can be made of it, which is no failure of the call.
    if (newHeight < 1)
        return com::S_OK;
    const uint64_t bytes = uint64_t(inWidth) * 3u * uint64_t(newHeight);
    if (bytes > (uint64_t(1) << 31) || int64_t(width) * 3 > std::numeric_limits<int32_t>::max())
        return com::S_FALSE;
    QImage target(inWidth, newHeight, QImage::Format_RGB888);
    if (target.isNull())
        return com::S_FALSE;
    // QImage rows are padded to 4 bytes: resample into a packed buffer, then copy row by row.
    std::vector<uint8_t> packed(static_cast<size_t>(bytes));
    ResampleImageRows(packed.data(), inWidth * 3, 0, 0, inWidth, newHeight, source.data(), int32_t(width) * 3, 0, 0,
                      int32_t(width), int32_t(height));
    for (int32_t row = 0; row < newHeight; ++row)
        std::copy_n(packed.data() + size_t(row) * size_t(inWidth) * 3, size_t(inWidth) * 3, target.scanLine(row));
    outPicture = target;
    return com::S_OK;
}

com::HResult CSlideStatus::GetMacroImageDimensions(int32_t& outWidth, int32_t& outHeight) const
{
    if (!m_state)
        return com::S_FALSE;
    if (!m_state->MacroImage)
        return com::S_OK;
    uint32_t width = 0, height = 0, components = 0, bits = 0;
    if (m_state->MacroImage->GetDimensions(width, height, components, bits) != 1)
        return com::S_FALSE;
    outWidth = int32_t(width);
    outHeight = int32_t(height);
    return com::S_OK;
}

const com::DispatchTable& CSlideStatus::dispatchTable() const
{
    static const com::DispatchTable table("ISlideStatus", {
        com::propGet<&CSlideStatus::Status>(1, "Status"),
        com::propGet<&CSlideStatus::ImageId>(2, "ImageId"),
        com::propGet<&CSlideStatus::QualityFactor>(3, "QualityFactor"),
        com::propGet<&CSlideStatus::ScanDetails>(4, "ScanDetails"),
        com::propGet<&CSlideStatus::MacroImage>(5, "MacroImage"),
        com::propGet<&CSlideStatus::LabelImage>(6, "LabelImage"),
        com::propGet<&CSlideStatus::BarcodeId>(7, "BarcodeId"),
        com::propGet<&CSlideStatus::MacroFocus>(8, "MacroFocus"),
        com::propGet<&CSlideStatus::TotalStripes>(9, "TotalStripes"),
        com::propGet<&CSlideStatus::CurrentStripe>(10, "CurrentStripe"),
        com::propGet<&CSlideStatus::KTCFilename>(11, "KTCFilename"),
        com::propGet<&CSlideStatus::KvdFilename>(12, "KvdFilename"),
        com::propGet<&CSlideStatus::QuenmarURL>(13, "QuenmarURL"),
        com::method<&CSlideStatus::GetScanArea>(14, "GetScanArea"),
        com::method<&CSlideStatus::GetScanAreaMacroUnits>(15, "GetScanAreaMacroUnits"),
        com::method<&CSlideStatus::GetPrescanPoint>(16, "GetPrescanPoint"),
        com::method<&CSlideStatus::GetPrescanPointMacroUnits>(17, "GetPrescanPointMacroUnits"),
        com::method<&CSlideStatus::GetScaledMacroImage>(18, "GetScaledMacroImage"),
        com::method<&CSlideStatus::GetMacroImageDimensions>(19, "GetMacroImageDimensions"),
    });
    return table;
}

com::Result<QString> CControllerState::CurrentActivity() const
{
    if (!m_record)
        return none<QString>();
    // Tested in this order; the first under way names the activity.
    static const struct {
        size_t field;
        const char* name;
    } kOrder[] = {{1, "TissueFinder"}, {2, "FindFocusPoints"}, {3, "AutoFocus"},
                  {4, "Prescan"},      {5, "Scan"},            {0, "Autoscan"}};
    for (const auto& entry : kOrder) {
        if (m_record->activities[entry.field] == 3)
            return ok(QString(entry.name));
    }
    return ok(QString("Idle"));
}

com::Result<int16_t> CControllerState::InterstripeAutofocus() const
{
    if (!m_record)
        return none<int16_t>();
    return ok(int16_t(m_record->InterstripeAutoFocus ? -1 : 0));
}

com::Result<com::DispatchPtr> CControllerState::SlideOnStageStatus() const
{
    if (!m_record)
        return none<com::DispatchPtr>();
    auto object = com::make<CSlideStatus>();
    object->Bind(m_record->slideOnStage);
    return ok(com::DispatchPtr(object));
}

com::Result<com::DispatchPtr> CControllerState::SlideStatus(int16_t inRack, int16_t inSlide) const
{
    if (!m_record)
        return none<com::DispatchPtr>();
    SlideStateRef state = m_record->slot(inRack, inSlide);
    if (!state)
        return none<com::DispatchPtr>();
    auto object = com::make<CSlideStatus>();
    object->Bind(std::move(state));
    return ok(com::DispatchPtr(object));
}

com::Result<com::DispatchPtr> CControllerState::Capabilities() const
{
    if (!m_record)
        return none<com::DispatchPtr>();
    auto object = com::make<CControllerCapabilities>();
    object->Bind(m_record->capabilities);
    return ok(com::DispatchPtr(object));
}

com::Result<int32_t> CControllerState::StatCode() const
{
    return m_record ? ok(m_record->StatCode) : none<int32_t>();
}

com::Result<int16_t> CControllerState::CurrentRack() const
{
    return m_record ? ok(int16_t(m_record->CurrentRack)) : none<int16_t>();
}

com::Result<int16_t> CControllerState::CurrentSlide() const
{
    return m_record ? ok(int16_t(m_record->CurrentSlide)) : none<int16_t>();
}

com::Result<int16_t> CControllerState::ErrorCount() const
{
    return m_record ? ok(int16_t(m_record->errorLines.size())) : none<int16_t>();
}

com::HResult CControllerState::GetErrorLine(int16_t inErrorIndex, QString& outErrorText) const
{
    outErrorText = QString();
    if (!m_record)
        return com::S_FALSE;
    if (inErrorIndex >= 0 && size_t(inErrorIndex) < m_record->errorLines.size())
        outErrorText = StringToBstr(m_record->errorLines[size_t(inErrorIndex)]);
    return com::S_OK;
}

com::Result<int16_t> CControllerState::CurrentMag() const
{
    return m_record ? ok(int16_t(m_record->MagLevel)) : none<int16_t>();
}

com::Result<QString> CControllerState::CurrentWidth() const
{
    return m_record ? ok(StringToBstr(m_record->StripeWidth)) : none<QString>();
}

com::Result<com::DispatchPtr> CControllerState::FocusPoints() const
{
    if (!m_record)
        return none<com::DispatchPtr>();
    auto object = com::make<CFocusPoints>();
    object->m_points = m_record->focusPoints;
    return ok(com::DispatchPtr(object));
}

const com::DispatchTable& CControllerState::dispatchTable() const
{
    static const com::DispatchTable table("IControllerState", {
        com::propGet<&CControllerState::CurrentActivity>(1, "CurrentActivity"),
        com::propGet<&CControllerState::InterstripeAutofocus>(2, "InterstripeAutofocus"),
        com::propGet<&CControllerState::SlideOnStageStatus>(3, "SlideOnStageStatus"),
        com::propGet<&CControllerState::SlideStatus>(4, "SlideStatus"),
        com::propGet<&CControllerState::Capabilities>(5, "Capabilities"),
        com::propGet<&CControllerState::StatCode>(6, "StatCode"),
        com::propGet<&CControllerState::CurrentRack>(7, "CurrentRack"),
        com::propGet<&CControllerState::CurrentSlide>(8, "CurrentSlide"),
        com::propGet<&CControllerState::ErrorCount>(9, "ErrorCount"),
        com::method<&CControllerState::GetErrorLine>(10, "GetErrorLine"),
        com::propGet<&CControllerState::CurrentMag>(11, "CurrentMag"),
        com::propGet<&CControllerState::CurrentWidth>(12, "CurrentWidth"),
        com::propGet<&CControllerState::FocusPoints>(13, "FocusPoints"),
    });
    return table;
}

} // namespace drovane
