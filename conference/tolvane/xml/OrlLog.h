#pragma once
// The process-wide log of the conference control, "ORL_Client.log" at level 4 in the
// program's state folder. Note lines at level 0 ("N "), error lines at level 2 ("E ") from
// the control; the builder and reader write their error entries at level 0.
#include <cstdint>
#include <string>

class QvkLogger;

namespace orl {

QvkLogger& log();
// Points the log at the state folder (again): called by every control that is made.
void resetLogFolder();

void note(const char* source, int32_t line, const std::string& text);
void error(const char* source, int32_t line, const std::string& text);
// An error entry at level 0, as the builder and the reader report.
void report(const char* source, int32_t line, const std::string& text);

// The text with the values of `password` attributes, `Password` elements (text and `Value`)
// and `Authtok` elements replaced by "****", found by reading the markup.
std::string maskSecrets(const std::string& text);

} // namespace orl
