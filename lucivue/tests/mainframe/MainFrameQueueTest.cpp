// Command lines handed over by later starts: queued, carried out one per tick, held back
// while an image opens or a blocking dialog is up.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "imagewindow/ImageWindow.h"
#include "shell/CommandQueue.h"
#include "shell/SingleInstance.h"
#include "tests/FrameFixture.h"

namespace {

using mainframe::MainFrame;

// Exercises the frame's command-line queue from both ends: some tests hand text over from a second
// thread, others call QueueCommandLine directly, and the frame's timer then carries it out.
// Results are read from the shared `shell` state: a BusyCount above 0 holds the queue back,
// CommandQueue shows what still waits, ShowTestingMenu tells that /T has run and LoggingEnabled
// that /L has. The timer needs this thread's event loop, so a test has to wait with qWait or
// qWaitFor, or call the timer routine itself, before it can expect a result.
class MainFrameQueueTest : public fixture::FrameTest {};

// Hands `text` over from another thread, as a later start would, while this thread serves.
shell::HandOverResult handOver(const QString& text)
{
    // Atomic because the sender sets it while this thread polls it. `result` can stay plain: it is
    // written before `done` and read only after the join.
    std::atomic<bool> done{false};
    shell::HandOverResult result = shell::HandOverResult::NotFound;
    std::thread sender([&] {
        result = shell::HandOverCommandLine(QString::fromUtf16(ui::kProgramTitle), text,
                                            shell::HandOverOptions{0, 0, 5000});
        done = true;
    });
    // The wait has to keep the event loop running, since this thread answers the sender; a bare
    // join would block both. ADD_FAILURE does not return, so the join is still reached after a
    // timeout, and destroying a thread that was not joined would end the process.
    if (!QTest::qWaitFor([&] { return done.load(); }, 8000))
        ADD_FAILURE() << "the hand-over did not end";
    sender.join();
    return result;
}

TEST_F(MainFrameQueueTest, LoadMarksTheFrameForLaterStarts)
{
    MainFrame& f = makeFrame();
    ASSERT_FALSE(f.applicationMark.isNull());
    EXPECT_EQ(handOver(QStringLiteral("/T")), shell::HandOverResult::Delivered);
    // Carried out by the timer about 20 ms later, not during the hand-over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu; }, 3000));
    EXPECT_EQ(shell.CommandQueue.count(), 0);
}

TEST_F(MainFrameQueueTest, HandedOverSlideOpens)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame();
    ASSERT_FALSE(f.applicationMark.isNull());
    EXPECT_EQ(handOver(slide), shell::HandOverResult::Delivered);
    // A listed window is not enough: BusyCount must also be back at 0, so that the checks run
    // after the opening has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.loadedImageWindows().empty() && shell.BusyCount == 0; }, 20000));
    ASSERT_EQ(f.loadedImageWindows().size(), 1u);
    EXPECT_EQ(f.loadedImageWindows().front()->tag(), slide);
}

// Opening a slide serves window events; a text queued meanwhile waits for its own tick, and
// the slide's text is carried out once.
TEST_F(MainFrameQueueTest, ATextQueuedWhileOneIsCarriedOutRunsOnceAfterIt)
{
    const QString slide = writeSlide();
    MainFrame& f = makeFrame();
    f.QueueCommandLine(slide);
    // The second half covers an opening that starts and ends between two polls, where BusyCount
    // above 0 would not be seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.BusyCount > 0 || !f.loadedImageWindows().empty(); }, 20000));
    f.QueueCommandLine(QStringLiteral("/T"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu && shell.BusyCount == 0; }, 20000));
    // Leaves time for a wrongly repeated slide text to show up as a second window.
    QTest::qWait(100);
    EXPECT_EQ(f.loadedImageWindows().size(), 1u);
    EXPECT_EQ(shell.CommandQueue.count(), 0);
}

TEST_F(MainFrameQueueTest, OpeningImageHoldsTheQueueBack)
{
    MainFrame& f = makeFrame();
    // Set by hand, this stands for an opening in progress without needing a slide.
    shell.BusyCount = 1;
    f.QueueCommandLine(QStringLiteral("/T"));
    QTest::qWait(150);
    EXPECT_FALSE(shell.ShowTestingMenu);
    EXPECT_EQ(shell.CommandQueue.count(), 1);
    // The text stays in its slot and the timer goes on at the busy interval, so resetting
    // BusyCount is enough to release it; nothing has to be queued again.
    EXPECT_EQ(f.tmrSingleInstance.interval(), shell::kCommandBusyIntervalMs);
    shell.BusyCount = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu; }, 3000));
    EXPECT_EQ(shell.CommandQueue.count(), 0);
}

TEST_F(MainFrameQueueTest, ListedDialogHoldsTheQueueBackUntilItCloses)
{
    MainFrame& f = makeFrame();
    // Shown without exec, so the test keeps control. It is a plain dialog owned by the frame, like
    // the tool windows in a later test; the title is what makes this one block.
    auto* options = new QDialog(&f);
    options->setWindowTitle(QStringLiteral("Options"));
    options->show();
    f.QueueCommandLine(QStringLiteral("/T"));
    QTest::qWait(150);
    EXPECT_FALSE(shell.ShowTestingMenu);
    EXPECT_TRUE(f.state.gModalDialogOpen);
    options->close();
    delete options;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu; }, 3000));
}

