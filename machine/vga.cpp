#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {
constexpr uint8_t expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }
}  // namespace

Vga::Vga(const Clock& clock, Scheduler& scheduler) : clock_(clock), scheduler_(scheduler) {
    seq_[0] = 0x03;
    seq_[1] = 0x00;
    seq_[2] = 0x03;
    seq_[4] = 0x02;
    for (int i = 0; i < 16; ++i) ac_[i] = uint8_t(i);
    rebuildAttributeMap();
    decodeMemory();
    retime();
}

void Vga::setFrameSink(FrameSink* sink) {
    sink_ = sink;
    Beam b = beamAt(clock_.now);
    beginFrame(b.line < timing_.vsyncStart ? b.frame : b.frame + 1);
}

double Vga::frameRateHz() const {
    return double(timing_.dotClock) / (double(timing_.dotsPerLine) * timing_.lines);
}

Tick Vga::frameTicks() const {
    return scaleDown(uint64_t(timing_.dotsPerLine) * timing_.lines, kPitHz, timing_.dotClock);
}

// ---------------------------------------------------------------- timing

void Vga::retime() {
    Timing t;
    unsigned clockSelect = (misc_ >> 2) & 3;
    t.dotClock = clockSelect == 1 ? 28322000 : 25175000;
    if (seq_[1] & 0x08) t.dotClock /= 2;
    unsigned charWidth = (seq_[1] & 1) ? 8 : 9;
    t.dotsPerLine = std::max(16u, (crtc_[0] + 5u) * charWidth);
    unsigned overflow = crtc_[7];
    unsigned vtotal = crtc_[6] | ((overflow & 0x01) << 8) | ((overflow & 0x20) << 4);
    unsigned vde = crtc_[0x12] | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3);
    unsigned vrs = crtc_[0x10] | ((overflow & 0x04) << 6) | ((overflow & 0x80) << 2);
    t.lines = std::max(4u, vtotal + 2);
    t.displayLines = std::min(vde + 1, t.lines - 2);
    t.vsyncStart = std::min(vrs, t.lines - 1);
    // Sync ends at the first later line whose low four bits match CR11's.
    unsigned width = (crtc_[0x11] - t.vsyncStart) & 0x0F;
    if (width == 0) width = 16;
    t.vsyncEnd = std::min(t.vsyncStart + width, t.lines);
    t.displayDots = std::min((crtc_[1] + 1u) * charWidth, t.dotsPerLine);
    timing_ = t;
    // A new timing restarts the raster at the top of a frame.
    epoch_ = clock_.now;
    latchedStart_ = startAddress();
    beginFrame(0);
    scheduleVsync();
}

// The dot the beam has reached at tick t (dots scanned since the epoch), and
// the first tick at which it has reached dot d.
uint64_t Vga::dotAt(Tick t) const { return scaleDown(t - epoch_, timing_.dotClock, kPitHz); }
Tick Vga::tickOfDot(uint64_t d) const { return epoch_ + scaleUp(d, kPitHz, timing_.dotClock); }

Vga::Beam Vga::beamOfDot(uint64_t dots) const {
    uint64_t frameDots = uint64_t(timing_.dotsPerLine) * timing_.lines;
    uint64_t inFrame = dots % frameDots;
    return Beam{dots / frameDots, uint32_t(inFrame / timing_.dotsPerLine),
                uint32_t(inFrame % timing_.dotsPerLine)};
}

Vga::Beam Vga::beamAt(Tick t) const { return beamOfDot(dotAt(t)); }

Tick Vga::tickOfVsync(uint64_t frame) const {
    return tickOfDot((frame * timing_.lines + timing_.vsyncStart) * timing_.dotsPerLine);
}

uint8_t Vga::inputStatus(const Beam& b) const {
    bool vsync = b.line >= timing_.vsyncStart && b.line < timing_.vsyncEnd;
    bool disabled = b.line >= timing_.displayLines || b.dot >= timing_.displayDots;
    return uint8_t((vsync ? 0x08 : 0) | (disabled ? 0x01 : 0));
}

