#pragma once
// Switches the process to a locale whose decimal separator is a comma for the lifetime of the
// object (as Qt does for a German user), and back afterwards.
#include <clocale>
#include <string>

namespace annotations::fakes {

class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        if (const char* old = std::setlocale(LC_ALL, nullptr))
            previous_ = old;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                break;
            }
        }
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when no such locale is installed.
    bool active() const { return active_; }

private:
    std::string previous_ = "C";
    bool active_ = false;
};

} // namespace annotations::fakes
