// The emulated PC/AT: one clock, the port bus, 1 MB of real-mode memory, the
// timer, the interrupt controller, the keyboard controller, the VGA, the sound
// card, and the BIOS and DOS services. It runs a program on the host thread;
// the program sees it only through pc::Pc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "machine/core.h"
#include "machine/dos.h"
#include "machine/frame.h"
#include "machine/gus/gf1.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/scheduler.h"
#include "machine/vga.h"
#include "machine/videobios.h"
#include "platform/pc.h"

namespace machine {

// The program as DOS finds it in the EXE file: its name, the image it loads
// behind the prefix, the stack its header asks for behind the image, and the
// code at the entry. What they are is the program's to say.
struct Executable {
    std::string name;
    std::vector<uint8_t> image;
    uint16_t entryOffset = 0;
    uint16_t stackBytes = 0;
    std::function<void(pc::Pc&)> entry;
};

struct RunResult {
    RunEnd::Kind end = RunEnd::Kind::Exited;
    int exitCode = 0;
    std::string message;  // what went wrong, for a fault
};

struct MachineOptions {
    uint8_t displayCode = 0x08;                  // INT 10h/1Ah: 08h VGA colour; 0 = no function 1Ah
    uint32_t conventionalBytes = 640u * 1024u;   // what DOS manages, up to 640 KB
    bool gusPresent = true;
    Gf1Config gus;
    std::map<std::string, std::string> drive;    // DOS name -> host file
    // DOS name -> a host file's bytes, read once before the run (a FIFO or
    // standard input cannot be opened again); a name here hides one in `drive`.
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> driveBytes;
};

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    // One byte that DOS wrote to standard output (code page 437).
    virtual void console(uint8_t byte) = 0;
};

// The front-end's moment at each start of vertical retrace: the frame has gone
// out, the sound has caught up to it and the keys due at this frame are in.
// Here it takes the person's keys, hands the sound on, and may wait to keep
// pace (virtual time stands still while it waits) or power the machine off.
// It decides before the next frame is scanned, so a frame the front-end will
// not show is not drawn.
class RetraceHost {
public:
    virtual ~RetraceHost() = default;
    virtual void atRetrace(uint64_t index, Tick when) = 0;
};

class Machine final : public pc::Pc {
public:
    static constexpr uint16_t kBiosSegment = SystemBios::kSegment;
    static constexpr uint16_t kBiosTimerOffset = SystemBios::kTimerOffset;
    static constexpr uint16_t kBiosKeyboardOffset = SystemBios::kKeyboardOffset;
    static constexpr uint16_t kBiosIretOffset = SystemBios::kIretOffset;

    explicit Machine(MachineOptions options = {});
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads and runs the program until it exits, the front-end powers the
    // machine off, or it does something a real PC would crash on.
    RunResult run(const Executable& exe);

    // ----- front-end controls
    void setFrameSink(FrameSink* sink) { vga_.setFrameSink(sink); }
    void setAudioSink(AudioSink* sink);
    void setConsoleSink(ConsoleSink* sink) { console_ = sink; }
    void setRetraceHost(RetraceHost* host) { host_ = host; }
    void powerOffAt(Tick when);
    void powerOffAfterFrames(uint64_t frames) { powerOffFrame_ = frames; }
    // Ends the run from inside a sink or a timer callback.
    [[noreturn]] void powerOff(const std::string& why = {});
    // Host callbacks at a moment of virtual time, or at the start of a retrace.
    void callAt(Tick when, std::function<void()> fn);
    void callAtFrame(uint64_t frame, std::function<void()> fn);
    // Watches every port write (tests and traces).
    void setPortWriteObserver(std::function<void(uint16_t port, uint16_t value, bool word)> fn) {
        portWriteObserver_ = std::move(fn);
        quickCard_ = portWriteObserver_ ? nullptr : gus_.get();
    }

    // ----- devices and state
    Tick now() const { return clock_.now; }
    const Clock& clock() const { return clock_; }
    Keyboard& keyboard() { return keyboard_; }
    Vga& vga() { return vga_; }
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Dos& dos() { return dos_; }
    VideoBios& videoBios() { return videoBios_; }
    Gf1* gus() { return gus_.get(); }
    Bus& bus() { return bus_; }
    const std::string& consoleText() const { return consoleText_; }
    const std::string& warnings() const { return warnings_; }
    bool inInterrupt() const { return inHandler_; }
    // The far address in the interrupt vector table, and whether code stands there.
    pc::FarPtr vector(uint8_t n) const;
    bool vectorHasCode(uint8_t n) const;
    uint32_t biosTickCount() const;

