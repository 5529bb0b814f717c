// A VGA as a DOS program drives it: the DAC, the sequencer, the CRT controller,
// the graphics and attribute controllers, 256 KB of planar memory reached
// through chain-4, odd/even or unchained addressing, and a beam that runs from
// the programmed timing. Frames are drawn scanline by scanline as the beam
// passes, so a change made mid-frame shows only below the beam.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/core.h"
#include "machine/frame.h"
#include "machine/scheduler.h"

namespace machine {

class Vga final : public IoDevice {
public:
    Vga(const Clock& clock, Scheduler& scheduler);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    Tick nextMatch(uint16_t port, uint8_t mask, uint8_t want, Tick from) const override;

    // CPU access to the video window (linear addresses A0000h..BFFFFh); a
    // 16- or 32-bit store is one access of `bytes` bytes, lowest address first.
    uint8_t readMemory(uint32_t linear);
    void writeMemory(uint32_t linear, uint8_t value);
    void writeMemory(uint32_t linear, uint32_t value, unsigned bytes) {
        // The common case inline: four pixels of mode 13h at an address that
        // is a multiple of four, one in each plane.
        uint32_t off = linear - window_.base;
        if (fourPlaneStores_ && bytes == 4 && (off & 3) == 0 && off < window_.size) {
            catchUp();
            off &= 0xFFFF;
            planes_[0][off] = uint8_t(value);
            planes_[1][off] = uint8_t(value >> 8);
            planes_[2][off] = uint8_t(value >> 16);
            planes_[3][off] = uint8_t(value >> 24);
            return;
        }
        writeWide(linear, value, bytes);
    }

    void setFrameSink(FrameSink* sink);
    // Runs at every start of vertical retrace, after the frame went out and
    // before the next one is asked for.
    void setRetraceHook(std::function<void(uint64_t index, Tick when)> hook) { retraceHook_ = std::move(hook); }
    void onEvent(Tick when);
    // The whole picture as the monitor would show it now: for a front-end
    // that keeps the screen a run ended on. Only once the run is over (the
    // frame the beam was drawing is given up).
    const Frame& pictureNow();

    // State, for the video BIOS and for tests.
    std::array<std::array<uint8_t, 0x10000>, 4>& planes() { return planes_; }
    const std::array<std::array<uint8_t, 0x10000>, 4>& planes() const { return planes_; }
    const std::array<std::array<uint8_t, 3>, 256>& dac() const { return dac_; }
    void setDacEntry(int index, uint8_t r, uint8_t g, uint8_t b);
    uint8_t sequencer(int index) const { return seq_[index & 7]; }
    uint8_t crtc(int index) const { return crtc_[index & 0x1F]; }
    uint8_t graphics(int index) const { return gc_[index & 0x0F]; }
    uint8_t attribute(int index) const { return ac_[index & 0x1F]; }
    uint8_t misc() const { return misc_; }
    uint16_t startAddress() const { return uint16_t(crtc_[0x0C] << 8 | crtc_[0x0D]); }
    // The start address the CRTC latched at the last start of vertical sync.
    uint16_t latchedStartAddress() const { return latchedStart_; }
    uint8_t borderColour() const { return ac_[0x11]; }
    bool textMode() const { return !(gc_[6] & 1); }
    uint64_t retraces() const { return retraces_; }
    double frameRateHz() const;
    Tick frameTicks() const;


private:
    struct Timing {
        uint64_t dotClock = 25175000;
        uint32_t dotsPerLine = 800;
        uint32_t lines = 449;
        uint32_t displayLines = 400;
        uint32_t displayDots = 640;
        uint32_t vsyncStart = 412;
        uint32_t vsyncEnd = 414;
    };
    struct Beam {
        uint64_t frame;
        uint32_t line;
        uint32_t dot;
    };

    void retime();
    uint64_t dotAt(Tick t) const;
    Tick tickOfDot(uint64_t dot) const;
    Beam beamOfDot(uint64_t dot) const;
    Beam beamAt(Tick t) const;
    uint8_t inputStatus(const Beam& b) const;
    Tick tickOfVsync(uint64_t frame) const;
    void scheduleVsync();
    // Draws what the beam has scanned since the last look, before anything it
    // shows changes.
    void catchUp() {
        if (drawing_ && clock_.now != lastCatchUp_) drawUpToBeam();
    }
    void drawUpToBeam();
    void decodeMemory();
    void storeByte(uint32_t windowOffset, uint8_t value);
    void writeWide(uint32_t linear, uint32_t value, unsigned bytes);
    void beginFrame(uint64_t relativeFrame);
    void formatFrame();
    void renderLine(uint32_t line);
    void rebuildAttributeMap();
    void rebuildPixelColours();
    uint32_t memoryOffset(uint32_t ma) const;
    std::array<uint8_t, 3> rgbOf(uint8_t dacIndex) const;

    const Clock& clock_;
    Scheduler& scheduler_;
    FrameSink* sink_ = nullptr;
    std::function<void(uint64_t, Tick)> retraceHook_;

    std::array<std::array<uint8_t, 0x10000>, 4> planes_{};
    std::array<uint8_t, 4> latches_{};
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0, dacSub_ = 0, dacReadSub_ = 0;
    std::array<uint8_t, 3> dacPending_{};
    bool dacReading_ = false;
    uint8_t pelMask_ = 0xFF;

    uint8_t misc_ = 0x67;
    std::array<uint8_t, 8> seq_{};
    uint8_t seqIndex_ = 0;
    std::array<uint8_t, 32> crtc_{};
    uint8_t crtcIndex_ = 0;
    std::array<uint8_t, 16> gc_{};
    uint8_t gcIndex_ = 0;
    std::array<uint8_t, 32> ac_{};
    uint8_t acIndex_ = 0x20;
    bool acData_ = false;  // the attribute flip-flop: next 3C0h write is data
    uint8_t featureControl_ = 0;
    std::array<std::array<uint8_t, 3>, 256> rgb_{};  // the DAC in 8-bit components
    std::array<uint8_t, 256> pixelDac256_{}, pixelDac16_{};  // pixel byte to DAC index
    // A pixel byte straight to its colour, R G B in the low three bytes, made
    // again before a line is drawn once the DAC or the attribute map changed.
    std::array<uint32_t, 256> pixelRgb256_{}, pixelRgb16_{};
    bool pixelRgbStale_ = true;

    // The CPU's window into the planes, decoded from the registers.
    enum class Addressing : uint8_t { Chain4, OddEven, Planar };
    struct Window {
        uint32_t base = 0xB8000, size = 0x8000;
    } window_;
    Addressing addressing_ = Addressing::OddEven;
    uint8_t mapMask_ = 0x03;
    uint8_t rotate_ = 0;
    bool plainWrites_ = true;
    bool fourPlaneStores_ = false;  // chain-4, plain writes, no rotation, all planes enabled

    Timing timing_;
    Tick epoch_ = 0;  // tick of line 0 of relative frame 0
    uint16_t latchedStart_ = 0;
    uint64_t retraces_ = 0;

    // Drawing of the frame the beam is scanning.
    bool drawing_ = false;
    uint64_t drawFrame_ = 0;  // relative frame being drawn
    uint32_t drawnLines_ = 0;
    bool formatted_ = false;  // the frame's size is fixed when its first line is drawn
    Tick lastCatchUp_ = Scheduler::kNever;
    Frame frame_;
};

}  // namespace machine
