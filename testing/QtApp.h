#pragma once
// The one application object of a widget test program, on the offscreen platform unless the
// environment names another. Created at first use and kept until the program ends.
#include <QApplication>

namespace fixture {

inline QApplication* qtApp()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lucivue_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

} // namespace fixture
