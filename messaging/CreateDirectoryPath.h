#pragma once
// Creates a folder with every missing parent (mode 0700, so log folders stay private).
// Both "/" and "\" separate levels; the first name of a relative path is not made (a bare
// name makes nothing). Reports nothing: callers test afterwards whether the folder exists.
// The current directory is never changed.
void createDirectoryPath(const char* path);
