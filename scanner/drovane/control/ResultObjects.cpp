/*
 * Answers the host's calls on the result objects from the members that a parse has filled. Texts
 * are converted and pictures built anew on each request, and the getters are const, so reading
 * changes nothing in the object. Calls that find no data mostly answer S_FALSE, but GetErrorLine
 * and the CQuickSnap pictures have rules of their own. Each class also has a dispatch table that
 * ties numbers and names to its C++ members.
 */
#include "scanner/drovane/control/ResultObjects.h"

#include "scanner/drovane/control/ReplyImages.h"

namespace drovane {

namespace {

// Pairs the picture with its status for use as a property: S_FALSE stands for both a null image
// and one whose size product is 0, such as a picture that was never decoded.
com::Result<QImage> pictureResult(const ZRef<iImage>& image)
{
    com::Result<QImage> r;
    r.hr = PictureOf(image, true, r.value) ? com::S_OK : com::S_FALSE;
    return r;
}

// Here S_OK tells only that the table holds an image for the slot. The size test is off and the
// result of PictureOf is not used, so an image without pixels gives S_OK with a null picture,
// unlike pictureResult.
com::HResult tablePicture(const std::map<CQuickSnap::Key, ZRef<iImage>>& table, int32_t rack, int32_t slide,
                          QImage& out)
{
    // Cleared before the lookup, so a caller that reuses one QImage for several slots does not see
    // the last slot's picture after S_FALSE.
    out = QImage();
    const auto it = table.find({rack, slide});
    if (it == table.end() || !it->second)
        return com::S_FALSE;
    PictureOf(it->second, false, out);
    return com::S_OK;
}

} // namespace

com::HResult CResultObject::GetErrorLine(int16_t inErrorIndex, QString& outErrorText) const
{
    outErrorText = QString();
    // The sign is tested before the cast, since -1 as size_t would be a huge number. With two
    // lines, 0 and 1 give text, while -1 and 2 leave it null.
    if (inErrorIndex >= 0 && size_t(inErrorIndex) < m_errorLines.size())
        outErrorText = StringToBstr(m_errorLines[size_t(inErrorIndex)]);
    return com::S_OK;
}

const com::DispatchTable& CAutoscan::dispatchTable() const
{
    // Built on the first call and then shared by all objects of the class. Numbers belong to one
    // class only: StatCode is 1 here but 5 in CAreaCameraModes, so an entry cannot be copied
    // between tables unchanged.
    static const com::DispatchTable table("IAutoscan", {
        com::propGet<&CAutoscan::StatCode>(1, "StatCode"),
        com::propGet<&CAutoscan::ElapsedTime>(2, "ElapsedTime"),
        com::propGet<&CAutoscan::ErrorCount>(3, "ErrorCount"),
        com::method<&CAutoscan::GetErrorLine>(4, "GetErrorLine"),
        com::propGet<&CAutoscan::ImageId>(5, "ImageId"),
        com::propGet<&CAutoscan::QuenmarURL>(6, "QuenmarURL"),
    });
    return table;
}

const com::DispatchTable& CCaptureZStack::dispatchTable() const
{
    static const com::DispatchTable table("ICaptureZStack", {
        com::propGet<&CCaptureZStack::StatCode>(1, "StatCode"),
        com::propGet<&CCaptureZStack::QuenmarURL>(2, "QuenmarURL"),
        com::propGet<&CCaptureZStack::ImageId>(3, "ImageId"),
        com::propGet<&CCaptureZStack::ErrorCount>(4, "ErrorCount"),
        com::method<&CCaptureZStack::GetErrorLine>(5, "GetErrorLine"),
        com::propGet<&CCaptureZStack::CompressedFileLocation>(6, "CompressedFileLocation"),
    });
    return table;
}

// The property form of CurrentIndex, with value and status in one return, as the dispatch table
// binds it. When no mode matches, the value stays as Result made it and only hr tells.
com::Result<int32_t> CAreaCameraModes::CurrentIndexValue() const
{
    com::Result<int32_t> r;
    r.hr = CurrentIndex(r.value);
    return r;
}

com::HResult CAreaCameraModes::CurrentIndex(int32_t& outIndex) const
{
    for (size_t i = 0; i < m_modes.size(); ++i) {
        // Case is ignored and the first match wins: with modes "Low" and "High" and the current
        // mode "HIGH" the index is 1. An empty current mode matches only a mode with an empty
        // description.
        if (StringToBstr(m_modes[i].description).compare(StringToBstr(m_currentMode), Qt::CaseInsensitive) == 0) {
            outIndex = int32_t(i);
            return com::S_OK;
        }
    }
    return com::S_FALSE;
}

com::HResult CAreaCameraModes::GetMode(int32_t inIndex, QString& outDesc, int32_t& outWidth,
                                       int32_t& outHeight) const
{
    // Only the text is reset before the range test; on S_FALSE the width and height keep what the
    // caller had in them.
    outDesc = QString();
    if (inIndex < 0 || inIndex >= Count())
        return com::S_FALSE;
    const Mode& mode = m_modes[size_t(inIndex)];
    outDesc = StringToBstr(mode.description);
    outWidth = mode.width;
    outHeight = mode.height;
    return com::S_OK;
}

const com::DispatchTable& CAreaCameraModes::dispatchTable() const
{
    // CurrentIndex is bound to CurrentIndexValue, because a property getter returns its value
    // while CurrentIndex writes to an output parameter.
    static const com::DispatchTable table("IAreaCameraModes", {
        com::propGet<&CAreaCameraModes::PixelSize>(1, "PixelSize"),
        com::propGet<&CAreaCameraModes::CurrentIndexValue>(2, "CurrentIndex"),
        com::method<&CAreaCameraModes::GetMode>(3, "GetMode"),
        com::propGet<&CAreaCameraModes::Count>(4, "Count"),
        com::propGet<&CAreaCameraModes::StatCode>(5, "StatCode"),
        com::propGet<&CAreaCameraModes::ErrorCount>(6, "ErrorCount"),
        com::method<&CAreaCameraModes::GetErrorLine>(7, "GetErrorLine"),
    });
    return table;
}

// S_FALSE when the reply brought no usable macro picture, even though the parse normally leaves an
// image object in the member.
com::Result<QImage> CGetMacroCameraImage::MacroImage() const
{
    return pictureResult(m_macroImage);
}

com::Result<QImage> CGetMacroCameraImage::LabelImage() const
{
    return pictureResult(m_labelImage);
}

com::HResult CGetMacroCameraImage::StoreMacroImageAsJpeg(const QString& inFilename) const
{
    // Tests only for a missing object. An image that holds no picture goes on to SaveToFile, whose
    // result then decides the answer.
    if (!m_macroImage)
        return com::S_FALSE;
    // The file name is passed on as UTF-8, not in the one-byte form that BstrToString makes for
    // texts sent to the service, so characters outside Latin-1 are kept.
    const std::string path = inFilename.toStdString();
    return m_macroImage->SaveToFile(path.c_str(), "macroimage", kImageJpeg, kTransformNone) == kImageOk
               ? com::S_OK
               : com::S_FALSE;
}

const com::DispatchTable& CGetMacroCameraImage::dispatchTable() const
{
    // After a high-resolution reply the three file name properties give empty texts, because that
    // parse does not read them.
    static const com::DispatchTable table("IGetMacroCameraImage", {
        com::propGet<&CGetMacroCameraImage::MacroImage>(1, "MacroImage"),
        com::propGet<&CGetMacroCameraImage::ImageId>(2, "ImageId"),
        com::propGet<&CGetMacroCameraImage::QuenmarURL>(3, "QuenmarURL"),
        com::propGet<&CGetMacroCameraImage::StatCode>(4, "StatCode"),
        com::propGet<&CGetMacroCameraImage::LabelImage>(5, "LabelImage"),
        com::propGet<&CGetMacroCameraImage::ErrorCount>(6, "ErrorCount"),
        com::method<&CGetMacroCameraImage::GetErrorLine>(7, "GetErrorLine"),
        com::propGet<&CGetMacroCameraImage::MacroImageFilename>(8, "MacroImageFilename"),
        com::propGet<&CGetMacroCameraImage::UntouchedFilename>(9, "UntouchedFilename"),
        com::propGet<&CGetMacroCameraImage::PresnapFilename>(10, "PresnapFilename"),
        com::method<&CGetMacroCameraImage::StoreMacroImageAsJpeg>(11, "StoreMacroImageAsJpeg"),
    });
    return table;
}

const com::DispatchTable& CMacroFocus::dispatchTable() const
{
    static const com::DispatchTable table("IMacroFocus", {
        com::propGet<&CMacroFocus::ErrorCount>(1, "ErrorCount"),
        com::method<&CMacroFocus::GetErrorLine>(2, "GetErrorLine"),
        com::propGet<&CMacroFocus::MacroFocusValue>(3, "MacroFocusValue"),
        com::propGet<&CMacroFocus::StatCode>(4, "StatCode"),
    });
    return table;
}

// Macro and label images lie in separate tables, so a slot can answer S_OK here and S_FALSE in
// GetLabelImage.
com::HResult CQuickSnap::GetMacroImage(int32_t inRack, int32_t inSlide, QImage& outPicture) const
{
    return tablePicture(m_macroImageTable, inRack, inSlide, outPicture);
}

com::HResult CQuickSnap::GetLabelImage(int32_t inRack, int32_t inSlide, QImage& outPicture) const
{
    return tablePicture(m_labelImageTable, inRack, inSlide, outPicture);
}

const com::DispatchTable& CQuickSnap::dispatchTable() const
{
    // Both picture calls are methods, not properties, because they take the rack and slide and
    // hand the picture back through an output parameter.
    static const com::DispatchTable table("IQuickSnap", {
        com::propGet<&CQuickSnap::StatCode>(1, "StatCode"),
        com::propGet<&CQuickSnap::ErrorCount>(2, "ErrorCount"),
        com::method<&CQuickSnap::GetErrorLine>(3, "GetErrorLine"),
        com::method<&CQuickSnap::GetMacroImage>(4, "GetMacroImage"),
        com::method<&CQuickSnap::GetLabelImage>(5, "GetLabelImage"),
    });
    return table;
}

com::Result<QImage> CSlideImage::MacroImage() const
{
    return pictureResult(m_macroImage);
}

com::Result<QImage> CSlideImage::LabelImage() const
{
    return pictureResult(m_labelImage);
}

com::HResult CSlideImage::GetStripe(int16_t inStripeNum, QImage& outPicture) const
{
    outPicture = QImage();
    // Both limits are needed, as the count is the reply's own figure. With a stated count of 4 and
    // three images received, index 3 passes the first limit and is stopped by the second.
    if (inStripeNum < 0 || inStripeNum >= m_stripeCount || size_t(inStripeNum) >= m_stripes.size())
        return com::S_FALSE;
    // An index in range can still give S_FALSE, when that stripe's image has no pixels.
    return PictureOf(m_stripes[size_t(inStripeNum)], true, outPicture) ? com::S_OK : com::S_FALSE;
}

const com::DispatchTable& CSlideImage::dispatchTable() const
{
    // Has no entries for the error lines, which the slide image parse does not fill; StatCode is
    // all a caller by name learns of a failure.
    static const com::DispatchTable table("ISlideImage", {
        com::propGet<&CSlideImage::rack>(1, "rack"),
        com::propGet<&CSlideImage::slide>(2, "slide"),
        com::propGet<&CSlideImage::MacroImage>(3, "MacroImage"),
        com::propGet<&CSlideImage::LabelImage>(4, "LabelImage"),
        com::propGet<&CSlideImage::StripeCount>(5, "StripeCount"),
        com::method<&CSlideImage::GetStripe>(6, "GetStripe"),
        com::propGet<&CSlideImage::StatCode>(7, "StatCode"),
    });
    return table;
}

com::HResult CFocusPoints::GetFocusPoint(int16_t inPointIndex, int32_t& outMX, int32_t& outMY, float& outX,
                                         float& outY, float& outZ, int16_t& outSet, int16_t& outValid) const
{
    // Tested before any output is written, so after S_FALSE the caller's variables still hold
    // their old values.
    if (inPointIndex < 0 || inPointIndex >= Count())
        return com::S_FALSE;
    const FocusPoint& p = m_points[size_t(inPointIndex)];
    outMX = p.MX;
    outMY = p.MY;
    outX = p.X;
    outY = p.Y;
    outZ = p.Z;
    // True is -1, as in COM's VARIANT_BOOL, where all 16 bits are set; a caller that compares with
    // 1 would miss it.
    outSet = p.Set ? -1 : 0;
    outValid = p.Valid ? -1 : 0;
    return com::S_OK;
}

const com::DispatchTable& CFocusPoints::dispatchTable() const
{
    // Points are reached one at a time by index, so a caller reads Count first and then asks for 0
    // to Count - 1.
    static const com::DispatchTable table("IFocusPoints", {
        com::propGet<&CFocusPoints::Count>(1, "Count"),
        com::method<&CFocusPoints::GetFocusPoint>(2, "GetFocusPoint"),
        com::propGet<&CFocusPoints::StatCode>(3, "StatCode"),
    });
    return table;
}

} // namespace drovane
