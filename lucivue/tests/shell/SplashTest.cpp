// The splash box: its texts, its failure message, and the ways it closes.
#include <stdexcept>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "platform/ui/DialogService.h"
#include "shell/Splash.h"
#include "shell/WindowsHelpers.h"
#include "testing/QtApp.h"

namespace {

// The texts come from functions rather than strings, so a test can swap one for a function that
// throws.
shell::SplashSources sources()
{
    shell::SplashSources s;
    s.programFile = shell::GetExePath();
    s.viewportVersion = [] { return QStringLiteral("11.2.2"); };
    s.pindricVersion = [] { return QStringLiteral("1.11.00"); };
    s.legalCopyright = [] { return QStringLiteral("Copyright notice"); };
    return s;
}

class SplashTest : public ::testing::Test {
protected:
    // Qt needs its application object before any widget is built, so it is set up here ahead of
    // the test body.
    void SetUp() override
    {
        fixture::qtApp();
        savedVersion = QCoreApplication::applicationVersion();
    }
    // The application version is global to the process, so a changed value would leak into later
    // tests. Pending events are run here too, before the next test starts.
    void TearDown() override
    {
        QCoreApplication::setApplicationVersion(savedVersion);
        QCoreApplication::processEvents();
    }
    QString savedVersion;
    // Records messages and dialogs instead of showing them, so a test can count them.
    ui::ScriptedDialogService dialogs;
};

TEST_F(SplashTest, FillsVersionLinesAndNotice)
{
    struct Case {
        const char* appVersion;
        const char* shown;
    };
    // A program without version information shows "Version " alone.
    for (const Case& c : {Case{"3.1", "Version 3.1.0.0"}, Case{"", "Version "}}) {
        QCoreApplication::setApplicationVersion(QLatin1String(c.appVersion));
        QWidget owner;
        owner.setGeometry(100, 50, 800, 600);
        shell::frmSplash box(&owner, sources(), dialogs);
        EXPECT_EQ(box.lblVersion->text(), QLatin1String(c.shown));
        EXPECT_EQ(box.lblViewportVersion->text(), QStringLiteral("Viewport 11.2.2"));
        EXPECT_EQ(box.lblPindricVersion->text(), QStringLiteral("Pindric 1.11.00"));
        EXPECT_EQ(box.lblCopyright->text(), QStringLiteral("Copyright notice"));
        EXPECT_EQ(box.lblStatus->text(), QStringLiteral("Loading..."));
        // A box built directly does not run its timer; the one from ShowStartupSplash() does.
        EXPECT_FALSE(box.Timer1.isActive());
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

TEST_F(SplashTest, FailingSourceStopsFillingWithAMessage)
{
    shell::SplashSources s = sources();
    s.viewportVersion = []() -> QString { throw std::runtime_error("no control"); };
    shell::frmSplash box(nullptr, s, dialogs);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error in frmSplash.  no control"));
    EXPECT_EQ(dialogs.messages()[0].icon, ui::MsgIcon::None);
    EXPECT_TRUE(box.lblVersion->text().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(box.lblPindricVersion->text().isEmpty());
    EXPECT_TRUE(box.lblCopyright->text().isEmpty());
}

TEST_F(SplashTest, StartupSplashClosesItselfAfterItsSecond)
{
    QWidget owner;
    owner.show();
    // QPointer turns null when its object is destroyed, so the waits on it prove that the box is
    // deleted, not merely hidden.
    QPointer<shell::frmSplash> box = shell::ShowStartupSplash(&owner, sources(), dialogs);
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->Timer1.isActive());
    // The wait keeps the event loop running so the timer can fire, and returns as soon as the box
    // is gone; 4000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.isNull(); }, 4000));
}

TEST_F(SplashTest, ClickOrKeyClosesTheStartupSplashEarly)
{
    QWidget owner;
    owner.show();
    for (bool click : {true, false}) {
        QPointer<shell::frmSplash> box = shell::ShowStartupSplash(&owner, sources(), dialogs);
        ASSERT_FALSE(box.isNull());
        // The click lands on a label inside the box, the key on the box itself; both have to close
        // it.
        if (click)
            QTest::mouseClick(box->lblVersion, Qt::LeftButton);
        else
            QTest::keyClick(box.data(), Qt::Key_Space);
        // 500 ms is shorter than the second the splash stays up by itself, so its timer cannot be
        // mistaken for the click or key.
        EXPECT_TRUE(QTest::qWaitFor([&box] { return box.isNull(); }, 500)) << (click ? "click" : "key");
    }
}

TEST_F(SplashTest, KeyTypedWhileTheStartupSplashIsUpClosesItAndGoesNoFurther)
{
    // The box is shown without taking the focus, yet a key press closes it as one in the box does.
    QWidget owner;
    auto* edit = new QLineEdit(&owner);
    owner.show();
    owner.activateWindow();
    edit->setFocus();
    QPointer<shell::frmSplash> box = shell::ShowStartupSplash(&owner, sources(), dialogs);
    ASSERT_FALSE(box.isNull());
    // The key is sent to the line edit, not to the box, so the splash has to catch keys meant for
    // other widgets and keep them from arriving.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.isNull(); }, 500));
    EXPECT_TRUE(edit->text().isEmpty());
    // Once it is gone, keys reach the frame again.
    QTest::keyClick(edit, Qt::Key_B);
    // Only "b" is there: the earlier "a" was swallowed, not delayed.
    EXPECT_EQ(edit->text(), QStringLiteral("b"));
}

TEST_F(SplashTest, AboutBoxGoesThroughTheDialogService)
{
    // The about box itself: shown once through the dialog service, rejected without a handler.
    shell::ShowAboutBox(nullptr, sources(), dialogs);
    ASSERT_EQ(dialogs.dialogsShown().size(), 1u);
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
