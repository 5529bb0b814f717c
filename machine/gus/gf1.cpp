#include "machine/gus/gf1.h"

#include <algorithm>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace machine {

namespace {

// An 8-bit register answers with its byte in both halves of the data word.
constexpr uint16_t both(uint8_t b) { return uint16_t(b | b << 8); }

// The interrupt-pending bit of a control byte survives a write only together
// with its enable: software clears it by writing the enable without it.
constexpr uint8_t controlWrite(uint8_t b) { return (b & gf1::kIrqEnable) ? b : uint8_t(b & ~gf1::kIrqPending); }

#if defined(__GNUC__) && defined(__x86_64__)
#define K2_GF1_AVX2 1
// Eight frames at a time; returns the frames done.
[[gnu::target("avx2")]] size_t interleaveAvx2(const int32_t* left, const int32_t* right, int32_t steadyLeft,
                                              int32_t steadyRight, size_t count, int32_t* to) {
    const __m256i sl = _mm256_set1_epi32(steadyLeft), sr = _mm256_set1_epi32(steadyRight);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i l = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i)), sl);
        __m256i r = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + i)), sr);
        // Frames 0, 1 and 4, 5 side by side, then 2, 3 and 6, 7: their
        // halves go out in order.
        __m256i low = _mm256_unpacklo_epi32(l, r), high = _mm256_unpackhi_epi32(l, r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * i + 8), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return i;
}
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// A block's left and right sums, each with its steady voices' part, as frames.
void interleave(const int32_t* left, const int32_t* right, const int32_t steady[2], size_t count, int32_t* to) {
    size_t i = 0;
#ifdef K2_GF1_AVX2
    if (kHaveAvx2) i = interleaveAvx2(left, right, steady[0], steady[1], count, to);
#endif
    for (; i < count; ++i) {
        to[2 * i] = left[i] + steady[0];
        to[2 * i + 1] = right[i] + steady[1];
    }
}

}  // namespace

Gf1::Gf1(const Clock& clock, const Gf1Config& config)
    : clock_(clock),
      config_(config),
      addressMask_(config.mirror64k ? 0xFFFFu : 0xFFFFFu),
      memory_(kGf1MaxMemoryBytes),
      epoch_(clock.now),
      nextFrameAt_(clock.now) {
    config_.memoryBytes = std::min<uint32_t>(config_.memoryBytes, kGf1MaxMemoryBytes);
}

void Gf1::attach(Bus& bus) {
    bus.map(config_.basePort, 0x10, this);
    bus.map(uint16_t(config_.basePort + 0x100), 0x08, this);
}

unsigned Gf1::activeVoices() const { return std::max<unsigned>(14, activeField_ + 1u); }

uint8_t Gf1::dram(uint32_t address) const {
    uint32_t a = physical(address);
    return a < config_.memoryBytes ? memory_[a] : 0;
}

// ---------------------------------------------------------------- timeline

void Gf1::rebase() {
    epoch_ = clock_.now;
    framesSinceEpoch_ = 0;
    nextFrameAt_ = epoch_;
}

void Gf1::catchUp() {
    // Most port accesses come less than a frame apart: nothing is due yet.
    if (clock_.now < nextFrameAt_) return;
    const uint64_t perFrame = uint64_t(activeVoices()) * kPitHz;  // ticks x 617400 per frame
    uint64_t due = scaleDown(clock_.now - epoch_, kVoiceSlotsPerSecond, perFrame);
    if (due > framesSinceEpoch_) {
        uint64_t frames = due - framesSinceEpoch_;
        framesSinceEpoch_ = due;
        render(frames);
    }
    // The first tick at which one more frame is due.
    nextFrameAt_ = epoch_ + scaleUp(framesSinceEpoch_ + 1, perFrame, kVoiceSlotsPerSecond);
}