    // ----- memory, as BIOS and DOS and tests touch it (no time passes)
    uint8_t memoryByte(uint32_t linear) const { return memory_[linear & 0xFFFFF]; }
    uint16_t memoryWord(uint32_t linear) const {
        return uint16_t(memoryByte(linear) | memoryByte(linear + 1) << 8);
    }
    void setMemoryByte(uint32_t linear, uint8_t v) { memory_[linear & 0xFFFFF] = v; }
    void setMemoryWord(uint32_t linear, uint16_t v) {
        setMemoryByte(linear, uint8_t(v));
        setMemoryByte(linear + 1, uint8_t(v >> 8));
    }
    // A CPU store: RAM, the VGA window, or nothing for ROM.
    void storeByte(uint32_t linear, uint8_t v);
    void storeWide(uint32_t linear, uint32_t value, unsigned bytes);
    uint8_t loadByte(uint32_t linear);

    // ----- pc::Pc
    uint8_t inb(uint16_t port) override;
    uint16_t inw(uint16_t port) override;
    void outb(uint16_t port, uint8_t value) override;
    void outw(uint16_t port, uint16_t value) override;
    uint64_t inbUntil(uint16_t port, uint8_t mask, uint8_t want) override;
    void idle() override;
    void cli() override;
    void sti() override;
    void interrupt(uint8_t vector, pc::Regs& regs) override;
    uint8_t readb(uint16_t segment, uint16_t offset) override;
    uint16_t readw(uint16_t segment, uint16_t offset) override;
    void writeb(uint16_t segment, uint16_t offset, uint8_t value) override;
    void writew(uint16_t segment, uint16_t offset, uint16_t value) override;
    void writed(uint16_t segment, uint16_t offset, uint32_t value) override;
    uint8_t* ram(uint16_t segment, uint16_t offset, uint32_t length) override;
    pc::EntryState entryState() const override { return entry_; }
    void defineHandler(pc::FarPtr where, std::function<void()> body) override;

    // Called by DOS when the program ends: its code goes with its memory.
    void programEnded();
    void consoleByte(uint8_t c);

private:
    struct Timer {
        Tick when;
        uint64_t order;
        std::function<void()> fn;
        bool operator>(const Timer& o) const { return when != o.when ? when > o.when : order > o.order; }
    };
    struct FrameTimer {
        uint64_t frame;
        uint64_t order;
        std::function<void()> fn;
        bool operator>(const FrameTimer& o) const { return frame != o.frame ? frame > o.frame : order > o.order; }
    };

    void powerOn();
    void spend(Tick cycles);
    void dispatchEvents();
    // After every platform call: the interrupt the CPU would take now, if any.
    void serviceInterrupts() {
        if (interruptMayBeTaken()) deliverInterrupts();
    }
    // The request first: most of the time none waits.
    bool interruptMayBeTaken() const { return pic_.requestReady() && interruptFlag_ && !inHandler_; }
    // Out of line, so that a write the card makes with a store saves no
    // registers: after the device, the events due and the interrupts; a
    // write to the card's port beyond a store; any port, observed or not.
    [[gnu::noinline]] void afterIo();
    [[gnu::noinline]] void cardOutb(uint16_t port, uint8_t value);
    [[gnu::noinline]] void cardOutw(uint16_t port, uint16_t value);
    [[gnu::noinline]] void outbAnyhow(uint16_t port, uint8_t value);
    [[gnu::noinline]] void outwAnyhow(uint16_t port, uint16_t value);
    void deliverInterrupts();
    void onRetrace(uint64_t index, Tick when);
    void scheduleHost();
    void emitSilence();

    MachineOptions options_;
    Clock clock_;
    Scheduler scheduler_;
    Bus bus_;
    ZeroedBytes memory_;
    Pic pic_;
    Pit pit_;
    Keyboard keyboard_;
    Vga vga_;
    std::unique_ptr<Gf1> gus_;
    SystemBios bios_;
    VideoBios videoBios_;
    Dos dos_;

    ConsoleSink* console_ = nullptr;
    RetraceHost* host_ = nullptr;
    AudioSink* audio_ = nullptr;
    std::string consoleText_;
    std::string warnings_;
    std::function<void(uint16_t, uint16_t, bool)> portWriteObserver_;
    Gf1* quickCard_ = nullptr;  // the card, while no observer watches the ports

    pc::EntryState entry_;
    bool interruptFlag_ = true;
    bool inHandler_ = false;
    bool running_ = false;
    std::map<uint32_t, std::function<void()>> code_;
    // The code an interrupt last went to, and its address: a node of code_,
    // which a new definition at the address replaces in place.
    std::function<void()>* lastCode_ = nullptr;
    uint32_t lastCodeAt_ = 0;
    std::vector<uint32_t> programCode_;

    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::priority_queue<FrameTimer, std::vector<FrameTimer>, std::greater<>> frameTimers_;
    uint64_t timerOrder_ = 0;
    uint64_t powerOffFrame_ = UINT64_MAX;
    Tick silenceUpTo_ = 0;
};

}  // namespace machine
