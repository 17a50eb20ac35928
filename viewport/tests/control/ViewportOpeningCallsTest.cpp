// Late-bound calls that reach the control while its open runs on the open's thread (a script,
// a host's timer): they are refused, so none reads or changes the client the open is filling,
// and the control answers them again once the open has ended.
#include <QTimer>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "testing/FakeImageServer.h"
#include "ViewportTestSupport.h"

using namespace viewporttest;

namespace {

// The tile (0, 0) of every level, which the open reads for its thumbnail.
constexpr const char* kHeldTiles = "BLOCK+0+0+";

class ViewportOpeningCallsTest : public ViewportTest {
protected:
    void SetUp() override
    {
        ViewportTest::SetUp();
        ASSERT_TRUE(server.ok());
        fixture::SlidePlan slide; // no stored thumbnail: the open renders one from the pyramid
        slide.width = 1600;
        slide.height = 1200;
        slide.levels = 3;
        slide.compression = fixture::TiffCompression::Lzw;
        const std::string path = env.path("held.tif").string();
        std::string error;
        ASSERT_TRUE(fixture::writeSlide(path, slide, &error)) << error;
        ASSERT_TRUE(server.addSlide("/slides/held.tif", path, &error)) << error;
        fixture::FakeImageServer::Fault hold;
        hold.kind = fixture::FakeImageServer::Fault::Hold;
        hold.command = kHeldTiles;
        server.addFault(hold);
    }

    bool held() const
    {
        for (const std::string& command : server.commands())
            if (command.rfind(kHeldTiles, 0) == 0)
                return true;
        return false;
    }

    fixture::FakeImageServer server;
};

TEST_F(ViewportOpeningCallsTest, CallsWhileTheOpenRunsAreRefusedAndAnsweredAfter)
{
    CViewportCtrl control;
    showAt(control, 300, 200);
    struct Call {
        const char* name;
        com::InvokeKind kind;
        QVariant value;
    };
    const Call calls[] = {
        {"ImageWidth", com::InvokeKind::PropertyGet, {}},
        {"ThumbWidth", com::InvokeKind::PropertyGet, {}},
        {"Zoom", com::InvokeKind::PropertyPut, QVariant(2.0)},
        {"Close", com::InvokeKind::Method, {}},
    };
    int rounds = 0;
    bool secondOpened = true;
    std::vector<com::HResult> during;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!held() || rounds >= 5)
            return;
        ++rounds;
        during.clear();
        for (const Call& call : calls) {
            QVariant args[] = {call.value};
            during.push_back(
                com::invoke(control, call.name, call.kind, std::span(args, call.value.isValid() ? 1 : 0)).hr);
        }
        if (rounds == 5) {
            // An open asked for directly meanwhile is refused and leaves the running one alone.
            secondOpened = control.Open(QString::fromStdString(server.location("/slides/held.tif")));
            control.CancelOpen();
        }
    });
    ticker.start();
    QTimer::singleShot(5000, &control, [&] { control.CancelOpen(); }); // a test that fails still ends
    EXPECT_FALSE(control.Open(QString::fromStdString(server.location("/slides/held.tif"))));
    ticker.stop();

    ASSERT_EQ(rounds, 5);
    EXPECT_FALSE(secondOpened);
    ASSERT_EQ(during.size(), std::size(calls));
    for (size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(during[i], com::RPC_E_CALL_REJECTED) << calls[i].name;
    EXPECT_EQ(control.ErrorCode(), CViewportCtrl::kErrorOpenCancelled);
    EXPECT_FALSE(control.IsOpening());
    EXPECT_EQ(com::invoke(control, "ImageWidth", com::InvokeKind::PropertyGet).hr, com::S_OK);
}

} // namespace
