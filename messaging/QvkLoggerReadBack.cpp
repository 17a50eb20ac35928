// Read-back of what was logged: the module's recent error texts and the error and warning
// lines of a numbered log file.
#include "messaging/QvkLogger.h"

#include <cstdio>
#include <string_view>

#include "messaging/FormatString.h"
#include "messaging/QvkManageMutex.h"

namespace {

constexpr size_t kLineBuffer = 8192;
constexpr size_t kMarkerWindow = 50;

// One piece: the rest of a line through its line feed, at most kLineBuffer - 1 bytes.
size_t ReadPiece(FILE* file, char* buffer)
{
    size_t n = 0;
    while (n < kLineBuffer - 1) {
        const int c = std::getc(file);
        if (c == EOF)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return n;
}

bool IsErrorOrWarning(std::string_view piece)
{
    const size_t error = piece.find(") E ");
    if (error != std::string_view::npos)
        return error < kMarkerWindow;
    const size_t warning = piece.find(") W ");
    return warning != std::string_view::npos && warning < kMarkerWindow;
}

} // namespace

void QvkLogger::TakeRecentErrors(std::vector<std::string>& errors)
{
    ModuleErrors& module = TheModuleErrors();
    int status = 0;
    QvkManageMutex guard(&module.mutex, &status, nullptr);
    errors.assign(std::make_move_iterator(module.list.begin()), std::make_move_iterator(module.list.end()));
    module.list.clear();
}

void QvkLogger::CopyRecentErrors(std::vector<std::string>& errors)
{
    ModuleErrors& module = TheModuleErrors();
    int status = 0;
    QvkManageMutex guard(&module.mutex, &status, nullptr);
    errors.assign(module.list.begin(), module.list.end());
}

int32_t QvkLogger::ReadErrorsAndWarnings(const int32_t& fileIndex, std::vector<std::string>& lines)
{
    int status = 0;
    QvkManageMutex guard(&fMutex, &status, nullptr);
    const std::string name = fileIndex == 0 ? std::string("tessaron.log") : FormatString("tessaron%d.log", fileIndex);
    // An empty folder is the current directory, as for the writer (never the root folder).
    const std::string path = fFolder.empty() ? name : fFolder + "/" + name;
    lines.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 89;
    char buffer[kLineBuffer];
    for (size_t n; (n = ReadPiece(file, buffer)) > 0;) {
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] == '\r' || buffer[i] == '\n')
                buffer[i] = ' ';
        const std::string_view piece(buffer, n);
        if (IsErrorOrWarning(piece))
            lines.emplace_back(piece);
    }
    std::fclose(file);
    return 1;
}
