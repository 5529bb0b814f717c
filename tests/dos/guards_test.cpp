// The DOS build's guards and the executable it puts together: the check that
// no memory is addressed through a 16-bit register (which wraps at 64 KB),
// shown to catch what it must on code compiled for the purpose; the code
// segment's budget; and KESTEL2.EXE's header and the module appended to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/command.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDosBuild = K2_DOS_BUILD;
const std::string kCheck = std::string(K2_DOS_SOURCE) + "/check-string-addressing.sh";

uint32_t word(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t dword(const std::string& b, size_t at) { return word(b, at) | word(b, at + 2) << 16; }

TEST(DosGuards, TheBuiltCodeAddressesNothingThrough16BitRegisters) {
    ASSERT_TRUE(fs::exists(kDosBuild / "kestel2.elf")) << (kDosBuild / "kestel2.elf") << " is missing: " << K2_DOS_MISSING;
    fs::path dir = k2test::freshDir("dos-guards", "built");
    k2test::CommandResult r = k2test::runCommand(dir, "'" + kCheck + "' '" + (kDosBuild / "kestel2.elf").string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
}

// Each case is compiled for real mode as the DOS build compiles, with or
// without the flag that keeps the compiler's own string instructions out.
struct Fixture {
    const char* name;
    const char* source;
    const char* flags;
    bool caught;
    const char* function = "copy";
};

const Fixture kFixtures[] = {
    // A copy of a large structure: the compiler emits rep movsl, which in
    // 16-bit code copies through SI and DI.
    {"struct-copy", "struct Big { int v[64]; };\nvoid copy(Big* to, const Big* from) { *to = *from; }\n", "", true},
    {"struct-copy-called", "struct Big { int v[64]; };\nvoid copy(Big* to, const Big* from) { *to = *from; }\n",
     "-mstringop-strategy=libcall", false},
    {"plain-movsb", "void copy(void* to, const void* from, unsigned n) {\n"
                    "    asm volatile(\"rep movsb\" : \"+D\"(to), \"+S\"(from), \"+c\"(n) : : \"memory\");\n}\n",
     "", true},
    {"addr32-movsb", "void copy(void* to, const void* from, unsigned n) {\n"
                     "    asm volatile(\"addr32 rep movsb\" : \"+D\"(to), \"+S\"(from), \"+c\"(n) : : \"memory\");\n}\n",
     "", false},
    {"stosb-through-di", "void fill(unsigned char* to) { asm volatile(\"stosb\" : \"+D\"(to) : \"a\"(0) : \"memory\"); }\n", "",
     true, "fill"},
};

TEST(DosGuards, TheAddressingCheckCatchesA16BitStringCopy) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        fs::path dir = k2test::freshDir("dos-guards", f.name);
        std::ofstream(dir / "fixture.cpp") << f.source;
        k2test::CommandResult build = k2test::runCommand(
            dir, std::string("g++ -std=c++20 -m16 -march=i386 -ffreestanding -fno-pic -fno-exceptions -Os ") + f.flags +
                     " -c fixture.cpp -o fixture.o");
        ASSERT_EQ(build.status, 0) << build.err;
        k2test::CommandResult check = k2test::runCommand(dir, "'" + kCheck + "' fixture.o");
        if (f.caught) {
            EXPECT_EQ(check.status, 1);
            // It names the instruction and the function it is in.
            EXPECT_NE(check.err.find("16-bit memory addressing"), std::string::npos) << check.err;
            EXPECT_NE(check.err.find(f.function), std::string::npos) << check.err;
            EXPECT_NE(check.err.find("(%di)"), std::string::npos) << check.err;
        } else {
            EXPECT_EQ(check.status, 0) << check.err;
        }
    }
}

TEST(DosGuards, TheCodeSegmentIsHeldToItsBudget) {
    ASSERT_TRUE(fs::exists(kDosBuild / "code.bin")) << (kDosBuild / "code.bin") << " is missing: " << K2_DOS_MISSING;
    fs::path dir = k2test::freshDir("dos-guards", "budget");
    std::string makeExe = "'" + (kDosBuild / "make-exe").string() + "' '" + (kDosBuild / "image.bin").string() +
                          "' '" + (kDosBuild / "code.bin").string() + "' out.exe ";
    k2test::CommandResult fits = k2test::runCommand(dir, makeExe + "61440");
    ASSERT_EQ(fits.status, 0) << fits.err;
    // The report says how much of the budget the segment uses.
    EXPECT_NE(fits.out.find("of its 61440-byte budget"), std::string::npos) << fits.out;
    // One byte too few, and the build stops, saying by how much.
    size_t used = std::stoul(fits.out.substr(fits.out.find("segment: ") + 9));
    k2test::CommandResult over = k2test::runCommand(dir, makeExe + std::to_string(used - 1));
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("over its budget of " + std::to_string(used - 1) + " by 1"), std::string::npos) << over.err;
    EXPECT_FALSE(fs::exists(dir / "out.exe.part"));
}

TEST(DosGuards, TheExecutableCarriesTheModuleWhereItsHeaderEnds) {
    ASSERT_TRUE(fs::exists(kDosBuild / "KESTEL2.EXE")) << (kDosBuild / "KESTEL2.EXE") << " is missing: " << K2_DOS_MISSING;
    std::string exe = k2test::slurp(kDosBuild / "KESTEL2.EXE");
    std::string mod = k2test::slurp(fs::path(K2_SOURCE_DIR) / "assets" / "kestel2.mod");
    ASSERT_GT(exe.size(), 64u);
    ASSERT_EQ(exe.substr(0, 2), "MZ");
    // DOS loads what the header says: whole pages, the last one partly.
    uint32_t lastPage = word(exe, 2), pages = word(exe, 4);
    uint32_t loaded = pages * 512 - (lastPage ? 512 - lastPage : 0);
    EXPECT_EQ(word(exe, 6), 0u) << "relocations";
    // The module comes right after, and the module record says so.
    size_t record = exe.find("kestel2/module@@");
    ASSERT_NE(record, std::string::npos);
    EXPECT_EQ(dword(exe, record + 16), loaded);
    EXPECT_EQ(dword(exe, record + 20), mod.size());
    EXPECT_EQ(exe.size(), loaded + mod.size());
    EXPECT_EQ(exe.substr(loaded), mod);
    // The stack at the top of the code segment, which lies in memory that
    // the header asks for past the file: the program's own shrink keeps it.
    uint32_t headerBytes = word(exe, 8) * 16, ss = word(exe, 14), sp = word(exe, 16);
    uint32_t past = word(exe, 10) * 16;
    EXPECT_LE(ss * 16 + sp, loaded - headerBytes + past);
    EXPECT_GT(ss * 16 + sp, loaded - headerBytes);
    EXPECT_EQ(word(exe, 20), 0u) << "IP: the image's first byte";
    EXPECT_EQ(word(exe, 22), 0u) << "CS: the image's first byte";
}

}  // namespace
