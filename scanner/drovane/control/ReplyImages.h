#pragma once
// Pictures in replies: Base64 text of whole JPEG (or, for labels, JPEG or TIFF) files gated
// by a size field, decoded in memory into framework images, and the QImage pictures made from
// those images for the result objects.
#include <cstdint>
#include <string>

#include <QImage>

#include "messaging/ZRef.h"
#include "messaging/iImage.h"
#include "messaging/iXMLNode.h"

namespace drovane {

// The image of the field pair `sizeName`/`dataName` under `element`: 1 done, or nothing to do
// (no size field); 11 no image given or size below 1; 6 size without data; otherwise the
// decoder's result (data that decodes to no bytes is a picture that does not decode). `label`: JPEG when the bytes begin with the JFIF signature,
// TIFF otherwise. Without `decodeResult` a decoded pair gives 1 whatever the decoder made of it.
int32_t ReadImageField(const ZRef<iXMLNode>& element, const char* sizeName, const char* dataName, iImage* image,
                       bool label, bool decodeResult = true);
// The picture of one data element (Base64 text of a whole file), whatever size field goes with
// it: the decoder's result.
int32_t ReadImageData(const ZRef<iXMLNode>& data, iImage* image, bool label);
// The camera replies' image and label: 1 done or no size field, 11 no image or size below 1,
// 6 size without data; a picture that does not decode still gives 1 (the image stays empty).
int32_t ReadReplyImage(const ZRef<iXMLNode>& element, iImage* image);
int32_t ReadReplyLabelImage(const ZRef<iXMLNode>& element, iImage* image);
// Whether the bytes start with a JPEG start-of-image and a JFIF APP0 segment.
bool HasJfifSignature(const std::string& bytes);

// An RGB picture of the image's pixels (grey images expanded to RGB); null when the image has
// no pixels or an unsupported layout.
QImage MakePictureFromPixels(iImage* image);
// With the size test: false (no picture) when there is no image or its size product is 0.
bool PictureOf(const ZRef<iImage>& image, bool sizeTest, QImage& picture);

} // namespace drovane
