// The sound card as a program reaches it on the PC: whatever path a port
// write takes inside the machine, the card hears the same, the sound comes
// out the same at the same moments, and interrupts and events fall where
// they would.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

constexpr uint16_t kBase = machine::kGf1DefaultPort;

class Capture final : public machine::AudioSink {
public:
    void audio(const int16_t* lr, size_t frames, double) override { samples.insert(samples.end(), lr, lr + 2 * frames); }
    std::vector<int16_t> samples;
};

void writeByte(pc::Pc& pc, uint8_t reg, uint8_t v) {
    pc.outb(kBase + 0x103, reg);
    pc.outb(kBase + 0x105, v);
}
void writeWord(pc::Pc& pc, uint8_t reg, uint16_t v) {
    pc.outb(kBase + 0x103, reg);
    pc.outw(kBase + 0x104, v);
}
// As the driver pokes a byte: the address in its two registers, then the byte.
void poke(pc::Pc& pc, uint32_t address, uint8_t v) {
    writeWord(pc, 0x43, uint16_t(address));
    writeByte(pc, 0x44, uint8_t(address >> 16));
    pc.outb(kBase + 0x107, v);
}
// The same address by the data ports a byte at a time.
void pokeByBytes(pc::Pc& pc, uint32_t address, uint8_t v) {
    pc.outb(kBase + 0x103, 0x43);
    pc.outb(kBase + 0x104, uint8_t(address));
    pc.outb(kBase + 0x105, uint8_t(address >> 8));
    writeByte(pc, 0x44, uint8_t(address >> 16));
    pc.outb(kBase + 0x107, v);
}
void startCard(pc::Pc& pc) {
    writeByte(pc, 0x4C, 0x00);
    writeByte(pc, 0x4C, 0x01);
    writeByte(pc, 0x4C, 0x07);
    writeByte(pc, 0x0E, 0xC0 | 13);
    pc.outb(kBase, 0x00);  // line output on
}
// A voice at full volume, hard left, halted over `address` or looping from it.
void voiceAt(pc::Pc& pc, uint8_t voice, uint32_t address, bool moving) {
    pc.outb(kBase + 0x102, voice);
    writeByte(pc, 0x00, 0x03);
    writeWord(pc, 0x02, uint16_t(address >> 7));
    writeWord(pc, 0x03, uint16_t(address << 9));
    writeWord(pc, 0x04, uint16_t((address + 200) >> 7));
    writeWord(pc, 0x05, uint16_t((address + 200) << 9));
    writeWord(pc, 0x0A, uint16_t(address >> 7));
    writeWord(pc, 0x0B, uint16_t(address << 9));
    writeWord(pc, 0x01, 0x0400);
    writeWord(pc, 0x09, 0xFFF0);
    writeByte(pc, 0x0C, 0);
    if (moving) writeByte(pc, 0x00, 0x08);
}
// Bytes over and around what a voice at 0x3000 sounds, then a pause in which
// the timer interrupts and the sound goes on.
void upload(pc::Pc& pc, uint32_t from, uint32_t count, uint8_t seed) {
    for (uint32_t i = 0; i < count; ++i) poke(pc, from + i, uint8_t(seed + i * 7));
    k2test::delayCycles(pc, 4000);
}

struct Case {
    const char* name;
    void (*program)(pc::Pc&);
};

