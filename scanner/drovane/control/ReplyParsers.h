#pragma once
// The parses that turn a command's reply into its result object; used by the waiting
// commands and by the handlers of replies that nobody waited for. Null where the reply
// cannot give an object.
#include "messaging/ZRef.h"
#include "messaging/iServerFactory.h"
#include "messaging/iXMLNode.h"
#include "platform/com/Unknown.h"
#include "scanner/drovane/control/ResultObjects.h"

namespace drovane {

com::Ptr<CAutoscan> ParseAutoscanReply(const ZRef<iXMLNode>& reply);
// As ParseAutoscanReply, but a lone Error (without ErrorQueue) becomes the one error line.
com::Ptr<CAutoscan> ParseQuickScanReply(const ZRef<iXMLNode>& reply);
com::Ptr<CCaptureZStack> ParseCaptureZStackReply(const ZRef<iXMLNode>& reply);
com::Ptr<CAreaCameraModes> ParseAreaCameraModesReply(const ZRef<iXMLNode>& reply);
// `hiRes`: the high-resolution reply, which carries no file names.
com::Ptr<CGetMacroCameraImage> ParseMacroCameraImageReply(iServerFactory* factory, const ZRef<iXMLNode>& reply,
                                                          bool hiRes);
com::Ptr<CMacroFocus> ParseMacroFocusReply(const ZRef<iXMLNode>& reply);
com::Ptr<CQuickSnap> ParseQuickSnapReply(iServerFactory* factory, const ZRef<iXMLNode>& reply);
com::Ptr<CSlideImage> ParseSlideImageReply(iServerFactory* factory, const ZRef<iXMLNode>& reply);

} // namespace drovane