TEST_F(MainFrameQueueTest, FiftyFirstTextIsDroppedAndTheRestRunOnePerTick)
{
    MainFrame& f = makeFrame();
    // Keeps every text in its slot while the queue is filled: 51 are offered, 50 stay.
    shell.BusyCount = 1;
    for (int i = 0; i < 51; ++i)
        f.QueueCommandLine(QStringLiteral("/L"));
    EXPECT_EQ(shell.CommandQueue.count(), shell::CommandLineQueue::kSlots);
    // From here the direct calls below act as the ticks, so each one can be matched with a count.
    f.tmrSingleInstance.stop();
    shell.BusyCount = 0;
    // The first call goes from 50 to 49, the fiftieth from 1 to 0. Even that last one sets the
    // drain interval; only the next call finds the queue empty.
    for (int left = 49; left >= 0; --left) {
        f.tmrSingleInstance_Timer();
        ASSERT_EQ(shell.CommandQueue.count(), left);
        EXPECT_EQ(f.tmrSingleInstance.interval(), shell::kCommandDrainIntervalMs);
    }
    EXPECT_TRUE(shell.LoggingEnabled);
    // The tick after the last text finds nothing and leaves the timer stopped.
    f.tmrSingleInstance_Timer();
    EXPECT_FALSE(f.tmrSingleInstance.isActive());
}

TEST_F(MainFrameQueueTest, FreedLowSlotIsTakenFirst)
{
    MainFrame& f = makeFrame();
    shell.BusyCount = 1;
    f.QueueCommandLine(QStringLiteral("/L"));
    f.QueueCommandLine(QStringLiteral("/T"));
    // Clearing a slot does not move the others up: /T stays in slot 1 and /M takes slot 0, so slot
    // order is not order of arrival.
    shell.CommandQueue.clearSlot(0);
    f.QueueCommandLine(QStringLiteral("/M"));
    EXPECT_EQ(shell.CommandQueue.slot(0), QStringLiteral("/M"));
    EXPECT_EQ(shell.CommandQueue.slot(1), QStringLiteral("/T"));
}

TEST_F(MainFrameQueueTest, CloseDetachesTheHook)
{
    MainFrame& f = makeFrame();
    ASSERT_FALSE(f.applicationMark.isNull());
    f.close();
    EXPECT_TRUE(f.applicationMark.isNull());
    EXPECT_EQ(shell::HandOverCommandLine(QString::fromUtf16(ui::kProgramTitle), QStringLiteral("/T"),
                                         shell::HandOverOptions{0, 0, 1000}),
              shell::HandOverResult::NotFound);
}

TEST_F(MainFrameQueueTest, OpenImageDialogIsCancelledForAHandedOverLine)
{
    MainFrame& f = makeFrame();
    f.show();
    // The Open Image dialog as the frame's File > Open Image shows it: a file dialog the frame owns.
    QFileDialog openImage(&f, QStringLiteral("Open Image"));
    // Qt's own dialog is a widget whose visibility and rejection can be observed here.
    openImage.setOption(QFileDialog::DontUseNativeDialog, true);
    openImage.setModal(true);
    openImage.show();
    QSignalSpy rejected(&openImage, &QDialog::rejected);
    EXPECT_EQ(handOver(QStringLiteral("/T")), shell::HandOverResult::Delivered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rejected.count() == 1; }, 3000));
    EXPECT_FALSE(openImage.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu; }, 3000));
}

TEST_F(MainFrameQueueTest, ToolWindowsOfTheFrameDoNotHoldTheQueueBackButItsMessageBoxesDo)
{
    MainFrame& f = makeFrame();
    f.show();
    // Owned here as well as by the frame: they are destroyed when the test body ends, before the
    // fixture's frame, and a destroyed QObject takes itself off its parent's list.
    std::vector<std::unique_ptr<QDialog>> tools;
    for (const char* caption : {"Image Fusion Adjustments", "Image Quality", "False Color"}) {
        tools.push_back(std::make_unique<QDialog>(&f));
        tools.back()->setWindowTitle(QString::fromLatin1(caption));
        tools.back()->show();
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lucivue"), QStringLiteral("text"), QMessageBox::Ok, &f);
    box.show();
    f.QueueCommandLine(QStringLiteral("/T"));
    QTest::qWait(150);
    EXPECT_FALSE(shell.ShowTestingMenu);
    EXPECT_TRUE(f.state.gModalDialogOpen);
    // Return presses the box's OK button, which closes it. The tools stay open, so the box alone
    // was holding /T back.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.ShowTestingMenu; }, 3000));
    EXPECT_FALSE(f.state.gModalDialogOpen);
    for (auto& tool : tools)
        EXPECT_TRUE(tool->isVisible());
}

TEST_F(MainFrameQueueTest, AStartWithoutArgumentsQueuesANulThatOpensNothing)
{
    MainFrame& f = makeFrame();
    ASSERT_FALSE(f.isVisible());
    // Holds the entry in its slot long enough to be inspected.
    shell.BusyCount = 1;
    EXPECT_EQ(handOver(QString()), shell::HandOverResult::Delivered);
    EXPECT_EQ(shell.CommandQueue.count(), 1);
    // The null string arrives as one NUL character, a text of length 1, and so takes up a slot.
    EXPECT_EQ(shell.CommandQueue.slot(0), QString(QChar(u'\0')));
    EXPECT_FALSE(f.isVisible());
    shell.BusyCount = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.CommandQueue.count() == 0; }, 3000));
    EXPECT_TRUE(f.loadedImageWindows().empty());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(f.isVisible());

    // A shown frame is handed nothing.
    f.show();
    EXPECT_EQ(handOver(QString()), shell::HandOverResult::Delivered);
    EXPECT_EQ(shell.CommandQueue.count(), 0);
}

} // namespace
