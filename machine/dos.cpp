/*
 * Answers the DOS calls of one emulated program: console output, interrupt vectors, read-only
 * files and memory blocks. boot lays out a single free block, load carves the environment and the
 * program out of it, handle dispatches each call on AH, and exit gives everything back and ends
 * the run by throwing. The block chain lives in the emulated memory itself, where the program can
 * overwrite it, so it is walked afresh through arena for each operation. Open files are kept on
 * the host side in files_, and psp_ names the owner of new blocks.
 */
#include "machine/dos.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/machine.h"

namespace machine {

namespace {
// DOS's own error numbers, which programs may compare against, so the values are fixed.
constexpr uint16_t kErrInvalidFunction = 0x01;
constexpr uint16_t kErrFileNotFound = 0x02;
constexpr uint16_t kErrPathNotFound = 0x03;
constexpr uint16_t kErrTooManyFiles = 0x04;
constexpr uint16_t kErrAccessDenied = 0x05;
constexpr uint16_t kErrInvalidHandle = 0x06;
constexpr uint16_t kErrArenaTrashed = 0x07;
constexpr uint16_t kErrNoMemory = 0x08;
constexpr uint16_t kErrInvalidBlock = 0x09;
constexpr uint16_t kErrInvalidAccess = 0x0C;
}  // namespace

// Files served from memory have no FILE to close. After exit the table is empty, so nothing is
// closed twice.
Dos::~Dos() {
    for (auto& [h, f] : files_)
        if (f.file) std::fclose(f.file);
}

// Addresses wrap at 1 MB as with 20 address lines: 0x100010 reads 0x00010.
uint8_t Dos::byteAt(uint32_t linear) const { return m_.memoryByte(linear & 0xFFFFF); }
void Dos::setByte(uint32_t linear, uint8_t v) { m_.setMemoryByte(linear & 0xFFFFF, v); }
uint16_t Dos::wordAt(uint32_t linear) const { return uint16_t(byteAt(linear) | byteAt(linear + 1) << 8); }
void Dos::setWord(uint32_t linear, uint16_t v) {
    setByte(linear, uint8_t(v));
    setByte(linear + 1, uint8_t(v >> 8));
}

// The header takes one paragraph before its block and is not counted in the size, so the next
// header stands at mcb + paragraphs + 1. 'M' means another follows, 'Z' ends the chain.
void Dos::writeMcb(uint16_t mcb, bool last, uint16_t owner, uint16_t paragraphs) {
    uint32_t at = uint32_t(mcb) * 16;
    setByte(at, last ? 'Z' : 'M');
    setWord(at + 1, owner);
    setWord(at + 3, paragraphs);
}

void Dos::boot(uint32_t conventionalBytes) {
    // 640 KB is 655360 / 16 = 0xA000 paragraphs, which is also the cap: blocks never reach into
    // video memory.
    top_ = uint16_t(std::min<uint32_t>(conventionalBytes / 16, 0xA000));
    // DOS's own data below the first block, then one free block to the top.
    writeMcb(kFirstMcb, true, kOwnerFree, uint16_t(top_ - kFirstMcb - 1));
    // INT 12h's answer in the BIOS data area.
    setWord(0x413, uint16_t(conventionalBytes / 1024));
}

// A copy of the chain as it stands in memory. A damaged header ends the walk early, leaving a list
// that is empty or whose final entry is not marked last; allocate recognises damage by that.
std::vector<Dos::Block> Dos::arena() const {
    std::vector<Block> blocks;
    uint16_t mcb = kFirstMcb;
    for (int guard = 0; guard < 0x10000; ++guard) {
        uint8_t type = byteAt(uint32_t(mcb) * 16);
        if (type != 'M' && type != 'Z') break;
        Block b{mcb, wordAt(uint32_t(mcb) * 16 + 1), wordAt(uint32_t(mcb) * 16 + 3), type == 'Z'};
        blocks.push_back(b);
        if (b.last) break;
        // Added in 32 bits, so a corrupt size cannot wrap round to a lower segment and make the
        // walk go in circles.
        uint32_t next = uint32_t(mcb) + b.paragraphs + 1;
        if (next >= top_) break;
        mcb = uint16_t(next);
    }
    return blocks;
}

// Only the exact start of a block counts, one paragraph past its header; a segment inside a block
// is refused.
bool Dos::validChainTo(uint16_t blockSegment) const {
    for (const Block& b : arena())
        if (uint16_t(b.mcb + 1) == blockSegment) return true;
    return false;
}

void Dos::coalesce() {
    auto blocks = arena();
    for (size_t i = 0; i + 1 < blocks.size();) {
        if (blocks[i].owner == kOwnerFree && blocks[i + 1].owner == kOwnerFree) {
            // The swallowed header becomes usable too: free blocks of 0x10 and 0x20 paragraphs
            // merge into 0x31.
            uint32_t size = uint32_t(blocks[i].paragraphs) + blocks[i + 1].paragraphs + 1;
            blocks[i].paragraphs = uint16_t(size);
            blocks[i].last = blocks[i + 1].last;
            writeMcb(blocks[i].mcb, blocks[i].last, kOwnerFree, blocks[i].paragraphs);
            // The index stays put after a merge, so a run of three or more free blocks collapses
            // into one.
            blocks.erase(blocks.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
}

uint16_t Dos::largestFree() const {
    uint16_t best = 0;
    for (const Block& b : arena())
        if (b.owner == kOwnerFree) best = std::max(best, b.paragraphs);
    return best;
}

size_t Dos::openFiles() const { return files_.size(); }

// All checks come before the first write, so a refused program leaves the block chain as it was.
bool Dos::load(const Executable& exe, pc::EntryState& entry, std::string& error) {
    if (exe.name.empty() || exe.stackBytes == 0) {
        error = "the program has no name or no stack: an EXE file gives both";
        return false;
    }
    uint32_t imageParagraphs = uint32_t((exe.image.size() + 15) / 16);
    uint32_t stackParagraphs = (uint32_t(exe.stackBytes) + 15) / 16;
    // A small environment block first, as COMMAND.COM passes one.
    std::string env = "COMSPEC=C:\\COMMAND.COM";
    env.push_back('\0');
    env += "PATH=C:\\";
    env.push_back('\0');
    env.push_back('\0');
    // The explicit length is needed because the literal contains a zero byte. This word counts the
    // strings that follow the list: one, the program's path.
    env += std::string("\x01\x00", 2);
    env += "C:\\" + exe.name;
    env.push_back('\0');
    // With an 11-character name the block is 50 bytes, hence 4 paragraphs.
    uint16_t envParagraphs = uint16_t((env.size() + 15) / 16);

    auto blocks = arena();
    if (blocks.empty() || blocks.back().owner != kOwnerFree) {
        error = "Memory allocation error";
        return false;
    }
    const Block free = blocks.back();
    // Besides the environment this covers one more header, the 0x10 paragraphs of the PSP, the
    // image and its stack.
    uint32_t need = envParagraphs + 1 + 0x10 + imageParagraphs + stackParagraphs;
    if (need > free.paragraphs) {
        error = "Program too big to fit in memory";
        return false;
    }
    uint16_t envMcb = free.mcb;
    uint16_t progMcb = uint16_t(envMcb + envParagraphs + 1);
    uint16_t psp = uint16_t(progMcb + 1);
    // Owned by the program although it lies outside its block, so that exit frees it along with
    // the rest.
    writeMcb(envMcb, false, psp, envParagraphs);
    // MAXALLOC is FFFFh, so the program owns all the rest.
    writeMcb(progMcb, true, psp, uint16_t(top_ - psp));
    for (size_t i = 0; i < env.size(); ++i) setByte(uint32_t(envMcb + 1) * 16 + uint32_t(i), uint8_t(env[i]));

    uint32_t p = uint32_t(psp) * 16;
    for (uint32_t i = 0; i < 256; ++i) setByte(p + i, 0);
    setByte(p + 0x00, 0xCD);
    setByte(p + 0x01, 0x20);
    setWord(p + 0x02, top_);
    // The handle table: 20 entries, FFh for unused. The first five are taken, which is why open
    // hands out handles from 5 to 19. The words at 0x32 and 0x34 give its size and place and must
    // agree with it.
    for (uint32_t i = 0; i < 20; ++i) setByte(p + 0x18 + i, 0xFF);
    setByte(p + 0x18, 1);
    setByte(p + 0x19, 1);
    setByte(p + 0x1A, 1);
    setByte(p + 0x1B, 0);
    setByte(p + 0x1C, 2);
    setWord(p + 0x2C, uint16_t(envMcb + 1));
    setWord(p + 0x32, 20);
    setWord(p + 0x34, 0x18);
    setWord(p + 0x36, psp);
    setByte(p + 0x50, 0xCD);
    setByte(p + 0x51, 0x21);
    setByte(p + 0x52, 0xCB);
    // An empty command tail: length zero, then the carriage return that ends it.
    setByte(p + 0x80, 0);
    setByte(p + 0x81, 0x0D);

    uint16_t loadSegment = uint16_t(psp + 0x10);
    uint8_t* image = m_.ram(loadSegment, 0, uint32_t(exe.image.size()));
    if (!exe.image.empty()) std::memcpy(image, exe.image.data(), exe.image.size());

    entry.cs = loadSegment;
    entry.ip = exe.entryOffset;
    // The stack starts at the first paragraph behind the image and SP at its far end, as it grows
    // downwards.
    entry.ss = uint16_t(loadSegment + imageParagraphs);
    entry.sp = exe.stackBytes;
    entry.ds = entry.es = psp;
    psp_ = psp;
    column_ = 0;
    return true;
}

void Dos::handle(pc::Regs& r) {
    // Cleared up front, so a service touches the carry only when it fails.
    r.carry = false;
    switch (r.ah()) {
    case 0x02: printChar(r.dl()); r.setAl(r.dl()); return;
    case 0x09: printString(r); return;
    case 0x25:
        // A vector is four bytes, offset before segment: vector 0x1C sits at 0x70 and 0x72.
        setWord(uint32_t(r.al()) * 4, r.dx);
        setWord(uint32_t(r.al()) * 4 + 2, r.ds);
        return;
    case 0x30: r.ax = 0x0005; r.bx = 0; r.cx = 0; return;  // DOS 5.0
    case 0x35:
        r.bx = wordAt(uint32_t(r.al()) * 4);
        r.es = wordAt(uint32_t(r.al()) * 4 + 2);
        return;
    case 0x3D: open(r); return;
    case 0x3E: close(r); return;
    case 0x3F: read(r); return;
    case 0x42: seek(r); return;
    case 0x48: allocate(r); return;
    case 0x49: release(r); return;
    case 0x4A: resize(r); return;
    // Needs no return, since exit always throws.
    case 0x4C: exit(r.al());
    case 0x62: r.bx = psp_; return;
    default: fail(r, kErrInvalidFunction); return;
    }
}

void Dos::printChar(uint8_t c) {
    if (c == '\t') {
        // A tab prints at least one space: three from column 5, eight from column 8.
        do printChar(' ');
        while (column_ % 8 != 0);
        return;
    }
    m_.consoleByte(c);
    m_.videoBios().teletype(c);
    // Follows the cursor only for the sake of tabs. A line feed and the other control codes leave
    // the column alone, and it wraps at 80.
    if (c == '\r') column_ = 0;
    else if (c == '\b') column_ = column_ ? uint8_t(column_ - 1) : 0;
    else if (c >= 0x20 || c == 0) column_ = uint8_t((column_ + 1) % 80);
}

void Dos::printString(pc::Regs& r) {
    uint32_t at = uint32_t(r.ds) * 16 + r.dx;
    // Bounded to 64 KB in case the closing '$' is absent.
    for (uint32_t n = 0; n < 0x10000; ++n) {
        uint8_t c = byteAt(at + n);
        if (c == '$') break;
        printChar(c);
    }
    r.setAl('$');
}

// First fit: the lowest free block that is large enough is taken. Merging first keeps neighbouring
// free blocks from being judged too small one by one.
void Dos::allocate(pc::Regs& r) {
    coalesce();
    auto blocks = arena();
    if (blocks.empty() || !blocks.back().last) return fail(r, kErrArenaTrashed);
    uint16_t want = r.bx;
    for (const Block& b : blocks) {
        if (b.owner != kOwnerFree || b.paragraphs < want) continue;
        if (b.paragraphs > want) {
            // The remainder needs a header of its own: 40 paragraphs taken from 100 leave 59. A
            // remainder of one paragraph becomes a free block of size 0.
            uint16_t rest = uint16_t(b.paragraphs - want - 1);
            writeMcb(uint16_t(b.mcb + want + 1), b.last, kOwnerFree, rest);
            writeMcb(b.mcb, false, psp_ ? psp_ : kOwnerDos, want);
        } else {
            writeMcb(b.mcb, b.last, psp_ ? psp_ : kOwnerDos, want);
        }
        r.ax = uint16_t(b.mcb + 1);
        return;
    }
    // Programs ask for FFFFh paragraphs to learn this number; such a request cannot be met below
    // the cap set in boot.
    r.bx = largestFree();
    fail(r, kErrNoMemory);
}

// Only the owner changes here; joining with free neighbours is left to a later allocate, resize or
// exit.
void Dos::release(pc::Regs& r) {
    if (!validChainTo(r.es)) return fail(r, kErrInvalidBlock);
    uint16_t mcb = uint16_t(r.es - 1);
    setWord(uint32_t(mcb) * 16 + 1, kOwnerFree);
}

void Dos::resize(pc::Regs& r) {
    if (!validChainTo(r.es)) return fail(r, kErrInvalidBlock);
    uint16_t mcb = uint16_t(r.es - 1);
    uint32_t at = uint32_t(mcb) * 16;
    bool last = byteAt(at) == 'Z';
    uint16_t owner = wordAt(at + 1);
    uint16_t size = wordAt(at + 3);
    uint16_t want = r.bx;
    if (want <= size) {
        if (want < size) {
            // The rest becomes a free block of its own.
            writeMcb(uint16_t(mcb + want + 1), last, kOwnerFree, uint16_t(size - want - 1));
            writeMcb(mcb, false, owner, want);
            // Joins the part just cut off with a free block that may already follow it.
            coalesce();
        }
        return;
    }
    // Growing needs free blocks right behind this one.
    coalesce();
    uint32_t available = size;
    if (!last) {
        uint16_t next = uint16_t(mcb + size + 1);
        uint32_t nat = uint32_t(next) * 16;
        // Its header is gained as well: a block of 0x20 before a free one of 0x10 can grow to
        // 0x31.
        if (wordAt(nat + 1) == kOwnerFree) available += uint32_t(wordAt(nat + 3)) + 1;
    }
    if (available < want) {
        // On failure BX tells the largest size this block could have, and the block itself keeps
        // its size.
        r.bx = uint16_t(available);
        return fail(r, kErrNoMemory);
    }
    // Here want exceeds size yet fits, so a free block is certain to follow and its header can be
    // read.
    uint16_t next = uint16_t(mcb + size + 1);
    uint32_t nat = uint32_t(next) * 16;
    bool nextLast = byteAt(nat) == 'Z';
    if (available == want) {
        writeMcb(mcb, nextLast, owner, want);
    } else {
        writeMcb(mcb, false, owner, want);
        // Growing 0x20 to 0x28 out of 0x31 leaves 8 free, ending where the old free block ended.
        writeMcb(uint16_t(mcb + want + 1), nextLast, kOwnerFree, uint16_t(available - want - 1));
    }
}

void Dos::open(pc::Regs& r) {
    if ((r.al() & 7) != 0) {
        // The drive is read-only.
        return fail(r, (r.al() & 7) > 2 ? kErrInvalidAccess : kErrAccessDenied);
    }
    std::string name;
    uint32_t at = uint32_t(r.ds) * 16 + r.dx;
    for (uint32_t i = 0; i < 128; ++i) {
        uint8_t c = byteAt(at + i);
        if (c == 0) break;
        // Lookups use upper case, so names in held_ and drive_ must be stored that way to be
        // found.
        name.push_back(char(std::toupper(c)));
    }
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != 'C') return fail(r, kErrPathNotFound);
        name.erase(0, 2);
    }
    if (!name.empty() && name[0] == '\\') name.erase(0, 1);
    // Only the root of C: exists: "c:\data.bin" becomes DATA.BIN, while a remaining separator
    // means a directory.
    if (name.find_first_of("\\/:") != std::string::npos) return fail(r, kErrPathNotFound);
    auto held = held_.find(name);
    auto it = drive_.find(name);
    if (held == held_.end() && it == drive_.end()) return fail(r, kErrFileNotFound);
    uint16_t handle = 5;
    while (files_.count(handle)) ++handle;
    if (handle >= 20) return fail(r, kErrTooManyFiles);
    // A file held in memory takes precedence over one of the same name on the drive.
    if (held != held_.end()) {
        files_[handle] = OpenFile{nullptr, held->second, 0};
    } else {
        std::FILE* f = std::fopen(it->second.c_str(), "rb");
        if (!f) return fail(r, kErrFileNotFound);
        files_[handle] = OpenFile{f, nullptr, 0};
    }
    r.ax = handle;
}

void Dos::close(pc::Regs& r) {
    auto it = files_.find(r.bx);
    if (it == files_.end()) return fail(r, kErrInvalidHandle);
    if (it->second.file) std::fclose(it->second.file);
    files_.erase(it);
}

void Dos::read(pc::Regs& r) {
    auto it = files_.find(r.bx);
    if (it == files_.end()) return fail(r, kErrInvalidHandle);
    OpenFile& f = it->second;
    if (f.position < 0) return fail(r, kErrAccessDenied);
    uint32_t count = r.cx;
    std::vector<uint8_t> buf(count);
    size_t got = 0;
    if (f.bytes) {
        // At or past the end nothing is copied and the call succeeds with AX = 0, which is how a
        // program sees the end of the file.
        if (uint64_t(f.position) < f.bytes->size()) {
            got = std::min<size_t>(count, f.bytes->size() - size_t(f.position));
            std::copy_n(f.bytes->begin() + std::ptrdiff_t(f.position), got, buf.begin());
        }
    } else if (count && std::fseek(f.file, long(f.position), SEEK_SET) == 0) {
        got = std::fread(buf.data(), 1, count, f.file);
    }
    uint32_t at = uint32_t(r.ds) * 16 + r.dx;
    if (got == 0) {
        // Nothing to move: an empty buffer has no data pointer to copy from.
    } else if (uint8_t* direct = m_.ram(r.ds, r.dx, uint32_t(got))) {
        std::memcpy(direct, buf.data(), got);
    } else {
        // Without a direct pointer each byte is stored singly, wrapping at 1 MB.
        for (size_t i = 0; i < got; ++i) m_.storeByte((at + uint32_t(i)) & 0xFFFFF, buf[i]);
    }
    // Advances by what was read, not by what was asked. This position is the one that counts; the
    // host file is repositioned before each read.
    f.position += int64_t(got);
    r.ax = uint16_t(got);
}

void Dos::seek(pc::Regs& r) {
    auto it = files_.find(r.bx);
    if (it == files_.end()) return fail(r, kErrInvalidHandle);
    OpenFile& f = it->second;
    // Signed, so CX:DX = FFFF:FFF0 moves back 16 bytes.
    int32_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
    int64_t base;
    switch (r.al()) {
    case 0: base = 0; break;
    case 1: base = f.position; break;
    case 2:
        if (f.bytes) {
            base = int64_t(f.bytes->size());
        } else {
            std::fseek(f.file, 0, SEEK_END);
            base = std::ftell(f.file);
        }
        break;
    default: return fail(r, kErrInvalidFunction);
    }
    // Not clamped: a place before the start is accepted here and refused by read.
    f.position = base + offset;
    uint32_t pos = uint32_t(f.position);
    r.dx = uint16_t(pos >> 16);
    r.ax = uint16_t(pos);
}

void Dos::exit(uint8_t code) {
    for (auto& [h, f] : files_)
        if (f.file) std::fclose(f.file);
    // Emptied so that the destructor does not close these files again.
    files_.clear();
    // Every block the program owned goes back to the arena.
    if (psp_) {
        // Covers the environment, the program and whatever it allocated, as all carry its PSP as
        // owner.
        for (const Block& b : arena())
            if (b.owner == psp_) setWord(uint32_t(b.mcb) * 16 + 1, kOwnerFree);
        coalesce();
    }
    m_.programEnded();
    // Unwinds out of the interrupt service to Machine::run, so the clean-up must be complete
    // before this point.
    throw RunEnd{RunEnd::Kind::Exited, code, {}};
}

}  // namespace machine
