#pragma once
// Support for the tests of the settings, locale and helper units: the offscreen application
// object, the path of the built cipher library, and a scope that switches the C locale.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QString>

namespace settingstest {

inline QCoreApplication* app()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lucivue_shell_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// libHalvern.so of the build the tests belong to (CTest names the build folder; run by hand,
// the test program sits in the build's bin folder).
inline std::string halvernPath()
{
    if (const char* build = std::getenv("LUCIVUE_BUILD_DIR"); build && *build)
        return std::string(build) + "/lib/libHalvern.so";
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path().parent_path() / "lib" / "libHalvern.so").string();
}

// Runs the enclosed code with the process's C locale set to `name` (for example a locale with
// a decimal comma), restoring the previous one.
class CLocale {
public:
    explicit CLocale(const char* name)
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            previous_ = current;
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_ = "C";
    bool ok_ = false;
};

} // namespace settingstest