// Input Status 1 is a function of the beam alone, and reading it only resets
// the attribute flip-flop, so a wait on it can jump from one place where its
// bits may change to the next: the line's end of display, the line's end, the
// end of the display lines, the start and end of sync.
Tick Vga::nextMatch(uint16_t port, uint8_t mask, uint8_t want, Tick from) const {
    if (port != 0x3DA && port != 0x3BA) return from;
    if ((port == 0x3DA) != bool(misc_ & 1)) return (0xFF & mask) == want ? from : kNeverTick;
    if (want & ~mask) return kNeverTick;
    const uint64_t line = timing_.dotsPerLine, frameDots = line * timing_.lines;
    uint64_t d = dotAt(from);
    const uint64_t last = d + frameDots;  // the pattern repeats every frame
    Tick t = from;
    for (;;) {
        Beam b = beamOfDot(d);
        if ((inputStatus(b) & mask) == want) return t;
        uint64_t lineStart = d - b.dot, frameStart = lineStart - uint64_t(b.line) * line;
        // The next dot at which a bit the wait looks at may change.
        uint64_t change = frameStart + frameDots;
        auto consider = [&](uint64_t at) {
            if (at > d && at < change) change = at;
        };
        if (mask & 0x08) {
            consider(frameStart + uint64_t(timing_.vsyncStart) * line);
            consider(frameStart + uint64_t(timing_.vsyncEnd) * line);
        }
        if (mask & 0x01) {
            if (b.line < timing_.displayLines) {
                consider(lineStart + timing_.displayDots);
                consider(lineStart + line);
            }
        }
        if (change > last) return kNeverTick;
        d = change;
        t = tickOfDot(d);
        d = dotAt(t);  // a tick may span more dots than a short interval holds
    }
}

void Vga::scheduleVsync() {
    uint64_t frame = beamAt(clock_.now).frame;
    if (tickOfVsync(frame) <= clock_.now) ++frame;
    scheduler_.set(Slot::Vga, tickOfVsync(frame));
}

void Vga::onEvent(Tick when) {
    Beam b = beamAt(when);
    // Finish the picture with what the beam scanned, and send it out.
    if (drawing_ && drawFrame_ == b.frame) {
        while (drawnLines_ < timing_.displayLines) renderLine(drawnLines_++);
        if (!formatted_) formatFrame();
        frame_.index = retraces_;
        frame_.time = when;
        auto border = rgbOf(uint8_t(ac_[0x11] & pelMask_));
        frame_.border = border;
        sink_->frame(frame_);
    }
    // The CRTC takes the start address for the next frame at the start of sync.
    latchedStart_ = startAddress();
    uint64_t index = retraces_++;
    scheduler_.set(Slot::Vga, tickOfVsync(b.frame + 1));
    // The hook runs before the next frame is asked for, so that what the
    // front-end decides at this retrace counts for that frame.
    if (retraceHook_) retraceHook_(index, when);
    beginFrame(b.frame + 1);
}

const Frame& Vga::pictureNow() {
    drawing_ = false;
    formatted_ = false;
    for (uint32_t line = 0; line < timing_.displayLines; ++line) renderLine(line);
    if (!formatted_) formatFrame();
    frame_.index = retraces_;
    frame_.time = clock_.now;
    frame_.border = rgbOf(uint8_t(ac_[0x11] & pelMask_));
    return frame_;
}

// ---------------------------------------------------------------- drawing

void Vga::beginFrame(uint64_t relativeFrame) {
    drawFrame_ = relativeFrame;
    drawnLines_ = 0;
    formatted_ = false;
    lastCatchUp_ = Scheduler::kNever;
    drawing_ = sink_ != nullptr && sink_->wantFrame(retraces_);
}

