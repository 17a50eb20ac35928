#pragma once
// Small helpers shared by the local slide readers: routing library messages to the caller's
// messenger, side-file names beside a slide, and whole-file reads with a size cap.
#include "local/cImageFileLocal.h"

#include <cstdint>
#include <optional>
#include <string>

struct cClientContext;

namespace local {

// Sends the messages of the object's TIFF handles to the context's messenger for the lifetime
// of the scope (nested scopes restore the outer target), and makes that messenger the current
// one of the library hooks when it logs.
class RouteScope {
public:
    RouteScope(cImageFileLocal::MessageRoute& route, cClientContext& context);
    ~RouteScope();
    RouteScope(const RouteScope&) = delete;
    RouteScope& operator=(const RouteScope&) = delete;

private:
    cImageFileLocal::MessageRoute& route_;
    cMessenger* previous_;
};

// libtiff per-handle handler whose user data is a MessageRoute; messages without a target are
// dropped (no other messenger is known to be alive then).
int tiffRouteHandler(TIFF* tif, void* route, const char* module, const char* fmt, va_list args);
// The same for errors, which the route also keeps as its last error.
int tiffRouteErrorHandler(TIFF* tif, void* route, const char* module, const char* fmt, va_list args);

// Why a file could not be opened, for the text of the open error: "file is empty" for an empty
// file, "the file holds a JPEG picture, not a TIFF" for a JPEG stream, else libtiff's last error and the text of the system error `error` (when not 0),
// joined by "; ". Empty when nothing is known.
std::string openFailureReason(const std::string& path, int error, const std::string& libraryError);

// The slide path without its extension: cut before the last "." of its last component (a path
// whose file name has no "." stays whole), so that the side files of one slide never take the
// name of a folder above it.
std::string sideBase(const std::string& path);
// True when the last component of the path has a ".".
bool hasExtension(const std::string& path);

// The side file `name` (a full path): the exact name when it exists, else an entry of its
// folder whose name matches without regard to case, else nothing.
std::optional<std::string> findSideFile(const std::string& name);
// The file to read or replace: the existing file that findSideFile finds, else `name` itself.
std::string sideFileTarget(const std::string& name);

enum class ReadResult { Ok, OpenFailed, TooLarge, ShortRead };
// Reads a whole file of at most maxBytes bytes; errnoOut receives errno of a failure.
ReadResult readWholeFile(const std::string& path, int64_t maxBytes, std::string& out, int& errnoOut);

// Size of an open stream's file in bytes, 0 when unknown.
int64_t streamFileSize(std::FILE* stream);

// C-locale atol of the number at the start of text (leading blanks skipped).
long parseLong(const char* text);

} // namespace local
