#include "machine/machine.h"

#include <algorithm>
#include <cstdio>

namespace machine {

namespace {
std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}
constexpr uint32_t kConventionalTop = 0xA0000;
constexpr uint32_t kRomStart = 0xC0000;
constexpr uint32_t kSilenceRate = 44100;
}  // namespace

Machine::Machine(MachineOptions options)
    : options_(std::move(options)),
      memory_(1u << 20),
      pit_(clock_, scheduler_, [this] { pic_.raise(0); }),
      keyboard_(clock_, scheduler_, [this] { pic_.raise(1); }),
      vga_(clock_, scheduler_),
      bios_(*this),
      videoBios_(*this),
      dos_(*this) {
    bus_.map(0x20, 2, &pic_);
    bus_.map(0xA0, 2, &pic_);
    bus_.map(0x40, 4, &pit_);
    bus_.map(0x60, 1, &keyboard_);
    bus_.map(0x64, 1, &keyboard_);
    bus_.map(0x3B0, 0x30, &vga_);
    if (options_.gusPresent) {
        gus_ = std::make_unique<Gf1>(clock_, options_.gus);
        gus_->attach(bus_);
        quickCard_ = gus_.get();
    }
    videoBios_.setFont(kBuiltInTextFont);
    videoBios_.setDisplayCode(options_.displayCode);
    dos_.setDrive(options_.drive, options_.driveBytes);
    vga_.setRetraceHook([this](uint64_t index, Tick when) { onRetrace(index, when); });
    powerOn();
}

Machine::~Machine() = default;

void Machine::powerOn() {
    // The BIOS's code in the ROM: an IRET, and its two hardware handlers.
    code_[pc::FarPtr{kBiosIretOffset, kBiosSegment}.linear()] = [] {};
    code_[pc::FarPtr{kBiosTimerOffset, kBiosSegment}.linear()] = [this] { bios_.timer(); };
    code_[pc::FarPtr{kBiosKeyboardOffset, kBiosSegment}.linear()] = [this] { bios_.keyboard(); };
    bios_.powerOn(options_.displayCode);
    pic_.powerOn();
    pit_.powerOn();
    videoBios_.setMode(0x03);
    dos_.boot(options_.conventionalBytes);
}

void Machine::setAudioSink(AudioSink* sink) {
    audio_ = sink;
    // With a sound card the card feeds the sink; without one emitSilence() does, through audio_.
    if (gus_) gus_->setAudioSink(sink);
}

RunResult Machine::run(const Executable& exe) {
    RunResult result;
    std::string error;
    if (!dos_.load(exe, entry_, error)) {
        for (char c : error + "\r\n") consoleByte(uint8_t(c));
        result.end = RunEnd::Kind::Fault;
        result.message = error;
        return result;
    }
    running_ = true;
    interruptFlag_ = true;
    try {
        exe.entry(*this);
        // Reached when entry() comes back normally. Throwing inside the try sends this case
        // through the same catch as any other ending.
        throw RunEnd{RunEnd::Kind::Fault, 0, "the program returned without ending through DOS"};
    } catch (const RunEnd& e) {
        result.end = e.kind;
        result.exitCode = e.exitCode;
        result.message = e.message;
    }
    inHandler_ = false;
    running_ = false;
    // Brings the sound from the last retrace up to the moment the run ended.
    if (gus_) gus_->catchUp();
    else emitSilence();
    return result;
}

void Machine::powerOffAt(Tick when) {
    // The exception leaves through dispatchEvents() and the platform call that moved the clock, up
    // to run().
    callAt(when, [this] { powerOff(); });
}

void Machine::powerOff(const std::string& why) { throw RunEnd{RunEnd::Kind::PoweredOff, 0, why}; }

void Machine::callAt(Tick when, std::function<void()> fn) {
    // The order number breaks ties, so callbacks for the same tick run in the order they were
    // registered.
    timers_.push(Timer{when, timerOrder_++, std::move(fn)});
    scheduleHost();
}

void Machine::callAtFrame(uint64_t frame, std::function<void()> fn) {
    frameTimers_.push(FrameTimer{frame, timerOrder_++, std::move(fn)});
}

void Machine::scheduleHost() {
    // However many timers wait, the Host slot holds just the earliest, so this must follow every
    // push and pop.
    if (timers_.empty()) scheduler_.clear(Slot::Host);
    else scheduler_.set(Slot::Host, timers_.top().when);
}

// ---------------------------------------------------------------- time

