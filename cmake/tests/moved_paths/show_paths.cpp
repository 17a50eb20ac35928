// Prints the paths compiled into it, one a line, each followed by whether the file is there.
#include <cstdio>

static void show(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    std::printf("%s|%s\n", path, file ? "found" : "missing");
    if (file)
        std::fclose(file);
}

int main()
{
    show(SOURCE_FILE);
    show(PROGRAM_FILE);
}
