// make-exe: puts KESTEL2.EXE together from the image and the code segment,
// and holds the code segment to its budget.
//
// The file: an MZ header without relocations, the image (its first bytes are
// the entry, which jumps on into the code segment), then the code segment's
// code, constants and initialised variables. Its zeroed variables and stacks
// lie past the end of the file, in the memory the header asks DOS for; SS:SP
// at entry is the top of the segment, so that the program's own shrink of its
// memory block keeps prefix, image and segment.
//
// Usage: make-exe IMAGE.BIN CODE.BIN OUT.EXE BUDGET
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/tools/write_file.h"

namespace {

constexpr uint32_t kSegmentLimit = 0x10000;
constexpr size_t kHeaderBytes = 32;  // two paragraphs, no relocations

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

uint16_t word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void putWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

std::string kb(uint32_t bytes) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f KB", bytes / 1024.0);
    return s;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "make-exe: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make-exe IMAGE.BIN CODE.BIN OUT.EXE BUDGET\n");
        return 2;
    }
    const std::string out = argv[3];
    std::vector<uint8_t> image, code;
    if (!readFile(argv[1], image)) return fail(std::string("cannot read ") + argv[1]);
    if (!readFile(argv[2], code)) return fail(std::string("cannot read ") + argv[2]);
    char* end = nullptr;
    unsigned long budget = std::strtoul(argv[4], &end, 0);
    if (*argv[4] == '\0' || *end != '\0' || budget == 0 || budget > kSegmentLimit)
        return fail(std::string("the budget must be a number of bytes up to 65536, not ") + argv[4]);

    // The code segment's header (dos/entry.S).
    if (code.size() < 18 || std::string(code.begin(), code.begin() + 4) != "K2RM")
        return fail(std::string(argv[2]) + " does not begin with the code segment's header");
    const uint16_t entry = word(code, 4), fileEnd = word(code, 6), segmentEnd = word(code, 8),
                   bssStart = word(code, 10), textEnd = word(code, 12), rodataEnd = word(code, 14),
                   stacksStart = word(code, 16);
    if (code.size() > fileEnd) return fail("the code segment's file part is longer than its header says");
    code.resize(fileEnd, 0);
    // A segment end of 0 is 64 KB wrapped round: the stacks reached the limit.
    const uint32_t used = segmentEnd == 0 ? kSegmentLimit : segmentEnd;

    std::printf(
        "KESTEL2.EXE's code segment: %u bytes of its %lu-byte budget (the segment holds 65536)\n"
        "  code %s, constants %s, initialised variables %s, zeroed variables %s, stacks %s\n",
        used, budget, kb(textEnd).c_str(), kb(uint32_t(rodataEnd - textEnd)).c_str(),
        kb(uint32_t(bssStart - rodataEnd)).c_str(), kb(uint32_t(stacksStart - bssStart)).c_str(),
        kb(used - stacksStart).c_str());
    if (used > budget)
        return fail("the code segment needs " + std::to_string(used) + " bytes, over its budget of " +
                    std::to_string(budget) + " by " + std::to_string(used - budget) +
                    ": cut code or tables (or move a table into the image)");
    std::printf("  %lu bytes to spare within the budget, %u within the segment\n", budget - used,
                kSegmentLimit - used);

    // The image, then a paragraph of its own so that the image never ends
    // exactly where the segment begins (the program's pointers into the image
    // are offsets below the segment, wrapped round 4 GB).
    const size_t imageParagraphs = (image.size() + 15) / 16 + 1;
    if (imageParagraphs + (kSegmentLimit >> 4) > 0xA000) return fail("the image does not fit in conventional memory");
    image.resize(imageParagraphs * 16, 0);
    // The entry, at image offset 0: the image's segment stays in AX, and the
    // code segment lies imageParagraphs above it. 8086 instructions only, so
    // that an older processor gets as far as the message that it is too old.
    const uint8_t trampoline[] = {
        0x8C, 0xC8,                                                             // mov ax, cs
        0x89, 0xC3,                                                             // mov bx, ax
        0x81, 0xC3, uint8_t(imageParagraphs), uint8_t(imageParagraphs >> 8),  // add bx, K
        0x53,                                                                   // push bx
        0xBB, uint8_t(entry), uint8_t(entry >> 8),                              // mov bx, entry
        0x53,                                                                   // push bx
        0xCB,                                                                   // retf
    };
    std::copy(std::begin(trampoline), std::end(trampoline), image.begin());

    std::vector<uint8_t> exe(kHeaderBytes, 0);
    exe.insert(exe.end(), image.begin(), image.end());
    exe.insert(exe.end(), code.begin(), code.end());
    const size_t total = exe.size();
    const uint32_t beyondFile = used - fileEnd;
    exe[0] = 'M';
    exe[1] = 'Z';
    putWord(exe, 2, total % 512);                 // bytes in the last page
    putWord(exe, 4, (total + 511) / 512);         // pages
    putWord(exe, 6, 0);                           // relocations
    putWord(exe, 8, kHeaderBytes / 16);           // header paragraphs
    putWord(exe, 10, (beyondFile + 15) / 16);     // paragraphs needed past the file
    putWord(exe, 12, 0xFFFF);                     // as many as there are
    putWord(exe, 14, uint32_t(imageParagraphs));  // SS
    putWord(exe, 16, used & 0xFFFE);              // SP
    putWord(exe, 18, 0);                          // checksum
    putWord(exe, 20, 0);                          // IP
    putWord(exe, 22, 0);                          // CS
    putWord(exe, 24, 0x1C);                       // relocation table
    putWord(exe, 26, 0);                          // overlay

    if (!dostools::writeWholeFile(out, exe.data(), exe.size())) return fail("cannot write " + out);
    std::printf("  %s: %zu bytes before the module (image %s, code segment's file part %s)\n", out.c_str(), total,
                kb(uint32_t(image.size())).c_str(), kb(fileEnd).c_str());
    return 0;
}