void Vga::formatFrame() {
    formatted_ = true;
    frame_.text = textMode();
    if (frame_.text) {
        frame_.width = int(timing_.displayDots);
        frame_.height = int(timing_.displayLines);
    } else {
        unsigned rowLines = (crtc_[9] & 0x1F) + 1u;
        if (crtc_[9] & 0x80) rowLines *= 2;
        frame_.width = int((crtc_[1] + 1u) * 4);
        frame_.height = int(std::max(1u, timing_.displayLines / rowLines));
    }
    frame_.rgb.assign(size_t(frame_.width) * frame_.height * 3, 0);
}

void Vga::drawUpToBeam() {
    lastCatchUp_ = clock_.now;
    Beam b = beamAt(clock_.now);
    uint32_t target;
    if (b.frame < drawFrame_) return;  // still in the previous frame's blanking
    if (b.frame > drawFrame_) target = timing_.displayLines;
    else target = std::min(b.line, timing_.displayLines);
    while (drawnLines_ < target) renderLine(drawnLines_++);
}

uint32_t Vga::memoryOffset(uint32_t ma) const {
    if (crtc_[0x14] & 0x40) return (ma << 2) & 0xFFFF;  // doubleword
    if (crtc_[0x17] & 0x40) return ma & 0xFFFF;          // byte
    unsigned low = (crtc_[0x17] & 0x20) ? (ma >> 15) & 1 : (ma >> 13) & 1;
    return ((ma << 1) | low) & 0xFFFF;                    // word
}

std::array<uint8_t, 3> Vga::rgbOf(uint8_t index) const { return rgb_[index]; }

// What a pixel byte becomes on its way to the DAC, in 256-colour and in
// 16-colour graphics, through the attribute palette and the pel mask.
void Vga::rebuildAttributeMap() {
    for (int v = 0; v < 256; ++v) {
        uint8_t through = uint8_t(((ac_[v >> 4] & 0x0F) << 4) | (ac_[v & 0x0F] & 0x0F));
        pixelDac256_[v] = uint8_t(through & pelMask_);
        pixelDac16_[v] = uint8_t(ac_[v & 0x0F] & 0x3F & pelMask_);
    }
    pixelRgbStale_ = true;
}

void Vga::rebuildPixelColours() {
    auto word = [&](uint8_t dacIndex) {
        const auto& c = rgb_[dacIndex];
        return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
    };
    for (int v = 0; v < 256; ++v) {
        pixelRgb256_[size_t(v)] = word(pixelDac256_[size_t(v)]);
        pixelRgb16_[size_t(v)] = word(pixelDac16_[size_t(v)]);
    }
    pixelRgbStale_ = false;
}