void Gf1::render(uint64_t frames) {
    hearing_.valid = false;  // voices may stop, and positions move
    const bool running = reset_ & 0x01;
    if (!running && !sink_) {
        totalFrames_ += frames;
        return;
    }
    const unsigned n = activeVoices();
    const double rate = outputRateHz();
    const gf1::SampleMemory memory{memory_.data(), addressMask_};
    while (frames > 0) {
        size_t count = size_t(std::min<uint64_t>(frames, kChunk));
        bool sound = false;
        gf1::Accumulators acc{mix32_.data(), mix32_.data() + kChunk};
        if (running) {
            acc.fresh = true;
            gf1::Accumulators unheard{unheard_.data(), unheard_.data() + kChunk};
            unheard.fresh = true;  // never read: what the muted voices make goes nowhere
            const uint32_t active = n >= 32 ? ~0u : (1u << n) - 1;
            // The known voices that are heard, summed once until one of them
            // changes (muted ones add nowhere).
            const uint32_t known = steadyKnown_ & active & ~muted_;
            if (known != steadySumOf_ || steadyChanges_ != steadySumAt_) {
                steadySum_ = {0, 0};
                for (uint32_t k = known; k; k &= k - 1) {
                    const unsigned v = unsigned(__builtin_ctz(k));
                    steadySum_[0] += steady_[v][0];
                    steadySum_[1] += steady_[v][1];
                }
                steadySumOf_ = known;
                steadySumAt_ = steadyChanges_;
            }
            acc.steady[0] += steadySum_[0];
            acc.steady[1] += steadySum_[1];
            for (uint32_t rest = active & ~steadyKnown_; rest; rest &= rest - 1) {
                const unsigned v = unsigned(__builtin_ctz(rest));
                gf1::Accumulators& to = muted_ >> v & 1 ? unheard : acc;
                const gf1::Voice& voice = voices_[v];
                if (voice.running() || voice.ramping() || (voice.control & gf1::kIrqEnable)) {
                    gf1::renderVoice(voices_[v], v, memory, frameCounter_, count, to);
                    continue;
                }
                // Halted, at a fixed volume and with no bound test to make: the
                // same on every frame, and in every block until its registers
                // or the bytes under it change.
                gf1::Accumulators alone{to.left, to.right};
                alone.fresh = to.fresh;
                gf1::renderVoice(voices_[v], v, memory, frameCounter_, count, alone);
                steady_[v] = {alone.steady[0], alone.steady[1]};
                steadyKnown_ |= 1u << v;
                ++steadyChanges_;
                to.steady[0] += steady_[v][0];
                to.steady[1] += steady_[v][1];
            }
            if (acc.fresh) {  // every voice was silent or steady over the block
                std::fill_n(acc.left, count, 0);
                std::fill_n(acc.right, count, 0);
            }
            frameCounter_ += uint32_t(count);
            sound = audible();
        }
        if (sink_ && sink_->wantsWideAudio()) {
            int32_t* to = sink_->wideRoom(count);
            if (!to) to = wide_.data();
            if (sound) interleave(acc.left, acc.right, acc.steady, count, to);
            else std::fill_n(to, 2 * count, 0);
            sink_->wideAudio(to, count, rate);
        } else if (sink_) {
            if (sound) {
                // The card clips hard; it leaves no headroom for many voices.
                for (size_t i = 0; i < count; ++i) {
                    out_[2 * i] = int16_t(std::clamp(acc.left[i] + acc.steady[0], -32768, 32767));
                    out_[2 * i + 1] = int16_t(std::clamp(acc.right[i] + acc.steady[1], -32768, 32767));
                }
            } else {
                std::fill_n(out_.begin(), 2 * count, int16_t(0));
            }
            sink_->audio(out_.data(), count, rate);
        }
        totalFrames_ += count;
        frames -= count;
    }
}

// Whether a byte stored at physical address `a` now could change what the
// card makes: always while a voice moves (it may reach any byte), otherwise
// only if a halted voice sits on it (each sounds the sample under it and the
// next one). Held in reset, the voices make nothing at all.
bool Gf1::heardExactly(uint32_t a) const {
    for (unsigned i = 0; i < hearing_.count; ++i)
        if (hearing_.bytes[i] == a) return true;
    return false;
}