const Case kCases[] = {
    {"an upload under a halted voice",
     [](pc::Pc& pc) {
         startCard(pc);
         voiceAt(pc, 3, 0x3000, false);
         for (int round = 0; round < 6; ++round) upload(pc, 0x2F80, 0x100, uint8_t(round * 40));
     }},
    {"an upload while a voice moves",
     [](pc::Pc& pc) {
         startCard(pc);
         voiceAt(pc, 5, 0x3000, true);
         for (int round = 0; round < 6; ++round) upload(pc, 0x2F80, 0x200, uint8_t(round * 40));
     }},
    {"an upload held in reset, then heard",
     [](pc::Pc& pc) {
         startCard(pc);
         voiceAt(pc, 3, 0x3000, false);
         upload(pc, 0x2F80, 0x100, 9);
         writeByte(pc, 0x4C, 0x00);
         upload(pc, 0x2F80, 0x300, 90);
         writeByte(pc, 0x4C, 0x01);
         writeByte(pc, 0x4C, 0x07);
         upload(pc, 0x2F80, 0x100, 200);
     }},
    {"addresses a byte at a time, the top byte, other registers between",
     [](pc::Pc& pc) {
         startCard(pc);
         voiceAt(pc, 3, 0x3000, false);
         for (uint32_t i = 0; i < 0x300; ++i) {
             pokeByBytes(pc, 0x2F80 + i, uint8_t(i));
             if (i % 64 == 0) {
                 pc.outb(kBase + 0x102, 3);
                 writeWord(pc, 0x09, uint16_t(0xA000 + i * 16));
                 pokeByBytes(pc, 0xFFFFF, 0x11);
                 k2test::delayCycles(pc, 4000);
             }
         }
     }},
};

struct Outcome {
    std::vector<int16_t> samples;
    std::vector<machine::Tick> interrupts;
    uint64_t frames = 0;
    machine::Tick end = 0;
    std::vector<uint8_t> memory;
};

// The program with the timer at 1000 Hz, whose handler writes a voice's
// volume and pan as the player's tick does.
Outcome run(void (*program)(pc::Pc&), bool watched) {
    machine::Machine m(k2test::pcOptions(true));
    Capture capture;
    m.setAudioSink(&capture);
    uint64_t writes = 0;
    if (watched) m.setPortWriteObserver([&writes](uint16_t, uint16_t, bool) { ++writes; });
    Outcome out;
    machine::RunResult result = k2test::runBare(m, [&](pc::Pc& pc) {
        pc.cli();
        pc.defineHandler(pc::FarPtr{0x0010, 0x2000}, [&] {
            out.interrupts.push_back(m.now());
            pc.outb(kBase + 0x102, 7);
            writeWord(pc, 0x09, uint16_t(0xC000 + (out.interrupts.size() % 64) * 256));
            writeByte(pc, 0x0C, uint8_t(out.interrupts.size() % 16));
            pc.outb(0x20, 0x20);
        });
        pc.writew(0, 0x20, 0x0010);
        pc.writew(0, 0x22, 0x2000);
        pc.outb(0x43, 0x36);
        pc.outb(0x40, uint8_t(1193));
        pc.outb(0x40, uint8_t(1193 >> 8));
        pc.sti();
        program(pc);
    });
    EXPECT_EQ(result.end, machine::RunEnd::Kind::Exited) << result.message;
    if (watched) {
        EXPECT_GT(writes, 1000u);
    }
    out.samples = std::move(capture.samples);
    out.frames = m.gus()->framesRendered();
    out.end = m.now();
    for (uint32_t a = 0x2F00; a < 0x3400; ++a) out.memory.push_back(m.gus()->dram(a));
    return out;
}

TEST(CardPorts, AWatchedWriteAndAnUnwatchedOneDoTheSame) {
    for (const Case& c : kCases) {
        const Outcome watched = run(c.program, true), plain = run(c.program, false);
        ASSERT_GT(plain.interrupts.size(), 10u) << c.name << ": the timer must interrupt the program";
        EXPECT_GT(plain.samples.size(), 1000u) << c.name;
        EXPECT_EQ(plain.end, watched.end) << c.name;
        EXPECT_EQ(plain.interrupts, watched.interrupts) << c.name;
        EXPECT_EQ(plain.frames, watched.frames) << c.name;
        EXPECT_EQ(plain.memory, watched.memory) << c.name;
        EXPECT_TRUE(plain.samples == watched.samples) << c.name << ": the sound differs";
    }
}

}  // namespace
