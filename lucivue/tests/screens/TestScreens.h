#pragma once
// The screens of this test program: the offscreen platform with four screens of the sizes users
// meet, two of 1600 x 1000 and two of 800 x 600, one at the origin and three away from it
// (screens.json). A test names the screen it puts its frame on.
#include <string>
#include <vector>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "testing/QtApp.h"

namespace screens_test {

// The platform argument (QT_QPA_PLATFORM) of the offscreen platform with the screens that
// <configFile> describes. The platform reads its argument as Latin-1 and splits it at each ':', so
// a file whose path holds a letter beyond ASCII or a colon (a checkout in "~/My Slides: ü") would
// not be found under its own name. The file is handed over as one of the process's open
// descriptors instead, whose name is plain ASCII wherever the file lies; the descriptor stays
// open for the life of the process, for the application object that reads it. Empty when the
// file cannot be opened.
inline QByteArray offscreenPlatformWithScreens(const char* configFile)
{
    const int fd = ::open(configFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    return QByteArray("offscreen:configfile=/proc/self/fd/") + QByteArray::number(fd);
}

// Before the application object exists: the platform with the program's screens, also when the
// test program is started by hand.
inline void useTestScreens()
{
    if (!QCoreApplication::instance()) {
        const QByteArray platform = offscreenPlatformWithScreens(LUCIVUE_TEST_SCREENS);
        if (platform.isEmpty())
            ADD_FAILURE() << "cannot open the screens' configuration " << LUCIVUE_TEST_SCREENS;
        else
            qputenv("QT_QPA_PLATFORM", platform);
    }
    fixture::qtApp();
}

inline QScreen* screenNamed(const std::string& name)
{
    useTestScreens();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().toStdString() == name)
            return screen;
    ADD_FAILURE() << "no screen " << name;
    return QGuiApplication::primaryScreen();
}

// Every screen of the program by name, for the tables of cases.
inline std::vector<std::string> allScreens() { return {"1 wide", "2 small", "3 small low", "4 wide far"}; }

} // namespace screens_test
