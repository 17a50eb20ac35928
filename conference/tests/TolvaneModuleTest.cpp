// What the conference module carries: its dynamic symbol table, read from the built file, holds
// the threading and locking library and the file, string and assertion helpers, and they work
// when called through the loaded module.
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Module.h"

namespace {

// The defined symbols of the file's dynamic symbol table, demangled name to linker name.
std::map<std::string, std::string> definedDynamicSymbols(const char* path)
{
    // A file that cannot be opened reads as an empty vector, which fails the size check below, so
    // the caller gets an empty map and no error.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> names;
    // The size is tested first, so the magic bytes and the class byte are known to lie inside the
    // buffer when they are read.
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return names;
    // Written as a subtraction so that huge values from the file cannot wrap around: in a file of
    // 100 bytes, offset 90 with size 20 fails because 20 is more than the 10 bytes left.
    const auto at = [&](size_t offset, size_t size) { return offset <= file.size() && size <= file.size() - offset; };
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    // The section table is copied below as an array of Elf64_Shdr, so the entry size the file
    // states must be exactly that of the struct.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || !at(header.e_shoff, size_t(header.e_shnum) * sizeof(Elf64_Shdr)))
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        // For a dynamic symbol table, sh_link is the index of the section with its names; it is
        // checked before it is used as an index.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (!at(section.sh_offset, section.sh_size) || !at(strings.sh_offset, strings.sh_size))
            return names;
        // Whole entries only: with 24-byte entries, a section of 60 bytes gives those at 0 and 24,
        // and the 12 bytes left over are ignored.
        for (size_t i = 0; i + sizeof(Elf64_Sym) <= section.sh_size; i += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + i, sizeof symbol);
            // Undefined entries are symbols the module imports. The bound on st_name also keeps
            // the subtraction two lines down above zero.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // The length is capped at the end of the string table, in case the last name there has
            // no terminator.
            const std::string linkerName(name, strnlen(name, strings.sh_size - symbol.st_name));
            int status = 0;
            char* demangled = abi::__cxa_demangle(linkerName.c_str(), nullptr, nullptr, &status);
            // A name that does not demangle, such as one with C linkage, is its own key. Linker
            // names that demangle alike, as the variants of one constructor do, share an entry,
            // and the last one read stays.
            names[status == 0 && demangled ? demangled : linkerName] = linkerName;
            // The demangler allocates its result with malloc; on failure the pointer is null,
            // which free accepts.
            std::free(demangled);
        }
    }
    return names;
}

TEST(TolvaneModule, ItsSymbolTableHoldsTheSupportLibrary)
{
    const auto symbols = definedDynamicSymbols(TOLVANE_MODULE);
    ASSERT_FALSE(symbols.empty());
    // Keys that start with the prefix sort directly from the prefix onwards, so the first key not
    // below it decides the answer.
    const auto has = [&](const std::string& prefix) {
        const auto it = symbols.lower_bound(prefix);
        return it != symbols.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    };
    // The open parenthesis ends a function's name without fixing its parameters: "debugReport(" is
    // not satisfied by debugReportText.
    for (const char* name :
         {"ZSem::ZSem(", "ZSem::Wait(", "ZSem::Signal(", "ZLightMutex::Acquire(", "ZMutex::ZMutex(", "ZMutex::Acquire(",
          "ZMutexComposite::Acquire(", "ZRWLock::ZRWLock(", "ZRWLock::AcquireRead(", "ZRWLock::AcquireWrite(",
          "typeinfo for ZRWLock::Read", "typeinfo for ZRWLock::Write",
          "ZCondVar::Wait(", "ZCondVar::Broadcast(", "atomicSwap(", "debugFormat(", "debugReport(",
          "debugReportText", "copyFile(", "fullPath(", "readLines(", "daysBetween(", "checkDiskSpace(",
          "diskSpaceFactor(", "ZThread::ZThread(char const*)", "ZThread::Start()", "ZThread::Current()",
          "ZThread::ProcessTimes(", "ZThread::TickMicroseconds()", "ZThread::SleepMicroseconds(",
          "typeinfo for ZThread::Disposed", "typeinfo for ZThread", "ZRefCheckAccess(", "ZRefCheckDereference("})
        EXPECT_TRUE(has(name)) << name;
    // The module's own code stays hidden: its control is reached through the class factory.
    EXPECT_FALSE(has("tolvane::COrlc::"));
    EXPECT_TRUE(has("DllRegisterServer"));
}

TEST(TolvaneModule, ItsHelpersWorkThroughTheLoadedModule)
{
    const auto symbols = definedDynamicSymbols(TOLVANE_MODULE);
    auto report = symbols.lower_bound("debugReportText");
    ASSERT_NE(report, symbols.end());
    // lower_bound gives the next greater key when no name starts this way, so the match has to be
    // confirmed before the address is called.
    ASSERT_EQ(report->first.rfind("debugReportText", 0), 0u) << report->first;
    platform::Module module;
    ASSERT_TRUE(module.load(TOLVANE_MODULE)) << module.errorText();
    using ReportText = std::string (*)(const char*, int32_t, const char*, const char*);
    // The lookup goes by linker name and checks no signature: ReportText must be kept equal to the
    // function's real parameters and result by hand.
    const auto reportText = module.function<ReportText>(report->second.c_str());
    ASSERT_NE(reportText, nullptr) << module.errorText();
    // The directory is dropped from the path, and the null last argument adds nothing to the text.
    EXPECT_EQ(reportText("src/ZThread.cpp", 7, "priorValue == 1", nullptr),
              "Assertion failed: priorValue == 1, ZThread.cpp:7\n");
}

// The thread services answer through the loaded module: its clock and sleep, and its own
// main-thread object, found on the thread that loaded the module and on no other.
TEST(TolvaneModule, ItsThreadServicesWorkThroughTheLoadedModule)
{
    const auto symbols = definedDynamicSymbols(TOLVANE_MODULE);
    const auto linkerName = [&](const std::string& name) {
        const auto it = symbols.find(name);
        return it == symbols.end() ? std::string() : it->second;
    };
    platform::Module module;
    ASSERT_TRUE(module.load(TOLVANE_MODULE)) << module.errorText();
    using Tick = int64_t (*)();
    using Sleep = void (*)(int64_t);
    using Current = const void* (*)();
    const auto tick = module.function<Tick>(linkerName("ZThread::TickMicroseconds()").c_str());
    // The whole signature is the key here, and int64_t demangles as "long" on 64-bit Linux.
    const auto sleep = module.function<Sleep>(linkerName("ZThread::SleepMicroseconds(long)").c_str());
    const auto current = module.function<Current>(linkerName("ZThread::Current()").c_str());
    ASSERT_NE(tick, nullptr);
    ASSERT_NE(sleep, nullptr);
    ASSERT_NE(current, nullptr);
    const int64_t before = tick();
    sleep(3000);
    // Only a lower bound is tested, since a sleeping thread may be woken late.
    EXPECT_GE(tick() - before, 3000);
    // Nothing is compared: a negative time passes if the call returns.
    sleep(-5);
    EXPECT_NE(current(), nullptr);
    // Starts as a non-null value, its own address, so the null expected below can only have come
    // from the call on the other thread.
    const void* elsewhere = &elsewhere;
    std::thread([&] { elsewhere = current(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
}

} // namespace
