/*
 * Checks how cMessenger carries formatted texts to host callbacks and how it receives the messages
 * of libtiff, libjpeg and the JP2 hooks. Sink plays the host: logHook and errorHook get it as
 * their argument and store what arrives. A library message goes to the messenger named for that
 * handle or decode, or else to the process-wide current() one, such as one that has just logged.
 * For libjpeg a message also ends the decode by a jump back into decodeJpeg. Sinks are declared
 * before the messengers that point to them, so they outlive them.
 */
#include "base/cMessenger.h"

#include "testing/TempEnv.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

// What the host's callbacks received.
struct Sink {
    std::vector<std::string> logs;
    std::vector<std::pair<int, std::string>> errors;
    // What errorHook returns, so a test can see whether reportError hands it back.
    int errorResult = 0;
};

// The buffer is twice the messenger's limit of 2048 characters, so a shortened text was cut there
// and not here. Consumes args; the caller that did va_start also does va_end.
std::string formatArgs(const char* format, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

void logHook(void* argument, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    static_cast<Sink*>(argument)->logs.push_back(formatArgs(format, args));
    va_end(args);
}

int errorHook(void* argument, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    auto* sink = static_cast<Sink*>(argument);
    sink->errors.emplace_back(code, formatArgs(format, args));
    va_end(args);
    return sink->errorResult;
}

TEST(cMessenger, LogsWithPrefixOnlyWithACallback)
{
    Sink sink;
    cMessenger messenger("cKov");
    EXPECT_STREQ(messenger.prefix(), "cKov:");
    EXPECT_FALSE(messenger.logging());
    // Without a callback the text is lost, not kept: the sink set next receives only the later
    // one.
    messenger.log("dropped %d", 1);

    messenger.setLogCallback(&sink, &logHook);
    EXPECT_TRUE(messenger.logging());
    messenger.log("File \"%s\" opened in cache", "a.tif");
    messenger.log(nullptr); // only makes it current
    ASSERT_EQ(sink.logs.size(), 1u);
    EXPECT_EQ(sink.logs[0], "cKov:File \"a.tif\" opened in cache");
    EXPECT_EQ(cMessenger::current(), &messenger);

    messenger.setLogCallback(nullptr, nullptr);
    EXPECT_FALSE(messenger.logging());
}

TEST(cMessenger, ErrorsAreKeptAndDelivered)
{
    // An error reaches at most one callback: the error callback if it is set and delivery is on,
    // otherwise the log callback if that is set. Code and text are recorded in each case.
    struct Case {
        bool errorCallback;
        bool logCallback;
        bool delivery;
        size_t expectErrors;
        size_t expectLogs;
        int expectResult;
    };
    const Case cases[] = {
        {false, false, true, 0, 0, 0},  // no callbacks: still recorded
        {true, true, true, 1, 0, 42},   // to the error callback, its result returned
        {true, true, false, 0, 1, 0},   // delivery off: to the log callback instead
        {false, true, true, 0, 1, 0},   // no error callback: to the log callback
    };
    for (const Case& c : cases) {
        Sink sink;
        sink.errorResult = 42;
        cMessenger messenger("dColorManage");
        if (c.errorCallback)
            messenger.setErrorCallback(&sink, &errorHook);
        if (c.logCallback)
            messenger.setLogCallback(&sink, &logHook);
        messenger.setErrorDelivery(c.delivery);
        EXPECT_EQ(messenger.reportError(121, "Authentication required: %s", "//srv/x"), c.expectResult);
        EXPECT_EQ(messenger.getLastErrorCode(), 121);
        EXPECT_STREQ(messenger.getLastErrorText().c_str(), "dColorManage:Authentication required: //srv/x");
        ASSERT_EQ(sink.errors.size(), c.expectErrors);
        ASSERT_EQ(sink.logs.size(), c.expectLogs);
        if (c.expectErrors) {
            EXPECT_EQ(sink.errors[0].first, 121);
            EXPECT_EQ(sink.errors[0].second, "dColorManage:Authentication required: //srv/x");
        }
        if (c.expectLogs) {
            EXPECT_EQ(sink.logs[0], "dColorManage:Authentication required: //srv/x");
        }

        messenger.clearError();
        EXPECT_EQ(messenger.getLastErrorCode(), 0);
        EXPECT_STREQ(messenger.getLastErrorText().c_str(), "");
    }
}

TEST(cMessenger, TextsAreCutAt2048Characters)
{
    Sink sink;
    cMessenger messenger("cKov");
    messenger.setLogCallback(&sink, &logHook);
    const std::string longText(3000, 'x');
    // No error callback is set, so this also goes to the log and becomes logs[0]; the direct log
    // call below gives logs[1].
    messenger.reportError(115, "%s", longText.c_str());
    const cString text = messenger.getLastErrorText();
    // The limit includes the prefix: 5 characters of "cKov:" and 2043 of the text.
    EXPECT_EQ(text.length(), 2048);
    EXPECT_EQ(text.view().substr(0, 6), "cKov:x");

    messenger.log("%s", longText.c_str());
    ASSERT_EQ(sink.logs.size(), 2u);
    EXPECT_EQ(sink.logs[1].size(), 2048u);

    // The prefix is at most 128 characters.
    cMessenger longName(std::string(200, 'n').c_str());
    EXPECT_EQ(std::string(longName.prefix()).size(), 128u);
}

// ---------------------------------------------------------------------------------------
// libtiff

class cMessengerTiffTest : public fixture::TempEnvTest {
protected:
    // A file that claims to be a little-endian TIFF whose first directory lies past its end.
    std::string corruptTiff()
    {
        const auto path = env.path("corrupt.tif");
        // The explicit length is needed because the fourth byte is zero, where a C string would
        // end after 3 characters. 8 header bytes and 7 of filler make 15; the directory offset
        // reads 0x1000, far past that.
        const std::string bytes("II*\0\x00\x10\x00\x00garbage", 15);
        EXPECT_TRUE(fixture::writeFile(path, bytes));
        return path.string();
    }
};

TEST_F(cMessengerTiffTest, PerHandleOptionsCatchAnErrorOnACorruptFile)
{
    Sink sink;
    cMessenger messenger("cKov");
    messenger.setLogCallback(&sink, &logHook);
    Sink other;
    cMessenger bystander("dColorManage");
    bystander.setLogCallback(&other, &logHook);
    bystander.log("current now"); // the process-wide hook would pick this one

    // Ties this one open to messenger, which must win over the current bystander.
    cTiffOpenOptions options(&messenger);
    ASSERT_NE(options.get(), nullptr);
    TIFF* tif = TIFFOpenExt(corruptTiff().c_str(), "r", options.get());
    if (tif)
        TIFFClose(tif);
    EXPECT_EQ(tif, nullptr);
    ASSERT_FALSE(sink.logs.empty());
    EXPECT_EQ(sink.logs[0].rfind("cKov:TIFF error: ", 0), 0u) << sink.logs[0];
    EXPECT_EQ(other.logs.size(), 1u); // nothing went to the other messenger
}

TEST_F(cMessengerTiffTest, ProcessWideHandlerUsesTheCurrentMessenger)
{
    Sink sink;
    // On the heap so that it can be destroyed in mid-test while libtiff is still in use.
    auto messenger = std::make_unique<cMessenger>("cKov");
    messenger->setLogCallback(&sink, &logHook);
    messenger->log("ready");
    TIFF* tif = TIFFOpen(corruptTiff().c_str(), "r");
    EXPECT_EQ(tif, nullptr);
    // logs[0] is the "ready" line; libtiff may report more than one error for the file.
    ASSERT_GE(sink.logs.size(), 2u);
    EXPECT_EQ(sink.logs[1].rfind("cKov:TIFF error: ", 0), 0u) << sink.logs[1];

    // Warnings arrive with the same words.
    TIFFWarning("module", "odd tag %d", 7);
    // The module name given to libtiff does not appear in the text.
    EXPECT_EQ(sink.logs.back(), "cKov:TIFF error: odd tag 7");

    // After the current messenger is gone a library message logs nothing and does not crash.
    const size_t before = sink.logs.size();
    messenger.reset();
    EXPECT_EQ(cMessenger::current(), nullptr);
    TIFFWarning("module", "late warning");
    tif = TIFFOpen(corruptTiff().c_str(), "r");
    EXPECT_EQ(tif, nullptr);
    EXPECT_EQ(sink.logs.size(), before);
}

TEST(cMessenger, Jp2HooksUseTheirMessengerOrTheCurrentOne)
{
    Sink sink;
    cMessenger messenger("cKov");
    messenger.setLogCallback(&sink, &logHook);
    messenger.setErrorCallback(&sink, &errorHook);
    cMessenger::jp2Log(&messenger, "box walk done");
    cMessenger::jp2Error(&messenger, "bad box");
    ASSERT_EQ(sink.logs.size(), 1u);
    EXPECT_EQ(sink.logs[0], "cKov:box walk done");
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], (std::pair<int, std::string>(0, "cKov:bad box")));

    cMessenger::jp2Log(nullptr, "through current");
    EXPECT_EQ(sink.logs.back(), "cKov:through current");

    // A messenger that does not log takes nothing.
    cMessenger quiet("quiet");
    // Unlike reportError, which records even without callbacks, the hook drops the message before
    // it is recorded.
    cMessenger::jp2Error(&quiet, "ignored");
    EXPECT_EQ(quiet.getLastErrorCode(), 0);
    EXPECT_STREQ(quiet.getLastErrorText().c_str(), "");
}