void Machine::spend(Tick cycles) {
    // The clock jumps the whole way before the events run. From 100 with 10 cycles to spend, an
    // event due at 105 gets 105 as its time while the clock already says 110.
    clock_.now += cycles;
    if (clock_.now >= scheduler_.next()) dispatchEvents();
}

void Machine::dispatchEvents() {
    for (;;) {
        // A slot is not cleared here: its device has to move or clear it while handling the event,
        // or the same slot comes up again and the loop does not end. Of slots due at the same
        // tick, the first in the Slot enum goes first.
        Slot slot = scheduler_.due(clock_.now);
        if (slot == Slot::Count) return;
        Tick when = scheduler_.at(slot);
        switch (slot) {
        case Slot::Pit: pit_.onEvent(when); break;
        case Slot::Vga: vga_.onEvent(when); break;
        case Slot::Keyboard: keyboard_.onEvent(when); break;
        case Slot::Host: {
            // The timer is copied, popped and the slot renewed before the call, because the
            // callback may add timers or throw to end the run.
            Timer t = timers_.top();
            timers_.pop();
            scheduleHost();
            t.fn();
            break;
        }
        case Slot::Count: return;
        }
    }
}

void Machine::onRetrace(uint64_t index, Tick when) {
    if (gus_) gus_->catchUp();
    else emitSilence();
    // Callbacks whose frame has already passed run now too, as does one that a callback adds for
    // this frame.
    while (!frameTimers_.empty() && frameTimers_.top().frame <= index) {
        FrameTimer t = frameTimers_.top();
        frameTimers_.pop();
        t.fn();
    }
    // Indexes count from 0, so a limit of 1 ends the run at index 0. powerOff() throws, so the
    // host is not called for that retrace.
    if (index + 1 >= powerOffFrame_) powerOff();
    if (host_) host_->atRetrace(index, when);
}

void Machine::emitSilence() {
    // Both ends are converted from absolute ticks, and this call's end is the next call's start,
    // so rounding never adds up to drift.
    uint64_t from = scaleDown(silenceUpTo_, kSilenceRate, kPitHz);
    uint64_t to = scaleDown(clock_.now, kSilenceRate, kPitHz);
    // Moved on even without a sink, so one attached later is not sent the silence from before.
    silenceUpTo_ = clock_.now;
    if (!audio_ || to <= from) return;
    static const std::vector<int16_t> zeros(2 * 4096, 0);
    for (uint64_t n = to - from; n > 0;) {
        // The buffer holds 4096 stereo frames, so 10000 frames go out as 4096, 4096 and 1808.
        size_t chunk = size_t(std::min<uint64_t>(n, 4096));
        audio_->audio(zeros.data(), chunk, kSilenceRate);
        n -= chunk;
    }
}

// ---------------------------------------------------------------- interrupts

void Machine::deliverInterrupts() {
    while (interruptFlag_ && !inHandler_) {
        int line = pic_.pending();
        if (line < 0) return;
        uint8_t vec = pic_.acknowledge(line);
        pc::FarPtr target = vector(vec);
        // The timer's vector leads to the same code a thousand times a second.
        const uint32_t at = target.linear();
        if (!lastCode_ || lastCodeAt_ != at) {
            auto it = code_.find(at);
            if (it == code_.end()) {
                throw RunEnd{RunEnd::Kind::Fault, 0,
                             "IRQ " + std::to_string(line) + " went through its vector to " + hex4(target.segment) +
                                 ":" + hex4(target.offset) + ", where there is no code"};
            }
            lastCodeAt_ = at;
            lastCode_ = &it->second;
        }
        inHandler_ = true;
        interruptFlag_ = false;
        try {
            (*lastCode_)();
        } catch (...) {
            inHandler_ = false;
            interruptFlag_ = true;
            throw;
        }
        // IRET: the flags come back with the interrupt flag set.
        inHandler_ = false;
        interruptFlag_ = true;
    }
}

pc::FarPtr Machine::vector(uint8_t n) const {
    // The table's four bytes never wrap round the megabyte.
    const uint8_t* entry = memory_.data() + uint32_t(n) * 4;
    return pc::FarPtr{uint16_t(entry[0] | entry[1] << 8), uint16_t(entry[2] | entry[3] << 8)};
}

bool Machine::vectorHasCode(uint8_t n) const { return code_.count(vector(n).linear()) != 0; }

uint32_t Machine::biosTickCount() const { return bios_.tickCount(); }

// ---------------------------------------------------------------- pc::Pc

