#pragma once
// The program's command line: image paths or URLs (an image optionally followed by an
// annotation file), image-set files (.wmx) and inline image-set XML, with the switches /M
// (allow a second instance), /L (logging) and /T (testing menu). The same text comes from the
// program's own arguments and from later starts that hand theirs over.
#include <QChar>
#include <QString>
#include <QStringList>

namespace shell {

struct ShellContext;
struct ShellState;

// Splits on blanks (the space character only); a double quote flips the in-quotes state and
// stays in the piece, blanks inside quotes do not split, and runs of blanks give no empty
// pieces.
QStringList SplitCommandLine(const QString& text);
// The same, leaving the pieces in the state's CommandArgs.
void SplitCommandLine(ShellState& state, const QString& text);

// The upper-case letter of an acting switch, or a null QChar. Only the exact two-character
// pieces "/M", "/L" and "/T" (either case) act: every absolute path on this system begins
// with "/", so "/Media/x.kvd" and "/log" are paths.
QChar SwitchLetter(const QString& piece);
// A switch piece: "/" followed by one character other than "/", or a lone "/". Only the
// letters above act; the others are switches that do nothing, so they never join a path.
bool IsSwitch(const QString& piece);

// The command text of the program's arguments (without the program itself): the arguments
// joined by blanks, each that holds a blank or begins with "<" put in double quotes, so the
// text splits back into the same pieces. Empty arguments are left out.
QString CommandTextFromArguments(const QStringList& arguments);

// Runs one command line: switches first as met, inline image-set XML at once, then the image
// set or image it names. Reports nothing itself; the image-set reader and the opening report
// their failures.
void ProcessCommandLine(ShellContext& context, const QString& text);

// The extension of a path: the text after the last "." of its last component ("/" or "\"
// separated), empty when there is none.
QString PathExtension(const QString& path);

} // namespace shell
