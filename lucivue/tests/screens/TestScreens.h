#pragma once
// The screens of this test program: the offscreen platform with four screens of the sizes users
// meet, two of 1600 x 1000 and two of 800 x 600, one at the origin and three away from it
// (screens.json). A test names the screen it puts its frame on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "testing/QtApp.h"

namespace screens_test {

// Before the application object exists: the platform with the program's screens, also when the
// test program is started by hand.
inline void useTestScreens()
{
    if (!QCoreApplication::instance())
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + LUCIVUE_TEST_SCREENS);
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
