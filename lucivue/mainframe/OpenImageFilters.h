#pragma once
// The Open Image dialog's list of slide formats: every kind the slide library opens, the
// NanoZoomer and Mirax kinds only where their reader library is installed. Each filter keeps
// the position `DefaultFileOpenType` remembers it by, whichever filters are left out.
#include <vector>

#include "platform/ui/DialogService.h"

namespace mainframe {

struct OpenImageFilter {
    ui::FileDialogRequest::Filter filter;
    int position; // the number `DefaultFileOpenType` stores for it
};

// The filters offered, in the dialog's order; `vendorReaders`: NanoZoomer and Mirax slides open.
std::vector<OpenImageFilter> OpenImageFilters(bool vendorReaders);

// True when the library that reads NanoZoomer and Mirax slides is installed.
bool VendorReadersPresent();

// The dialog's 1-based index of the filter remembered as `position` ("All Image Files" when
// that filter is not offered), and the remembered position of the dialog's index `index`.
int OpenImageFilterIndex(const std::vector<OpenImageFilter>& filters, int position);
int OpenImageFilterPosition(const std::vector<OpenImageFilter>& filters, int index);

} // namespace mainframe
