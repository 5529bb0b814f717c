// A 16- or 32-bit store is one access, but it must leave memory exactly as the
// byte stores it is made of would: each case runs on two identical machines,
// once as the wide store and once as its bytes from the lowest address up,
// and the planes, the RAM and the frame the monitor showed must agree.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

struct PortWrite {
    uint16_t port;
    uint16_t value;
    bool word;
};

struct StoreCase {
    const char* name;
    uint8_t mode;                    // set through the BIOS first
    std::vector<PortWrite> setup;    // then these registers
    uint16_t segment, offset;
    uint32_t value;
    unsigned bytes;
    uint32_t conventionalBytes = 640u * 1024u;
};

struct Result {
    std::array<std::array<uint8_t, 0x10000>, 4> planes;
    std::vector<uint8_t> ram;  // the first 1 MB as the machine holds it
    std::vector<uint8_t> frame;
};

Result run(const StoreCase& c, bool wide) {
    machine::MachineOptions o = k2test::pcOptions();
    o.conventionalBytes = c.conventionalBytes;
    machine::Machine m(o);
    k2test::FrameGrabber grab;
    m.setFrameSink(&grab);
    k2test::runBare(m, [&](pc::Pc& pc) {
        pc::Regs r;
        r.ax = c.mode;
        pc.interrupt(0x10, r);
        // Something in every plane, so that latches and masks have bytes to keep.
        for (uint32_t i = 0; i < 0x10000; ++i)
            for (int p = 0; p < 4; ++p) m.vga().planes()[p][i] = uint8_t(i * 7 + p * 61);
        for (const PortWrite& w : c.setup) {
            if (w.word) pc.outw(w.port, w.value);
            else pc.outb(w.port, uint8_t(w.value));
        }
        k2test::waitRetraceStart(pc);
        k2test::delayCycles(pc, 6000);  // mid-frame: the beam is drawn up to here first
        pc.readb(0xA000, 0x0040);        // loads the latches
        if (wide && c.bytes == 4) {
            pc.writed(c.segment, c.offset, c.value);
        } else if (wide) {
            pc.writew(c.segment, c.offset, uint16_t(c.value));
        } else {
            // Byte by byte at the following linear addresses, as the wide store runs on.
            for (unsigned i = 0; i < c.bytes; ++i) {
                uint32_t at = uint32_t(c.offset) + i;
                pc.writeb(uint16_t(c.segment + (at >> 4)), uint16_t(at & 0x0F), uint8_t(c.value >> (8 * i)));
            }
        }
        k2test::waitRetraceStart(pc);
    });
    Result res;
    res.planes = m.vga().planes();
    for (uint32_t a = 0; a < 0x100000; ++a) res.ram.push_back(m.memoryByte(a));
    if (!grab.frames.empty()) res.frame = grab.frames.back().rgb;
    return res;
}

class WideStore : public testing::TestWithParam<StoreCase> {};

TEST_P(WideStore, LeavesWhatItsBytesWouldLeave) {
    Result wide = run(GetParam(), true), bytes = run(GetParam(), false);
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(wide.planes[p] == bytes.planes[p]) << "plane " << p;
    EXPECT_TRUE(wide.ram == bytes.ram);
    EXPECT_TRUE(wide.frame == bytes.frame);
}

constexpr uint16_t kSeq = 0x3C4, kGc = 0x3CE;
const std::vector<PortWrite> kUnchained = {{kSeq, 0x0604, true}, {kSeq, 0x0F02, true}};

INSTANTIATE_TEST_SUITE_P(
    Table, WideStore,
    testing::Values(
        StoreCase{"ChainedAligned", 0x13, {}, 0xA000, 0x1234, 0x44332211, 4},
        StoreCase{"ChainedUnaligned", 0x13, {}, 0xA000, 0x1235, 0x44332211, 4},
        StoreCase{"ChainedWordIntoTheNextAddress", 0x13, {}, 0xA000, 0x1237, 0xBBAA, 2},
        StoreCase{"ChainedMapMask", 0x13, {{kSeq, 0x0502, true}}, 0xA000, 0x2000, 0x8899AABB, 4},
        StoreCase{"ChainedAtTheWindowsEnd", 0x13, {}, 0xA000, 0xFFFE, 0x12345678, 4},
        StoreCase{"UnchainedWord", 0x13, kUnchained, 0xA000, 0x0101, 0xE0E0, 2},
        StoreCase{"UnchainedTwoPlanes", 0x13, {{kSeq, 0x0604, true}, {kSeq, 0x0902, true}}, 0xA000, 0x3FFF,
                  0xCAFEBABE, 4},
        StoreCase{"UnchainedRotated", 0x13, {kUnchained[0], kUnchained[1], {kGc, 0x0303, true}}, 0xA000, 0x10,
                  0x81422418, 4},
        StoreCase{"UnchainedWriteMode2", 0x13, {kUnchained[0], kUnchained[1], {kGc, 0x4205, true}}, 0xA000, 0x20,
                  0x0C0A0503, 4},
        StoreCase{"UnchainedWriteMode1Latches", 0x13, {kUnchained[0], kUnchained[1], {kGc, 0x4105, true}}, 0xA000,
                  0x30, 0, 4},
        StoreCase{"UnchainedXorUnderBitMask", 0x13,
                  {kUnchained[0], kUnchained[1], {kGc, 0x1803, true}, {kGc, 0x3C08, true}}, 0xA000, 0x40, 0xF00F55AA,
                  4},
        StoreCase{"UnchainedSetReset", 0x13, {kUnchained[0], kUnchained[1], {kGc, 0x0500, true}, {kGc, 0x0F01, true}},
                  0xA000, 0x50, 0x12345678, 2},
        StoreCase{"WholeWindowAcrossItsHalves", 0x13, {kUnchained[0], kUnchained[1], {kGc, 0x0106, true}}, 0xA000,
                  0xFFFE, 0x11223344, 4},
        StoreCase{"TextCharacterAndAttribute", 0x03, {}, 0xB800, 0x00A2, 0x1E41, 2},
        StoreCase{"TextOddAddress", 0x03, {}, 0xB800, 0x00A3, 0x41421E1F, 4},
        StoreCase{"FromRamIntoTheWindow", 0x13, {}, 0x9000, 0xFFFE, 0x44332211, 4},
        StoreCase{"PastTheInstalledMemory", 0x13, {}, 0x3FFF, 0x000E, 0x44332211, 4, 256u * 1024u},
        StoreCase{"OverTheTopOfTheAddressSpace", 0x13, {}, 0xFFFF, 0x000E, 0x44332211, 4},
        StoreCase{"PlainRam", 0x13, {}, 0x2000, 0x0003, 0x44332211, 4}),
    [](const testing::TestParamInfo<StoreCase>& i) { return std::string(i.param.name); });

}  // namespace
