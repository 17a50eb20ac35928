#pragma once
// The result objects of the control's commands: plain containers that a reply parse fills once
// and the host then reads. Each keeps the reply's Stat and error lines; pictures are made
// from their images on each request. Created by ProgID they stay empty.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>

#include "messaging/ZRef.h"
#include "messaging/iImage.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "scanner/drovane/control/ReplyReaders.h"

namespace drovane {

inline constexpr const char* kAreaCameraModesClsid = "{566B1836-2B8E-45B3-B664-BD21AF6D197C}";
inline constexpr const char* kGetMacroCameraImageClsid = "{F9A61CCB-4365-43B9-9863-2F2120B7730B}";
inline constexpr const char* kCaptureZStackClsid = "{435502EF-2E3E-4D5C-BD0E-B96C166492A7}";
inline constexpr const char* kAutoscanClsid = "{7A9505DC-AC36-40C6-AD60-B0D2EBFE4D0B}";
inline constexpr const char* kMacroFocusClsid = "{B97C760C-EF42-4490-815A-EC0D5619E254}";
inline constexpr const char* kQuickSnapClsid = "{F6569AB9-7D0B-482B-8D6F-7FFAF9203BD5}";
inline constexpr const char* kFocusPointsClsid = "{8E7CB31C-CBDC-4CCA-B892-EBD05DC7ABAC}";
inline constexpr const char* kSlideImageClsid = "{C1913960-9742-416D-A82F-760D89EB45C5}";

// Stat and error lines, common to every result object.
class CResultObject : public com::Object {
public:
    int32_t StatCode() const { return m_stat; }
    int16_t ErrorCount() const { return int16_t(m_errorLines.size()); }
    // S_OK always; an index outside the list gives a null text.
    com::HResult GetErrorLine(int16_t inErrorIndex, QString& outErrorText) const;

    int32_t m_stat = 0;
    std::vector<std::string> m_errorLines;
};

class CAutoscan : public CResultObject {
public:
    const com::DispatchTable& dispatchTable() const override;
    QString ElapsedTime() const { return StringToBstr(m_elapsedTime); }
    QString ImageId() const { return StringToBstr(m_imageId); }
    QString QuenmarURL() const { return StringToBstr(m_quenmarUrl); }

    std::string m_elapsedTime, m_imageId, m_quenmarUrl;
};

class CCaptureZStack : public CResultObject {
public:
    const com::DispatchTable& dispatchTable() const override;
    QString QuenmarURL() const { return StringToBstr(m_quenmarUrl); }
    QString ImageId() const { return StringToBstr(m_imageId); }
    QString CompressedFileLocation() const { return StringToBstr(m_compressedFileLocation); }

    std::string m_imageId, m_quenmarUrl, m_compressedFileLocation;
};

class CAreaCameraModes : public CResultObject {
public:
    struct Mode {
        std::string description;
        int32_t width = 0, height = 0;
    };
    const com::DispatchTable& dispatchTable() const override;
    float PixelSize() const { return m_pixelSize; }
    // S_FALSE (nothing written) when no mode is the current one.
    com::HResult CurrentIndex(int32_t& outIndex) const;
    com::Result<int32_t> CurrentIndexValue() const;
    // S_FALSE for an index outside the list.
    com::HResult GetMode(int32_t inIndex, QString& outDesc, int32_t& outWidth, int32_t& outHeight) const;
    int32_t Count() const { return int32_t(m_modes.size()); }

    std::vector<Mode> m_modes;
    std::string m_currentMode;
    float m_pixelSize = 0;
};

class CGetMacroCameraImage : public CResultObject {
public:
    const com::DispatchTable& dispatchTable() const override;
    com::Result<QImage> MacroImage() const;
    com::Result<QImage> LabelImage() const;
    QString ImageId() const { return StringToBstr(m_imageId); }
    QString QuenmarURL() const { return StringToBstr(m_quenmarUrl); }
    QString MacroImageFilename() const { return StringToBstr(m_macroFilename); }
    QString UntouchedFilename() const { return StringToBstr(m_untouchedFilename); }
    QString PresnapFilename() const { return StringToBstr(m_presnapFilename); }
    com::HResult StoreMacroImageAsJpeg(const QString& inFilename) const;

    ZRef<iImage> m_macroImage, m_labelImage;
    std::string m_imageId, m_quenmarUrl, m_macroFilename, m_untouchedFilename, m_presnapFilename;
};

class CMacroFocus : public CResultObject {
public:
    const com::DispatchTable& dispatchTable() const override;
    float MacroFocusValue() const { return float(m_value); }

    double m_value = 0;
};

class CQuickSnap : public CResultObject {
public:
    using Key = std::pair<int32_t, int32_t>; // rack, slide
    const com::DispatchTable& dispatchTable() const override;
    // S_FALSE and a null picture when (rack, slide) holds no image.
    com::HResult GetMacroImage(int32_t inRack, int32_t inSlide, QImage& outPicture) const;
    com::HResult GetLabelImage(int32_t inRack, int32_t inSlide, QImage& outPicture) const;

    std::map<Key, ZRef<iImage>> m_macroImageTable, m_labelImageTable;
};

class CSlideImage : public CResultObject {
public:
    const com::DispatchTable& dispatchTable() const override;
    int16_t rack() const { return m_rack; }
    int16_t slide() const { return m_slide; }
    com::Result<QImage> MacroImage() const;
    com::Result<QImage> LabelImage() const;
    int16_t StripeCount() const { return m_stripeCount; }
    // Counted from 0; S_FALSE below 0, at or above StripeCount, or beyond the stripes received.
    com::HResult GetStripe(int16_t inStripeNum, QImage& outPicture) const;

    int16_t m_rack = -1, m_slide = -1, m_stripeCount = 0;
    ZRef<iImage> m_macroImage, m_labelImage;
    std::vector<ZRef<iImage>> m_stripes;
};

class CFocusPoints : public CResultObject {
public:
    struct FocusPoint {
        int32_t MX = 0, MY = 0;
        float X = 0, Y = 0, Z = 0;
        bool Set = false, Valid = false;
    };
    const com::DispatchTable& dispatchTable() const override;
    int16_t Count() const { return int16_t(m_points.size()); }
    // S_FALSE (outputs untouched) for an index outside the list; booleans as -1 / 0.
    com::HResult GetFocusPoint(int16_t inPointIndex, int32_t& outMX, int32_t& outMY, float& outX, float& outY,
                               float& outZ, int16_t& outSet, int16_t& outValid) const;

    std::vector<FocusPoint> m_points;
};

} // namespace drovane