void Vga::renderLine(uint32_t line) {
    if (line >= timing_.displayLines) return;
    if (!formatted_) formatFrame();
    bool blank = (seq_[1] & 0x20) || !(acIndex_ & 0x20);
    if (frame_.text != textMode()) blank = true;  // a mode change in mid-frame
    unsigned rowLines = (crtc_[9] & 0x1F) + 1u;
    if (frame_.text) {
        if (uint32_t(frame_.height) <= line) return;
        uint8_t* out = &frame_.rgb[size_t(line) * frame_.width * 3];
        if (blank) return;
        unsigned row = line / rowLines;
        unsigned scan = line % rowLines;
        unsigned charWidth = (seq_[1] & 1) ? 8 : 9;
        unsigned columns = std::min<unsigned>(crtc_[1] + 1u, unsigned(frame_.width) / charWidth);
        uint32_t maRow = latchedStart_ + row * crtc_[0x13] * 2u;
        uint32_t cursor = uint32_t(crtc_[0x0E] << 8 | crtc_[0x0F]);
        bool cursorShown = !(crtc_[0x0A] & 0x20) && ((retraces_ >> 3) & 1) &&
                           scan >= (crtc_[0x0A] & 0x1Fu) && scan <= (crtc_[0x0B] & 0x1Fu);
        bool blinkOff = (ac_[0x10] & 0x08) && ((retraces_ >> 4) & 1);
        bool lineGraphics = ac_[0x10] & 0x04;
        unsigned fontBase = ((seq_[3] & 0x03) | ((seq_[3] >> 2) & 0x04)) * 0x4000u;  // map A
        for (unsigned c = 0; c < columns; ++c) {
            uint32_t ma = maRow + c;
            uint32_t off = memoryOffset(ma);
            uint8_t ch = planes_[0][off];
            uint8_t at = planes_[1][off];
            uint8_t bits = planes_[2][(fontBase + ch * 32u + scan) & 0xFFFF];
            unsigned fg = at & 0x0F;
            unsigned bg = (ac_[0x10] & 0x08) ? (at >> 4) & 7 : at >> 4;
            if (blinkOff && (at & 0x80)) bits = 0;
            bool ninth = lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
            if (cursorShown && (ma & 0xFFFF) == cursor) {
                bits = 0xFF;
                ninth = true;
            }
            auto colour = [&](unsigned c4) {
                uint8_t pal = ac_[c4] & 0x3F;
                uint8_t idx = (ac_[0x10] & 0x80) ? uint8_t(((ac_[0x14] & 0x0F) << 4) | (pal & 0x0F))
                                                 : uint8_t(((ac_[0x14] & 0x0C) << 4) | pal);
                return rgbOf(uint8_t(idx & pelMask_));
            };
            auto f = colour(fg), b = colour(bg);
            for (unsigned x = 0; x < charWidth; ++x) {
                bool on = x < 8 ? (bits >> (7 - x)) & 1 : ninth;
                const auto& px = on ? f : b;
                *out++ = px[0];
                *out++ = px[1];
                *out++ = px[2];
            }
        }
        return;
    }
    unsigned pixelRows = rowLines * ((crtc_[9] & 0x80) ? 2 : 1);
    if (line % pixelRows != 0) return;
    unsigned row = line / pixelRows;
    if (row >= unsigned(frame_.height)) return;
    uint8_t* out = &frame_.rgb[size_t(row) * frame_.width * 3];
    if (blank) return;
    if (pixelRgbStale_) rebuildPixelColours();
    const uint32_t* colour = (ac_[0x10] & 0x40) ? pixelRgb256_.data() : pixelRgb16_.data();
    const uint32_t maRow = latchedStart_ + (line / rowLines) * crtc_[0x13] * 2u;
    const unsigned chars = unsigned(frame_.width) / 4;
    if (chars == 0) return;
    const uint8_t* p0 = planes_[0].data();
    const uint8_t* p1 = planes_[1].data();
    const uint8_t* p2 = planes_[2].data();
    const uint8_t* p3 = planes_[3].data();
    // Each pixel is stored as a whole word and the next one starts three
    // bytes on; the line's very last pixel gets its three bytes alone, so
    // nothing is written past the row.
    auto four = [&](uint32_t off, uint8_t* o, size_t lastBytes) {
        uint32_t w[4] = {colour[p0[off]], colour[p1[off]], colour[p2[off]], colour[p3[off]]};
        std::memcpy(o, &w[0], 4);
        std::memcpy(o + 3, &w[1], 4);
        std::memcpy(o + 6, &w[2], 4);
        std::memcpy(o + 9, &w[3], lastBytes);
    };
    // The addressing mode holds for the whole line: its offsets as memoryOffset
    // gives them, worked out without asking the registers at every address.
    auto line4 = [&](auto offsetOf) {
        for (unsigned c = 0; c + 1 < chars; ++c) four(offsetOf(maRow + c), out + size_t(c) * 12, 4);
        four(offsetOf(maRow + chars - 1), out + size_t(chars - 1) * 12, 3);
    };
    if (crtc_[0x14] & 0x40) {
        line4([](uint32_t ma) { return (ma << 2) & 0xFFFF; });
    } else if (crtc_[0x17] & 0x40) {
        line4([](uint32_t ma) { return ma & 0xFFFF; });
    } else {
        const unsigned lowBit = (crtc_[0x17] & 0x20) ? 15 : 13;
        line4([lowBit](uint32_t ma) { return ((ma << 1) | ((ma >> lowBit) & 1)) & 0xFFFF; });
    }
}