uint8_t Machine::inb(uint16_t port) {
    // The value is sampled before time moves, so events and handlers that run below do not alter
    // what is returned.
    uint8_t v = bus_.in8(port);
    spend(kIoCycle);
    serviceInterrupts();
    return v;
}

uint16_t Machine::inw(uint16_t port) {
    uint16_t v = bus_.in16(port);
    spend(kIoCycle);
    serviceInterrupts();
    return v;
}

// The card's ports take most of a run's writes (a sample upload makes five
// a byte). Where the bus gives a port to the card and nothing watches the
// ports, the card decodes the write in line; one it makes with a store alone
// passes its I/O cycle without a call, unless an event falls due or an
// interrupt may be taken, and the others go to the card's full decoding
// without being looked up again. The same steps in the same order either way:
// the observer, the device, the cycle, the interrupts.
void Machine::outb(uint16_t port, uint8_t value) {
    Gf1* card = quickCard_;
    if (card && bus_.at(port) == card) [[likely]] {
        if (!card->writeQuickly8(port, value)) return cardOutb(port, value);
        clock_.now += kIoCycle;
        if (clock_.now < scheduler_.next() && !interruptMayBeTaken()) [[likely]] return;
        return afterIo();
    }
    return outbAnyhow(port, value);
}

void Machine::outw(uint16_t port, uint16_t value) {
    Gf1* card = quickCard_;
    if (card && bus_.at(port) == card) [[likely]] {
        if (!card->writeQuickly16(port, value)) return cardOutw(port, value);
        clock_.now += kIoCycle;
        if (clock_.now < scheduler_.next() && !interruptMayBeTaken()) [[likely]] return;
        return afterIo();
    }
    return outwAnyhow(port, value);
}

void Machine::cardOutb(uint16_t port, uint8_t value) {
    gus_->write8(port, value);
    spend(kIoCycle);
    serviceInterrupts();
}

void Machine::cardOutw(uint16_t port, uint16_t value) {
    gus_->write16(port, value);
    spend(kIoCycle);
    serviceInterrupts();
}

void Machine::afterIo() {
    if (clock_.now >= scheduler_.next()) dispatchEvents();
    serviceInterrupts();
}

void Machine::outbAnyhow(uint16_t port, uint8_t value) {
    if (portWriteObserver_) [[unlikely]] portWriteObserver_(port, value, false);
    IoDevice* device = bus_.at(port);
    if (device && device == gus_.get()) gus_->write8(port, value);
    else bus_.out8(port, value);
    spend(kIoCycle);
    serviceInterrupts();
}

void Machine::outwAnyhow(uint16_t port, uint16_t value) {
    if (portWriteObserver_) [[unlikely]] portWriteObserver_(port, value, true);
    IoDevice* device = bus_.at(port);
    if (device && device == gus_.get()) gus_->write16(port, value);
    else bus_.out16(port, value);
    spend(kIoCycle);
    serviceInterrupts();
}

// Stands in for a loop of inb() calls that tests the value each time, and returns how many reads
// that loop would have made, the matching one included.
uint64_t Machine::inbUntil(uint16_t port, uint8_t mask, uint8_t want) {
    // Longest stretch passed over at once by a wait that nothing will ever end:
    // time still moves, as it does for the loop.
    constexpr Tick kEndlessStep = Tick(1) << 32;
    uint64_t reads = 0;
    for (;;) {
        uint8_t v = bus_.in8(port);
        ++reads;
        bool done = (v & mask) == want;
        Tick next = clock_.now + kIoCycle;  // when the loop's next read would come
        if (!done) {
            // The reads before the device's value can change, and before the
            // next event, would all read what this one read: counted, not made.
            Tick until = std::min(bus_.nextMatch(port, mask, want, next), scheduler_.next());
            if (until == kNeverTick) until = next + kEndlessStep;
            if (until > next) {
                // Counts one read per tick skipped, which relies on kIoCycle being one tick. At
                // clock 100 with a change due at 150, next is 101, 49 reads are added and the port
                // is read again at 150.
                reads += until - next;
                next = until;
            }
        }
        // The matching read costs its cycle too. An event run here may change the port, hence the
        // fresh read on the next round.
        spend(next - clock_.now);
        serviceInterrupts();
        if (done) return reads;
    }
}

void Machine::idle() {
    // Until the next event nothing can change that a handler or the front-end
    // would change; a machine with nothing scheduled at all moves one cycle.
    Tick next = scheduler_.next();
    spend(next != kNeverTick && next > clock_.now ? next - clock_.now : kIoCycle);
    serviceInterrupts();
}