void Gf1::listenToHaltedVoices() {
    Hearing& h = hearing_;
    h.valid = true;
    h.anyMoving = false;
    h.count = 0;
    h.buckets.fill(0);
    const uint32_t mask = addressMask_;
    auto add = [&h](uint32_t byte) {
        h.bytes[h.count++] = byte;
        h.buckets[(byte >> 6) & 63] |= uint64_t(1) << (byte & 63);
    };
    for (unsigned n = 0; n < activeVoices(); ++n) {
        const gf1::Voice& v = voices_[n];
        if (v.running()) {
            h.anyMoving = true;
            return;
        }
        uint32_t s0 = (v.position >> 9) & 0xFFFFF, s1 = (s0 + 1) & 0xFFFFF;
        if (v.control & gf1::kSixteenBit) {
            for (uint32_t w : {s0, s1}) {
                uint32_t b = (w & 0xC0000) | ((w & 0x1FFFF) << 1);
                add(b & mask);
                add((b + 1) & mask);
            }
        } else {
            add(s0 & mask);
            add(s1 & mask);
        }
    }
}

// ---------------------------------------------------------------- ports

uint8_t Gf1::in8(uint16_t port) {
    switch (uint16_t(port - config_.basePort)) {
    case kIrqStatus: catchUp(); return irqStatus();
    case kTimerIndex: return 0x00;  // no timer has expired
    case kTimerIndexBack: return timerIndex_;
    case kVoiceSelect:
    case kRegisterSelect: return busByte_;
    case kDataLow: busByte_ = uint8_t(readRegister()); return busByte_;
    case kDataHigh: busByte_ = uint8_t(readRegister() >> 8); return busByte_;
    case kDram: return dram(dramAddress_);
    default: return 0xFF;  // write-only or not decoded: the bus floats
    }
}

uint16_t Gf1::in16(uint16_t port) {
    if (uint16_t(port - config_.basePort) != kDataLow) return IoDevice::in16(port);
    uint16_t v = readRegister();
    busByte_ = uint8_t(v >> 8);
    return v;
}

// The writes that Gf1::write8 does not decode in line.
void Gf1::writeOther8(uint16_t port, uint8_t value) {
    switch (uint16_t(port - config_.basePort)) {
    case kMixControl:
        catchUp();
        mix_ = value;
        return;
    case kTimerIndex: timerIndex_ = value; return;
    case kTimerData: return;
    default: return;
    }
}

// ---------------------------------------------------------------- registers

uint8_t Gf1::irqStatus() const {
    if (!(reset_ & 0x04)) return 0;
    uint8_t status = 0;
    for (unsigned v = 0; v < activeVoices(); ++v) {
        if (voices_[v].control & gf1::kIrqPending) status |= 0x20;
        if (voices_[v].rampControl & gf1::kIrqPending) status |= 0x40;
    }
    return status;
}

// Register 0x8F: the next voice with an interrupt pending, taken in turn.
// Bit 7 clear = its wavetable interrupt, bit 6 clear = its ramp interrupt;
// reading acknowledges both.
uint8_t Gf1::takeVoiceIrq() {
    for (unsigned i = 0; i < kVoices; ++i) {
        unsigned n = (irqNext_ + i) % kVoices;
        gf1::Voice& v = voices_[n];
        bool wave = v.control & gf1::kIrqPending, ramp = v.rampControl & gf1::kIrqPending;
        if (!wave && !ramp) continue;
        v.control &= uint8_t(~gf1::kIrqPending);
        v.rampControl &= uint8_t(~gf1::kIrqPending);
        irqNext_ = (n + 1) % kVoices;
        return uint8_t(0x20 | n | (wave ? 0 : 0x80) | (ramp ? 0 : 0x40));
    }
    return 0xFF;
}

uint16_t Gf1::readRegister() {
    const uint8_t r = registerSelect_;
    // What the voices do as they play shows in their registers and in 8Fh.
    if ((r >= 0x80 && r <= 0x8D) || r == 0x8F) catchUp();
    if (r >= 0x80 && r <= 0x8D) return readVoiceRegister(voices_[voiceSelect_], uint8_t(r & 0x0F));
    switch (r) {
    case 0x8E: return both(uint8_t(0xE0 | activeField_));
    case 0x8F: return both(takeVoiceIrq());
    // No transfer or sampling runs, so no terminal count is ever pending.
    case 0x41: return both(uint8_t(dmaControl_ & ~0x40));
    case 0x42: return dmaAddress_;
    case 0x43: return uint16_t(dramAddress_);
    case 0x44: return both(uint8_t(0xF0 | dramAddress_ >> 16));
    case 0x45: return both(timerControl_);
    case 0x46: case 0x47: case 0x48: case 0x4B: return both(globals_[r]);
    case 0x49: return both(uint8_t(samplingControl_ & ~0x40));
    case 0x4C: return both(reset_);
    default: return 0xFFFF;
    }
}