// ---------------------------------------------------------------- memory

// The CPU's view of memory changes only with a few registers, so it is worked
// out when they are written, not at every access.
void Vga::decodeMemory() {
    switch ((gc_[6] >> 2) & 3) {
    case 0: window_ = {0xA0000, 0x20000}; break;
    case 1: window_ = {0xA0000, 0x10000}; break;
    case 2: window_ = {0xB0000, 0x8000}; break;
    default: window_ = {0xB8000, 0x8000}; break;
    }
    addressing_ = (seq_[4] & 0x08) ? Addressing::Chain4 : !(seq_[4] & 0x04) ? Addressing::OddEven : Addressing::Planar;
    mapMask_ = seq_[2] & 0x0F;
    rotate_ = gc_[3] & 7;
    // Write mode 0 with nothing between the CPU's byte and the planes but the
    // rotation: no logical function, no bit mask, no set/reset.
    plainWrites_ = (gc_[5] & 3) == 0 && (gc_[3] & 0x18) == 0 && gc_[8] == 0xFF && (gc_[1] & 0x0F) == 0;
    fourPlaneStores_ = plainWrites_ && rotate_ == 0 && addressing_ == Addressing::Chain4 && mapMask_ == 0x0F;
}

uint8_t Vga::readMemory(uint32_t linear) {
    uint32_t off = linear - window_.base;
    if (off >= window_.size) return 0xFF;
    off &= 0xFFFF;
    uint32_t plane, poff;
    switch (addressing_) {
    case Addressing::Chain4:
        plane = off & 3;
        poff = off & 0xFFFC;
        break;
    case Addressing::OddEven:
        plane = (gc_[4] & 2) | (off & 1);
        poff = off & 0xFFFE;
        break;
    default:
        plane = gc_[4] & 3;
        poff = off;
        break;
    }
    for (int p = 0; p < 4; ++p) latches_[p] = planes_[p][poff];
    if (gc_[5] & 0x08) {  // read mode 1: colour compare
        uint8_t result = 0xFF;
        for (int p = 0; p < 4; ++p) {
            if (!(gc_[7] & (1 << p))) continue;
            uint8_t want = (gc_[2] >> p) & 1 ? 0xFF : 0x00;
            result &= uint8_t(~(latches_[p] ^ want));
        }
        return result;
    }
    return latches_[plane];
}

// One byte at offset `off` of the window, once the beam has been caught up.
void Vga::storeByte(uint32_t off, uint8_t value) {
    off &= 0xFFFF;
    uint32_t poff;
    uint8_t planesHit;
    switch (addressing_) {
    case Addressing::Chain4:
        poff = off & 0xFFFC;
        planesHit = uint8_t(mapMask_ & (1u << (off & 3)));
        break;
    case Addressing::OddEven:
        poff = off & 0xFFFE;
        planesHit = uint8_t(mapMask_ & ((off & 1) ? 0x0A : 0x05));
        break;
    default:
        poff = off;
        planesHit = mapMask_;
        break;
    }
    if (!planesHit) return;
    const uint8_t rotated = uint8_t((value >> rotate_) | (value << ((8 - rotate_) & 7)));
    if (plainWrites_) {
        for (int p = 0; p < 4; ++p)
            if (planesHit & (1 << p)) planes_[p][poff] = rotated;
        return;
    }
    const unsigned mode = gc_[5] & 3;
    const unsigned function = (gc_[3] >> 3) & 3;
    const uint8_t bitMask = gc_[8];
    for (int p = 0; p < 4; ++p) {
        if (!(planesHit & (1 << p))) continue;
        uint8_t setReset = (gc_[0] >> p) & 1 ? 0xFF : 0x00;
        uint8_t data;
        uint8_t mask = bitMask;
        switch (mode) {
        case 0: data = (gc_[1] >> p) & 1 ? setReset : rotated; break;
        case 1: planes_[p][poff] = latches_[p]; continue;
        case 2: data = (value >> p) & 1 ? 0xFF : 0x00; break;
        default:
            data = setReset;
            mask = uint8_t(rotated & bitMask);
            break;
        }
        switch (function) {
        case 1: data &= latches_[p]; break;
        case 2: data |= latches_[p]; break;
        case 3: data ^= latches_[p]; break;
        default: break;
        }
        planes_[p][poff] = uint8_t((data & mask) | (latches_[p] & ~mask));
    }
}