void Machine::cli() { interruptFlag_ = false; }

void Machine::sti() {
    interruptFlag_ = true;
    // Requests that came in while interrupts were off are taken here, before the caller's next
    // step.
    serviceInterrupts();
}

void Machine::interrupt(uint8_t vector, pc::Regs& r) {
    switch (vector) {
    // Software interrupts are dispatched by number, without looking up the vector table here.
    case 0x10: videoBios_.handle(r); return;
    case 0x21: dos_.handle(r); return;
    default: bios_.handle(vector, r, options_.conventionalBytes); return;
    }
}

uint8_t Machine::loadByte(uint32_t linear) {
    // Addresses wrap at 1 MB: FFFF:0010 is 100000h and reads address 0.
    linear &= 0xFFFFF;
    // Below A0000h but beyond the installed memory, reads give FFh and storeByte() drops writes.
    if (linear < kConventionalTop) return linear < options_.conventionalBytes ? memory_[linear] : 0xFF;
    if (linear < kRomStart) return vga_.readMemory(linear);
    return memory_[linear];
}

void Machine::storeByte(uint32_t linear, uint8_t v) {
    linear &= 0xFFFFF;
    if (linear < kConventionalTop) {
        if (linear < options_.conventionalBytes) memory_[linear] = v;
    } else if (linear < kRomStart) {
        vga_.writeMemory(linear, v);
    }
}

uint8_t Machine::readb(uint16_t segment, uint16_t offset) { return loadByte(uint32_t(segment) * 16 + offset); }

uint16_t Machine::readw(uint16_t segment, uint16_t offset) {
    uint32_t a = uint32_t(segment) * 16 + offset;
    // The second byte is the next linear address, not a wrap within the segment: 1000:FFFF reads
    // 1FFFFh and 20000h.
    return uint16_t(loadByte(a) | loadByte(a + 1) << 8);
}

void Machine::writeb(uint16_t segment, uint16_t offset, uint8_t value) {
    storeByte(uint32_t(segment) * 16 + offset, value);
}

// A 16- or 32-bit store in one step where it stays within RAM or within the
// video window; byte by byte where it straddles a boundary or wraps at 1 MB.
inline void Machine::storeWide(uint32_t linear, uint32_t value, unsigned bytes) {
    // With 640 KB, four bytes at 9FFFEh end at A0001h, so neither fast path fits and the loop puts
    // two in RAM and two in the VGA.
    uint32_t last = linear + bytes - 1;
    if (last <= 0xFFFFF) {
        if (last < options_.conventionalBytes && last < kConventionalTop) {
            for (unsigned i = 0; i < bytes; ++i) memory_[linear + i] = uint8_t(value >> (8 * i));
            return;
        }
        if (linear >= kConventionalTop && last < kRomStart) {
            vga_.writeMemory(linear, value, bytes);
            return;
        }
    }
    for (unsigned i = 0; i < bytes; ++i) storeByte(linear + i, uint8_t(value >> (8 * i)));
}

void Machine::writew(uint16_t segment, uint16_t offset, uint16_t value) {
    storeWide(uint32_t(segment) * 16 + offset, value, 2);
}

void Machine::writed(uint16_t segment, uint16_t offset, uint32_t value) {
    storeWide(uint32_t(segment) * 16 + offset, value, 4);
}

uint8_t* Machine::ram(uint16_t segment, uint16_t offset, uint32_t length) {
    uint32_t a = uint32_t(segment) * 16 + offset;
    uint32_t limit = std::min<uint32_t>(options_.conventionalBytes, kConventionalTop);
    // Comparing with limit - a avoids overflow in a + length. With 640 KB, 9000:FFF0 leaves 16
    // bytes: a length of 16 succeeds, 17 gives null.
    if (a > limit || length > limit - a) return nullptr;
    return memory_.data() + a;
}

void Machine::defineHandler(pc::FarPtr where, std::function<void()> body) {
    // A second definition at the same address replaces the first. The address is then listed
    // twice, which is harmless when programEnded() erases it.
    code_[where.linear()] = std::move(body);
    programCode_.push_back(where.linear());
}

void Machine::programEnded() {
    lastCode_ = nullptr;
    for (uint32_t at : programCode_) code_.erase(at);
    programCode_.clear();
}

void Machine::consoleByte(uint8_t c) {
    // Text is kept whether or not a sink is attached.
    consoleText_.push_back(char(c));
    if (console_) console_->console(c);
}

}  // namespace machine