// ---------------------------------------------------------------------------------------
// libjpeg

std::vector<unsigned char> makeJpeg(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg wants the error manager in place before create, since create itself can report
    // errors.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        // A varied pattern gives the scan enough data; a flat picture would shrink to little more
        // than its tables, and a cut at half the size would then fall before the scan.
        for (int x = 0; x < width * 3; ++x)
            row[static_cast<size_t>(x)] = static_cast<unsigned char>((x * 7 + static_cast<int>(cinfo.next_scanline) * 3) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated out with malloc and destroy does not free it, so it is copied and
    // then freed here. Pointer and size are final only after finish.
    std::vector<unsigned char> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// Decodes in the way the tile codecs do: a recovery point, then libjpeg. Nothing with a
// destructor lives between setjmp and the libjpeg calls.
bool decodeJpeg(const std::vector<unsigned char>& bytes, cMessenger* messenger, int* rows)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cJpegRecovery recovery;
    recovery.messenger = messenger;
    cinfo.err = cMessenger::installJpegHooks(&err);
    // The hooks find the recovery record through client_data. It is set before create so that an
    // error inside create finds it too, and again afterwards because create reinitialises the
    // struct.
    cinfo.client_data = &recovery;
    *rows = 0;
    // Returns 0 when the point is set and non-zero when a hook jumps back, so it must run before
    // any libjpeg call that can fail.
    if (setjmp(recovery.jump))
        return false; // the hook has destroyed the decompressor
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &recovery;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Comes from libjpeg's image pool, so the library frees it even when a jump skips the rest of
    // the function.
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                   cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, buffer, 1);
        // Counts in the caller's variable, which keeps its value across a jump.
        ++*rows;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

TEST(cMessenger, JpegHooksEndACorruptDecodeWithAMessage)
{
    Sink sink;
    cMessenger messenger("cKov");
    messenger.setLogCallback(&sink, &logHook);

    const std::vector<unsigned char> good = makeJpeg(64, 48);
    int rows = 0;
    ASSERT_TRUE(decodeJpeg(good, &messenger, &rows));
    EXPECT_EQ(rows, 48);
    EXPECT_TRUE(sink.logs.empty());

    // Not a JPEG at all: an error.
    const std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    // Fails in jpeg_read_header, on the missing start marker.
    EXPECT_FALSE(decodeJpeg(garbage, &messenger, &rows));
    ASSERT_EQ(sink.logs.size(), 1u);
    EXPECT_EQ(sink.logs[0].rfind("cKov:JPEG error: ", 0), 0u) << sink.logs[0];

    // Cut in the middle of the scan: libjpeg only warns, and the first warning ends the decode.
    std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    // By default libjpeg would supply an end marker of its own and finish with filled-in rows; the
    // hooks turn the warning into a failure.
    EXPECT_FALSE(decodeJpeg(truncated, &messenger, &rows));
    ASSERT_EQ(sink.logs.size(), 2u);
    EXPECT_EQ(sink.logs[1].rfind("cKov:JPEG error: ", 0), 0u) << sink.logs[1];

    // Without a messenger in the recovery record, the current messenger takes the message.
    messenger.makeCurrent();
    EXPECT_FALSE(decodeJpeg(garbage, nullptr, &rows));
    EXPECT_EQ(sink.logs.size(), 3u);
}

} // namespace