void Vga::writeMemory(uint32_t linear, uint8_t value) {
    uint32_t off = linear - window_.base;
    if (off >= window_.size) return;
    catchUp();
    storeByte(off, value);
}

// A 16- or 32-bit store: the bytes of `value` from the lowest address up, as
// the byte stores would place them, with one look at the beam and the
// registers for all of them.
void Vga::writeWide(uint32_t linear, uint32_t value, unsigned bytes) {
    uint32_t off = linear - window_.base;
    if (off >= window_.size || window_.size - off < bytes) {
        // Partly outside the window: each byte on its own.
        for (unsigned i = 0; i < bytes; ++i) writeMemory(linear + i, uint8_t(value >> (8 * i)));
        return;
    }
    catchUp();
    off &= 0xFFFF;
    if (!plainWrites_ || rotate_ != 0 || off + bytes > 0x10000) {
        for (unsigned i = 0; i < bytes; ++i) storeByte(off + i, uint8_t(value >> (8 * i)));
        return;
    }
    switch (addressing_) {
    case Addressing::Chain4:
        if ((off & 3) == 0 && bytes == 4) {
            // Four pixels, one in each plane at the same address.
            for (int p = 0; p < 4; ++p)
                if (mapMask_ & (1 << p)) planes_[p][off] = uint8_t(value >> (8 * p));
            return;
        }
        for (unsigned i = 0; i < bytes; ++i) {
            uint32_t o = off + i;
            if (mapMask_ & (1u << (o & 3))) planes_[o & 3][o & 0xFFFC] = uint8_t(value >> (8 * i));
        }
        return;
    case Addressing::Planar: {
        // The same bytes at the same addresses of every plane the map mask lets through.
        uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        for (int p = 0; p < 4; ++p)
            if (mapMask_ & (1 << p)) std::copy_n(b, bytes, planes_[p].begin() + off);
        return;
    }
    default:
        for (unsigned i = 0; i < bytes; ++i) {
            uint32_t o = off + i;
            uint8_t hit = uint8_t(mapMask_ & ((o & 1) ? 0x0A : 0x05));
            for (int p = 0; p < 4; ++p)
                if (hit & (1 << p)) planes_[p][o & 0xFFFE] = uint8_t(value >> (8 * i));
        }
        return;
    }
}

// ---------------------------------------------------------------- registers

void Vga::setDacEntry(int index, uint8_t r, uint8_t g, uint8_t b) {
    catchUp();
    auto& e = dac_[index & 0xFF];
    e = {uint8_t(r & 0x3F), uint8_t(g & 0x3F), uint8_t(b & 0x3F)};
    rgb_[index & 0xFF] = {expand6(e[0]), expand6(e[1]), expand6(e[2])};
    pixelRgbStale_ = true;
}