uint16_t Gf1::readVoiceRegister(const gf1::Voice& v, uint8_t reg) const {
    switch (reg) {
    case 0x00: return both(v.control);
    case 0x01: return uint16_t(v.frequency | 0x0001);
    case 0x02: return uint16_t(0xE000 | v.start >> 16);
    case 0x03: return uint16_t(v.start | 0x001F);
    case 0x04: return uint16_t(0xE000 | v.end >> 16);
    case 0x05: return uint16_t(v.end | 0x001F);
    case 0x06: return both(v.rampRate);
    case 0x07: return both(v.rampStart);
    case 0x08: return both(v.rampEnd);
    case 0x09: return uint16_t(v.volume << 4 | 0x000F);
    case 0x0A: return uint16_t(0xE000 | v.position >> 16);
    case 0x0B: return uint16_t(v.position);
    case 0x0C: return both(uint8_t(0xF0 | v.pan));
    case 0x0D: return both(v.rampControl);
    default: return 0xFFFF;
    }
}

void Gf1::writeOtherRegister(uint16_t value) {
    const uint8_t r = registerSelect_;
    const uint8_t high = uint8_t(value >> 8);
    // The voices, their number and the reset change what the card makes from
    // now on; the transfer, timer and memory address registers do not.
    if (r <= 0x0E || r == 0x4C) {
        catchUp();
        hearing_.valid = false;
    }
    if (r <= 0x0D) {
        writeVoiceRegister(voices_[voiceSelect_], r, value);
        forgetSteady(1u << voiceSelect_);
        return;
    }
    switch (r) {
    case 0x0E: {
        unsigned before = activeVoices();
        activeField_ = high & 0x1F;
        // A new rate counts its frames afresh from now; voices that now
        // join were not watched while they were left out.
        if (activeVoices() != before) {
            rebase();
            forgetSteady(~0u);
        }
        return;
    }
    case 0x41: dmaControl_ = high; return;
    case 0x42: dmaAddress_ = value; return;
    case 0x45: timerControl_ = high; return;
    case 0x46: case 0x47: case 0x48: case 0x4B: globals_[r] = high; return;
    case 0x49: samplingControl_ = high; return;
    case 0x4C: writeReset(high); return;
    default: return;
    }
}

void Gf1::writeVoiceRegister(gf1::Voice& v, uint8_t reg, uint16_t value) {
    const uint8_t high = uint8_t(value >> 8);
    switch (reg) {
    case 0x00: v.control = controlWrite(high); return;
    case 0x01: v.frequency = uint16_t(value & 0xFFFE); return;
    // The two halves of an address take effect one at a time.
    case 0x02: v.start = (v.start & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; return;
    case 0x03: v.start = (v.start & ~0xFFFFu) | (value & 0xFFE0u); return;
    case 0x04: v.end = (v.end & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; return;
    case 0x05: v.end = (v.end & ~0xFFFFu) | (value & 0xFFE0u); return;
    case 0x06: v.rampRate = high; return;
    case 0x07: v.rampStart = high; return;
    case 0x08: v.rampEnd = high; return;
    case 0x09: v.volume = uint16_t(value >> 4); return;
    case 0x0A: v.position = (v.position & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; return;
    case 0x0B: v.position = (v.position & ~0xFFFFu) | value; return;
    case 0x0C: v.pan = high & 0x0F; return;
    case 0x0D: v.rampControl = controlWrite(high); return;
    default: return;
    }
}

// Bit 0 runs the card; the DAC and interrupt enables (bits 1, 2) hold only
// while it runs, and not on the very write that lets it run, so a driver
// that wants them writes them again.
void Gf1::writeReset(uint8_t value) {
    if (!(reset_ & 0x01) || !(value & 0x01)) value &= 0x01;
    reset_ = value & 0x07;
    if (!(reset_ & 0x01)) {
        // Reset clears the transfer and timer controls but not the voices.
        dmaControl_ = 0;
        timerControl_ = 0;
    }
}

}  // namespace machine
