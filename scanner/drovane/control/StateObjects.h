#pragma once
// The scriptable views of the scanner state: `ControllerState` (a live view of its control's
// state record, which it shares), `ControllerCapabilities` (the capabilities of one reply)
// and `SlideStatus` (one slide state, seeing its in-place updates). Made by ProgID they are
// unbound and answer S_FALSE or defaults.
#include <cstdint>
#include <memory>

#include <QImage>
#include <QString>

#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "scanner/drovane/control/ControllerStateRecord.h"

namespace drovane {

inline constexpr const char* kControllerStateClsid = "{49590539-DF64-4C0F-8E3F-D14910E19855}";
inline constexpr const char* kSlideStatusClsid = "{CF2E6E1F-95E9-487E-9976-0108C5758BFE}";
inline constexpr const char* kControllerCapabilitiesClsid = "{E638C191-D2AB-434F-BA03-449AA7E33602}";

class CControllerCapabilities : public com::Object {
public:
    const com::DispatchTable& dispatchTable() const override;
    void Bind(std::shared_ptr<const CIControllerCapabilities> record) { m_record = std::move(record); }

    // Unbound: the defaults of a reply without capabilities.
    int16_t HasAutoMacrofocus() const { return flag(&CIControllerCapabilities::AutoMacroFocus); }
    int16_t HasAutoloader() const { return flag(&CIControllerCapabilities::Autoloader); }
    QString AutoloaderType() const;
    // The low 16 bits of the reply's number (70000 is 4464).
    int16_t NumberOfRacks() const { return int16_t(m_record ? m_record->NumberOfRacks : 0); }
    int16_t SlidesPerRack() const { return int16_t(m_record ? m_record->SlidesPerRack : 0); }
    int16_t HasHysterisis() const { return flag(&CIControllerCapabilities::Hysterisis); }
    int16_t HasVideoFeed() const { return flag(&CIControllerCapabilities::VideoFeed); }
    int16_t Allow40X() const { return flag(&CIControllerCapabilities::Allow40x); }
    // S_FALSE and an empty text for an index outside the list.
    com::HResult GetMagnification(int32_t inIndex, QString& outMagnification) const;
    int32_t MagnificationsCount() const { return m_record ? m_record->GetMagnificationsCount() : 0; }

private:
    int16_t flag(bool CIControllerCapabilities::*field) const { return m_record && (*m_record).*field ? -1 : 0; }
    std::shared_ptr<const CIControllerCapabilities> m_record;
};

class CSlideStatus : public com::Object {
public:
    const com::DispatchTable& dispatchTable() const override;
    void Bind(SlideStateRef state) { m_state = std::move(state); }

    com::Result<QString> Status() const { return text(&CISlideState::Status); }
    com::Result<int32_t> ImageId() const;
    com::Result<float> QualityFactor() const { return real(&CISlideState::QualityFactor); }
    com::Result<QString> ScanDetails() const { return text(&CISlideState::ScanDetails); }
    com::Result<QImage> MacroImage() const { return picture(&CISlideState::MacroImage); }
    com::Result<QImage> LabelImage() const { return picture(&CISlideState::LabelImage); }
    com::Result<QString> BarcodeId() const { return text(&CISlideState::BarcodeId); }
    com::Result<float> MacroFocus() const { return real(&CISlideState::MacroFocus); }
    com::Result<int16_t> TotalStripes() const { return shortOf(&CISlideState::TotalStripes); }
    com::Result<int16_t> CurrentStripe() const { return shortOf(&CISlideState::CurrentStripe); }
    com::Result<QString> KTCFilename() const { return text(&CISlideState::UncompressedFilename); }
    com::Result<QString> KvdFilename() const { return text(&CISlideState::CompressedFilename); }
    com::Result<QString> QuenmarURL() const { return text(&CISlideState::QuenmarUrl); }
    com::HResult GetScanArea(float& outScanX, float& outScanY, float& outScanW, float& outScanH) const;
    com::HResult GetScanAreaMacroUnits(int16_t& outMacroX, int16_t& outMacroY, int16_t& outMacroW,
                                       int16_t& outMacroH) const;
    com::HResult GetPrescanPoint(float& outX, float& outY) const;
    com::HResult GetPrescanPointMacroUnits(int16_t& outMacroX, int16_t& outMacroY) const;
    // The macro picture scaled to inWidth pixels across, keeping its aspect ratio.
    com::HResult GetScaledMacroImage(int32_t inWidth, QImage& outPicture) const;
    // S_OK with the outputs untouched when there is no macro image.
    com::HResult GetMacroImageDimensions(int32_t& outWidth, int32_t& outHeight) const;

private:
    com::Result<QString> text(std::optional<std::string> CISlideState::*field) const;
    com::Result<float> real(std::optional<double> CISlideState::*field) const;
    com::Result<int16_t> shortOf(std::optional<int32_t> CISlideState::*field) const;
    com::Result<QImage> picture(ZRef<iImage> CISlideState::*field) const;

    SlideStateRef m_state;
};

class CControllerState : public com::Object {
public:
    const com::DispatchTable& dispatchTable() const override;
    void Bind(std::shared_ptr<ControllerStateRecord> record) { m_record = std::move(record); }

    com::Result<QString> CurrentActivity() const;
    com::Result<int16_t> InterstripeAutofocus() const;
    com::Result<com::DispatchPtr> SlideOnStageStatus() const;
    // S_FALSE and no object outside the inventory.
    com::Result<com::DispatchPtr> SlideStatus(int16_t inRack, int16_t inSlide) const;
    com::Result<com::DispatchPtr> Capabilities() const;
    com::Result<int32_t> StatCode() const;
    com::Result<int16_t> CurrentRack() const;
    com::Result<int16_t> CurrentSlide() const;
    com::Result<int16_t> ErrorCount() const;
    com::HResult GetErrorLine(int16_t inErrorIndex, QString& outErrorText) const;
    com::Result<int16_t> CurrentMag() const;
    com::Result<QString> CurrentWidth() const;
    com::Result<com::DispatchPtr> FocusPoints() const;

private:
    std::shared_ptr<ControllerStateRecord> m_record;
};

} // namespace drovane
