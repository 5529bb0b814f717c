// One run of the presentation on its PC, as every front-end drives it: the
// window, the headless run and the browser page. The run sets the PC up from
// the options, presses the scripted keys, bounds the run, hands frames and
// sound (resampled to each taker's rate) to its outputs, and at every retrace
// gives its front-ends their moment to take keys and keep pace. It knows
// nothing of SDL or signals, and writes no file: the only files a run reads
// are those the PC's drive maps (the program's own, opened by the emulated
// DOS), and the outputs write their own.
//
// Runs are deterministic: the same plan and the same keys at the same
// retraces give the same frames and the same sound, bit for bit. So a
// front-end pauses by waiting at a retrace, and seeks by running again from
// power-on with the keys pressed so far (`keysPressed`, as `RunPlan::replay`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/exit_status.h"
#include "host/media/resampler.h"
#include "host/run/autoplay.h"
#include "host/run/executable.h"
#include "host/run/keyscript.h"
#include "host/run/options.h"
#include "host/run/pckey.h"
#include "machine/machine.h"

namespace host {

// The rate of the sound in capture files.
inline constexpr int kCaptureRate = 48000;

class Run;

// Something the run's pictures and sound go to: a capture file, a window, a page.
class RunOutput {
public:
    virtual ~RunOutput() = default;
    // Asked before each frame is scanned: a frame nobody wants is not drawn.
    virtual bool wantsFrame(uint64_t /*index*/) { return false; }
    virtual void frame(const machine::Frame& /*frame*/) {}
    // The rate at which this output takes sound, or 0 for none.
    virtual int audioRate() const { return 0; }
    // Interleaved left/right frames at audioRate(), from virtual time 0 on.
    virtual void audio(const int16_t* /*leftRight*/, size_t /*frames*/) {}
    // The run is over at `end`. False, saying why, when what the output took
    // could not be completed.
    virtual bool finish(machine::Tick /*end*/, std::string& /*error*/) { return true; }
};

// What the person watches, or what stands for them: called at every retrace
// with all the sound up to it handed on. It may press keys (Run::press), wait
// to keep pace or while paused (virtual time stands still meanwhile), and end
// the run (Run::stop).
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void atRetrace(Run& run) = 0;
};

// A key that went down or up at the PC, and the retrace at which it did.
struct PressedKey {
    uint64_t frame = 0;
    PcKey key;
    bool down = false;
    bool operator==(const PressedKey&) const = default;
};

// What the options ask of a run, checked.
struct RunPlan {
    machine::MachineOptions pc;
    std::vector<KeyPress> keys;      // the key script
    std::vector<PressedKey> replay;  // keys pressed in an earlier run, again at their retraces
    bool autoplay = false;           // walk through the presentation, pressing keys as its scenes ask
    std::optional<machine::Tick> powerOffAt;
    // powerOffAt is the run's length (--seconds): the picture being scanned
    // then is finished and goes out too, the sound ends exactly there, and
    // the outputs end there. S seconds give the S x 70 frames of S seconds.
    bool powerOffAtIsLength = false;
    // Frames the outputs get, counted from the first that reaches them.
    std::optional<uint64_t> powerOffAfterFrames;
};

struct PlannedRun {
    std::optional<RunPlan> plan;  // nothing when the options cannot make a run
    int status = 0;               // then the exit status and what to tell the person
    std::string error;
};

// `interactive` when a person can press keys (a window, a page); otherwise
// the run needs a bound, since the presentation waits for keys.
// `executablePath` is the host file that stands for the program's own file.
PlannedRun planRun(const Options& options, bool interactive, const std::string& executablePath);

struct RunOutcome {
    machine::RunResult result;
    int status = 0;                     // the process's exit status (host/cli/exit_status.h)
    std::vector<std::string> problems;  // for the person, a line each
    int failedOutputs = 0;              // outputs that could not be completed
};

class Run final : machine::RetraceHost, machine::FrameSink, machine::AudioSink {
public:
    explicit Run(const RunPlan& plan);
    ~Run() override;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    machine::Machine& machine() { return *machine_; }
    void setConsole(machine::ConsoleSink* console) { machine_->setConsoleSink(console); }
    void addOutput(RunOutput& output) { outputs_.push_back(&output); }
    // Front-ends are called in the order they were added.
    void addFrontEnd(FrontEnd& frontEnd) { frontEnds_.push_back(&frontEnd); }

    // Runs the program to its end and finishes every output.
    RunOutcome run(const machine::Executable& exe);
    // The same with the presentation built with `settings`, which the
    // front-ends then see through program().
    RunOutcome run(const kestel::BuildSettings& settings);

    // ----- for front-ends, at a retrace
    // The retrace being served (frames since power-on, from 0).
    uint64_t retrace() const { return retrace_; }
    // The key goes down or up now, and into keysPressed().
    void press(const PcKey& key, bool down);
    // Every key pressed by a front-end, the autoplay or replayed so far, in order.
    const std::vector<PressedKey>& keysPressed() const { return pressed_; }
    // The running presentation's state, when the run runs the presentation.
    const kestel::Presentation* program() const { return view_.program; }
    // Ends the run here; `status` is the exit status it ends with.
    [[noreturn]] void stop(const std::string& why, int status = 0);

private:
    // Sound of one rate, and the outputs that take it.
    struct Stream {
        explicit Stream(int rate) : resampler(rate) {}
        Resampler resampler;
        std::vector<RunOutput*> outputs;
    };

    void atRetrace(uint64_t index, machine::Tick when) override;
    bool wantFrame(uint64_t index) override;
    void frame(const machine::Frame& frame) override;
    void audio(const int16_t* leftRight, size_t frames, double rateHz) override;
    void flushAudio();
    void finishAudio();
    void deliver(Stream& stream);

    RunPlan plan_;
    std::unique_ptr<machine::Machine> machine_;
    std::vector<RunOutput*> outputs_;
    std::vector<FrontEnd*> frontEnds_;
    std::vector<bool> wanting_;  // which outputs want the frame being scanned
    std::vector<std::unique_ptr<Stream>> streams_;
    std::vector<int16_t> input_, scratch_;
    double inputRate_ = 0;
    double soundSeconds_ = 0;                 // of the PC's sound taken so far
    std::optional<double> soundEndsAt_;       // seconds, for a run of a set length
    bool ending_ = false;                     // the length is reached: off at the next retrace
    uint64_t retrace_ = 0;
    std::vector<PressedKey> pressed_;
    int stopStatus_ = 0;
    ProgramView view_;
    Autoplay autoplay_;
    std::vector<Autoplay::Key> autoplayKeys_;
};

}  // namespace host
