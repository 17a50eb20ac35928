#pragma once
// Participants of a slide conference for tests: each a real main frame with its own shell
// state, settings store and conference window (with its own conference client control),
// driven through the window's controls with QTest against the fake conference server.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "../FrameFixture.h"
#include "remote/ConferenceServerWindow.h"
#include "remote/ConferenceWindow.h"
#include "remote/ConferenceWindowHost.h"
#include "conference/tolvane/xml/OrlLog.h"
#include "messaging/QvkLogger.h"
#include "testing/FakeConferenceServer.h"
#include "testing/TempEnv.h"

namespace remote_test {

// One participant: a frame of its own (application name `application` in the settings store).
struct Participant {
    explicit Participant(const QString& application) : settings(application) {}

    mainframe::MainFrame& make()
    {
        frame = std::make_unique<mainframe::MainFrame>(mainframe::MainFrame::Services{shell, settings, cipher, dialogs});
        settings.WriteBoolean(QStringLiteral("News"), QStringLiteral("PeriodicallyDisplayNews"), false);
        frame->Load();
        // One size for every participant, inside the screen whatever frames are shown already.
        frame->resize(780, 561);
        // Shown as the program shows it, so its image windows have their sizes.
        frame->show();
        QCoreApplication::processEvents();
        return *frame;
    }

    remote::ConferenceWindowHost& host() const
    {
        return dynamic_cast<remote::ConferenceWindowHost&>(*frame->neighbours.conference);
    }

    // View > Slide Conference; the window that opened.
    remote::ConferenceWindow* openWindow()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuViewQmrWindow"));
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        remote::ConferenceWindow* window = host().form();
        if (window)
            window->pause = [](int) { QCoreApplication::processEvents(); };
        return window;
    }

    // "Tqv Server...": logs in as `name`, then creates `conference` (or joins the first one
    // listed when `create` is false), all typed and clicked as a user would.
    void login(uint16_t port, const QString& name, bool create, const QString& conference = {})
    {
        remote::ConferenceWindow* window = host().form();
        ASSERT_NE(window, nullptr);
        if (create)
            dialogs.queueInput(conference);
        dialogs.queueDialog([this, port, name, create](QDialog& dialog) {
            auto& server = dynamic_cast<remote::ConferenceServerWindow&>(dialog);
            server.txtServer->clear();
            QTest::keyClicks(server.txtServer, QStringLiteral("127.0.0.1"));
            server.txtPort->clear();
            QTest::keyClicks(server.txtPort, QString::number(port));
            server.txtUserName->clear();
            QTest::keyClicks(server.txtUserName, name);
            QTest::mouseClick(server.cmdLogin, Qt::LeftButton);
            loginStatus = server.lblStatus->text();
            listed = server.lstConferences->topLevelItemCount();
            if (listed > 0)
                elapsed = server.lstConferences->topLevelItem(0)->text(2);
            joinEnabled = server.cmdJoinConference->isEnabled();
            QTest::mouseClick(create ? server.cmdCreateConference : server.cmdJoinConference, Qt::LeftButton);
        });
        QTest::mouseClick(window->cmdQmrServer, Qt::LeftButton);
    }

    remote::ConferenceWindow* window() const { return host().form(); }

    shell::ShellState shell;
    shell::Settings settings;
    fixture::ReversingCipher cipherService;
    shell::SettingsCipher cipher{cipherService};
    ui::ScriptedDialogService dialogs;
    std::unique_ptr<mainframe::MainFrame> frame;
    QString loginStatus;
    int listed = -1;
    QString elapsed;
    bool joinEnabled = false;
};

// Waits (at most a minute, far beyond what it takes on the most loaded machine) for a
// condition that the conference traffic makes true.
inline bool eventually(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 60000);
}

// What the conference control has logged so far ("ORL_Client.log" in the state folder).
inline std::string conferenceLog(const fixture::TempEnv& env)
{
    orl::log().Flush();
    std::ifstream in(env.stateDir() / "ORL_Client.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConferenceTest : public fixture::TempEnvTest {
protected:
    void SetUp() override
    {
        fixture::TempEnvTest::SetUp();
        fixture::qtApp();
        ASSERT_TRUE(server.ok());
        uiScope = std::make_unique<ui::ScopedDialogService>(unexpected);
    }

    void TearDown() override
    {
        leader.frame.reset();
        follower.frame.reset();
        QCoreApplication::processEvents();
        uiScope.reset();
    }

    fixture::FakeConferenceServer server;
    Participant leader{QStringLiteral("Lucivue")};
    Participant follower{QStringLiteral("LucivueFollower")};
    // Boxes that do not go through a frame's own dialog service end up here.
    ui::ScriptedDialogService unexpected;
    std::unique_ptr<ui::ScopedDialogService> uiScope;
};

} // namespace remote_test
