// DOS as the program sees it through INT 21h: console output, the memory arena
// of memory control blocks, read-only files on a tiny virtual drive, the EXE
// loader that lays out the program's block, and the exit to the parent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace machine {

class Machine;

struct Executable;

class Dos {
public:
    static constexpr uint16_t kFirstMcb = 0x016F;  // a realistic low first free segment
    static constexpr uint16_t kOwnerFree = 0x0000;
    static constexpr uint16_t kOwnerDos = 0x0008;

    explicit Dos(Machine& m) : m_(m) {}
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // DOS names (like "KESTEL2.EXE") to the host files behind them, or to
    // the bytes of one read before. No other host file can be reached by any name.
    void setDrive(std::map<std::string, std::string> files,
                  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> held = {}) {
        drive_ = std::move(files);
        held_ = std::move(held);
    }

    void boot(uint32_t conventionalBytes);
    // Loads the program as DOS loads an EXE: its block, prefix, image and stack.
    bool load(const Executable& exe, pc::EntryState& entry, std::string& error);
    void handle(pc::Regs& r);

    struct Block {
        uint16_t mcb;
        uint16_t owner;
        uint16_t paragraphs;
        bool last;
    };
    // The arena as a walk of the chain shows it (stops at a damaged link).
    std::vector<Block> arena() const;
    uint16_t largestFree() const;
    uint16_t pspSegment() const { return psp_; }
    size_t openFiles() const;

private:
    struct OpenFile {
        std::FILE* file = nullptr;                          // a host file, or
        std::shared_ptr<const std::vector<uint8_t>> bytes;  // bytes held
        int64_t position = 0;
    };

    uint8_t byteAt(uint32_t linear) const;
    void setByte(uint32_t linear, uint8_t v);
    uint16_t wordAt(uint32_t linear) const;
    void setWord(uint32_t linear, uint16_t v);
    void writeMcb(uint16_t mcb, bool last, uint16_t owner, uint16_t paragraphs);
    bool validChainTo(uint16_t blockSegment) const;
    void coalesce();

    void printString(pc::Regs& r);
    void printChar(uint8_t c);
    void allocate(pc::Regs& r);
    void release(pc::Regs& r);
    void resize(pc::Regs& r);
    void open(pc::Regs& r);
    void close(pc::Regs& r);
    void read(pc::Regs& r);
    void seek(pc::Regs& r);
    [[noreturn]] void exit(uint8_t code);
    static void fail(pc::Regs& r, uint16_t code) {
        r.carry = true;
        r.ax = code;
    }

    Machine& m_;
    std::map<std::string, std::string> drive_;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> held_;
    std::map<uint16_t, OpenFile> files_;
    uint16_t top_ = 0xA000;
    uint16_t psp_ = 0;
    uint8_t column_ = 0;  // for TAB expansion
};

}  // namespace machine