uint8_t Vga::in8(uint16_t port) {
    bool colour = misc_ & 1;
    switch (port) {
    case 0x3C0: return acIndex_;
    case 0x3C1: return ac_[acIndex_ & 0x1F];
    case 0x3C2: return 0x10;  // input status 0: switch sense
    case 0x3C4: return seqIndex_;
    case 0x3C5: return seq_[seqIndex_ & 7];
    case 0x3C6: return pelMask_;
    case 0x3C7: return dacReading_ ? 0x03 : 0x00;
    case 0x3C8: return dacWriteIndex_;
    case 0x3C9: {
        uint8_t v = dac_[dacReadIndex_][dacReadSub_];
        if (++dacReadSub_ == 3) {
            dacReadSub_ = 0;
            ++dacReadIndex_;
        }
        return v;
    }
    case 0x3CA: return featureControl_;
    case 0x3CC: return misc_;
    case 0x3CE: return gcIndex_;
    case 0x3CF: return gc_[gcIndex_ & 0x0F];
    case 0x3B4:
    case 0x3D4: return (port == 0x3D4) == colour ? crtcIndex_ : 0xFF;
    case 0x3B5:
    case 0x3D5: return (port == 0x3D5) == colour ? crtc_[crtcIndex_ & 0x1F] : 0xFF;
    case 0x3BA:
    case 0x3DA: {
        if ((port == 0x3DA) != colour) return 0xFF;
        acData_ = false;
        return inputStatus(beamAt(clock_.now));
    }
    default: return 0xFF;
    }
}

void Vga::out8(uint16_t port, uint8_t value) {
    bool colour = misc_ & 1;
    switch (port) {
    case 0x3C0:
        if (!acData_) {
            catchUp();
            acIndex_ = value & 0x3F;
        } else {
            catchUp();
            uint8_t idx = acIndex_ & 0x1F;
            if (idx < 0x15) ac_[idx] = value;
            if (idx < 0x10) rebuildAttributeMap();
        }
        acData_ = !acData_;
        return;
    case 0x3C2:
        misc_ = value;
        retime();
        return;
    case 0x3C4: seqIndex_ = value & 7; return;
    case 0x3C5: {
        uint8_t idx = seqIndex_ & 7;
        catchUp();
        seq_[idx] = value;
        if (idx == 1) retime();
        if (idx == 2 || idx == 4) decodeMemory();
        return;
    }
    case 0x3C6:
        catchUp();
        pelMask_ = value;
        rebuildAttributeMap();
        return;
    case 0x3C7:
        dacReadIndex_ = value;
        dacReadSub_ = 0;
        dacReading_ = true;
        return;
    case 0x3C8:
        dacWriteIndex_ = value;
        dacSub_ = 0;
        dacReading_ = false;
        return;
    case 0x3C9:
        dacPending_[dacSub_] = value & 0x3F;
        if (++dacSub_ == 3) {
            // The RAMDAC commits the entry when its blue component arrives.
            setDacEntry(dacWriteIndex_, dacPending_[0], dacPending_[1], dacPending_[2]);
            dacSub_ = 0;
            ++dacWriteIndex_;
        }
        return;
    case 0x3CA:
    case 0x3DA:
    case 0x3BA:
        featureControl_ = value;
        return;
    case 0x3CE: gcIndex_ = value & 0x0F; return;
    case 0x3CF:
        catchUp();
        gc_[gcIndex_ & 0x0F] = value;
        decodeMemory();
        return;
    case 0x3B4:
    case 0x3D4:
        if ((port == 0x3D4) == colour) crtcIndex_ = value & 0x1F;
        return;
    case 0x3B5:
    case 0x3D5: {
        if ((port == 0x3D5) != colour) return;
        uint8_t idx = crtcIndex_ & 0x1F;
        if (idx > 0x18) return;
        if ((crtc_[0x11] & 0x80) && idx <= 7) {
            if (idx == 7) crtc_[7] = uint8_t((crtc_[7] & ~0x10) | (value & 0x10));
            return;  // registers 0-7 are write-protected
        }
        catchUp();
        crtc_[idx] = value;
        if (idx <= 0x07 || (idx >= 0x10 && idx <= 0x12) || idx == 0x15 || idx == 0x16) retime();
        return;
    }
    default:
        return;
    }
}

}  // namespace machine
