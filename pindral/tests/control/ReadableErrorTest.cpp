// The reasons error boxes give for failures of the image library and image servers.
#include <gtest/gtest.h>

#include "pindral/control/ReadableError.h"

namespace {

// Compares the whole reason text, so a change of wording or punctuation in ReadableError has to be
// made here too.
TEST(ReadableError, TheReasonWithoutTheChannelsTokens)
{
    // The code matters as well as the message: an open failure under 1003 keeps the file's path in
    // the reason, while under 100 the path is left out and only the cause remains. Under 1003,
    // error=0 adds no cause and error=2 adds the system's text for it.
    const struct {
        int code;
        // Raw text, with or without a leading token such as "cKov: "; when nothing follows the
        // token, the reason says that it is not known.
        const char* message;
        const char* reason;
    } cases[] = {
        {114, "cKov: Unknown command: PUTANNOTATIONS", "The image server does not offer saving annotations; it may be an older version."},
        {114, "Unknown command: FROBNICATE", "The image server does not offer this function; it may be an older version."},
        {12, "cKov: Remote response recv error (header): 10060 (2)", "The image server did not answer in time, or it broke the connection."},
        {9, "cKov: Connect to 10.0.0.1:80 failed", "The image server could not be reached."},
        {1003, "cPem: File /x/out.tif open failed, error=0", "File /x/out.tif open failed"},
        {1003, "cPem: File /x/out.tif open failed, error=2", "File /x/out.tif open failed: No such file or directory"},
        {206, "cKov: Remote block decompression failed, file 1 at 2,3", "Remote block decompression failed, file 1 at 2,3"},
        {115, "Access denied: invalid credentials", "Access denied: invalid credentials"},
        {100, "cKov: dColorManage: Profile missing (0)", "Profile missing"},
        {100, "cKov: ", "The reason is not known."},
        // A local open: the box names the path, the reason comes once.
        {100, "cKov: File /s/a b.tif(0) open failed, error=2: No such file or directory", "No such file or directory"},
        {100, "File /s/a.tif(3) open failed, error=13", "Permission denied"},
        {100, "File /s/n.tif(0) open failed, error=0: Not a TIFF or MDI file, bad magic number 21608 (0x5468)",
         "The file is neither a TIFF file nor another kind of slide this program reads"},
        {100, "File /s/cut.tif(0) open failed, error=0: Failed to read directory at offset 1000",
         "The file is cut short or damaged: the layout of its images cannot be read"},
        {100, "File /s/cut.tif(2) open failed, error=0: Can not read TIFF directory count.",
         "The file is cut short or damaged: the layout of its images cannot be read"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the message printed with it tells
    // which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(pindral::ReadableError(c.code, QString::fromUtf8(c.message)).toStdString(), c.reason) << c.message;
}

} // namespace
