/*
 * Checks the options into a plan, then drives one program on an emulated PC from power-on to its
 * end. While the machine runs it calls back here: sound is gathered, wanted frames go straight to
 * the outputs, and each retrace hands on the sound before autoplay and front-ends act. Outputs
 * must be added before the run starts, because streams and frame flags are laid out then; they are
 * held by plain pointer and must outlast it.
 */
#include "host/run/run.h"

#include <algorithm>
#include <cmath>

namespace host {

PlannedRun planRun(const Options& o, bool interactive, const std::string& executablePath) {
    PlannedRun out;
    auto refuse = [&out](int status, std::string why) {
        out.status = status;
        out.error = std::move(why);
        return out;
    };
    // A key script does not count as a bound: keys alone do not promise that the program ends.
    if (!interactive && !o.seconds && !o.frames && !o.autoplay)
        return refuse(cli::kBadUsage,
                      "--headless needs --seconds S, --frames N or --autoplay: the presentation waits for keys");
    std::string error;
    auto keys = parseKeyScript(o.keys, error);
    if (!keys) return refuse(cli::kBadUsage, error);
    RunPlan plan;
    plan.keys = std::move(*keys);
    plan.autoplay = o.autoplay;
    plan.pc = machineOptions(o, executablePath);
    if (o.seconds) {
        plan.powerOffAt = machine::secondsToTicks(*o.seconds);
        plan.powerOffAtIsLength = true;
    }
    if (o.frames) plan.powerOffAfterFrames = *o.frames;
    out.plan = std::move(plan);
    return out;
}

Run::Run(const RunPlan& plan) : plan_(plan), machine_(std::make_unique<machine::Machine>(plan.pc)) {}

// The machine holds this object as its host and sinks. Members go in reverse order of declaration,
// so the outputs and streams are destroyed before machine_; the ties are cut first.
Run::~Run() {
    machine_->setRetraceHost(nullptr);
    machine_->setFrameSink(nullptr);
    machine_->setAudioSink(nullptr);
}

RunOutcome Run::run(const machine::Executable& exe) {
    machine::Machine& m = *machine_;
    // Outputs of equal rate share one resampler: two at 48000 and one at 44100 make two streams.
    for (RunOutput* o : outputs_) {
        int rate = o->audioRate();
        if (rate <= 0) continue;
        auto it = std::find_if(streams_.begin(), streams_.end(),
                               [rate](const auto& s) { return s->resampler.outputRate() == rate; });
        if (it == streams_.end()) it = streams_.insert(streams_.end(), std::make_unique<Stream>(rate));
        (*it)->outputs.push_back(o);
    }
    wanting_.assign(outputs_.size(), false);
    m.setAudioSink(this);
    m.setFrameSink(this);
    m.setRetraceHost(this);
    // Scripted keys go to the machine directly and not into pressed_; a run from the same plan
    // schedules them anew.
    scheduleKeys(m, plan_.keys);
    for (const PressedKey& k : plan_.replay) {
        // At the retrace, as a front-end presses them: the same moment exactly.
        m.callAtFrame(k.frame, [this, k] {
            sendToPc(machine_->keyboard(), k.key, k.down);
            pressed_.push_back(k);
        });
    }
    if (plan_.powerOffAt && plan_.powerOffAtIsLength) {
        soundEndsAt_ = machine::ticksToSeconds(*plan_.powerOffAt);
        m.callAt(*plan_.powerOffAt, [this] { ending_ = true; });
    } else if (plan_.powerOffAt) {
        m.powerOffAt(*plan_.powerOffAt);
    }
    // The machine counts retraces from power-on, and the first one came
    // before anyone could take its frame.
    if (plan_.powerOffAfterFrames) m.powerOffAfterFrames(m.vga().retraces() + *plan_.powerOffAfterFrames);

    RunOutcome out;
    out.result = m.run(exe);
    // The program's state went with it.
    view_.program = nullptr;
    // Must come before the outputs finish, so that they still receive the resamplers' last
    // samples.
    finishAudio();
    switch (out.result.end) {
    case machine::RunEnd::Kind::Exited: out.status = out.result.exitCode; break;
    case machine::RunEnd::Kind::PoweredOff: out.status = stopStatus_; break;
    case machine::RunEnd::Kind::Fault:
        out.problems.push_back("the emulated PC stopped: " + out.result.message);
        out.status = cli::kCrashed;
        break;
    }
    // A run with a length goes on to the next retrace; min() brings the end back to the length,
    // yet keeps an earlier end.
    machine::Tick end = plan_.powerOffAtIsLength && plan_.powerOffAt ? std::min(m.now(), *plan_.powerOffAt) : m.now();
    for (RunOutput* o : outputs_) {
        std::string error;
        if (o->finish(end, error)) continue;
        ++out.failedOutputs;
        if (!error.empty()) out.problems.push_back(error);
        // A failed output changes only a status of 0, so an exit code or crash already found is
        // kept. The remaining outputs are still finished.
        if (out.status == 0) out.status = cli::kFailed;
    }
    return out;
}

RunOutcome Run::run(const kestel::BuildSettings& settings) { return run(presentationExecutable(settings, &view_)); }

void Run::press(const PcKey& key, bool down) {
    sendToPc(machine_->keyboard(), key, down);
    pressed_.push_back(PressedKey{retrace_, key, down});
}

// The status is stored first, because control does not come back from here; run() reads it once
// the machine has powered off.
void Run::stop(const std::string& why, int status) {
    stopStatus_ = status;
    machine_->powerOff(why);
}

void Run::atRetrace(uint64_t index, machine::Tick) {
    // Set before anything else, since press() stamps keys with it.
    retrace_ = index;
    // The frame that was on its way when the run's length was reached is out.
    if (ending_) machine_->powerOff();
    flushAudio();
    if (plan_.autoplay) {
        autoplayKeys_.clear();
        autoplay_.atRetrace(view_.program, index, autoplayKeys_);
        for (const Autoplay::Key& k : autoplayKeys_) press(k.key, k.down);
        // The program ends by itself after the walk's last key; should it
        // not, the run ends a while later anyway.
        if (auto last = autoplay_.lastKeyAt();
            last && index > *last + uint64_t(kAutoplayGraceSeconds * machine_->vga().frameRateHz()))
            stop("the presentation went on " + std::to_string(int(kAutoplayGraceSeconds)) +
                 " s after the autoplay's last key");
    }
    for (FrontEnd* f : frontEnds_) f->atRetrace(*this);
}

bool Run::wantFrame(uint64_t index) {
    bool any = false;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        // Every output is asked, even after one said yes: frame() relies on these flags for the
        // same picture.
        wanting_[i] = outputs_[i]->wantsFrame(index);
        any = any || wanting_[i];
    }
    return any;
}

void Run::frame(const machine::Frame& f) {
    for (size_t i = 0; i < outputs_.size(); ++i)
        if (wanting_[i]) outputs_[i]->frame(f);
}

// The PC's sound comes in pieces as small as one sample; it is gathered and
// handed on in blocks, and at every retrace.
void Run::audio(const int16_t* lr, size_t frames, double rateHz) {
    if (soundEndsAt_) {
        // A run of a set length has exactly that much sound.
        double left = (*soundEndsAt_ - soundSeconds_) * rateHz;
        // With 0.5 s left at 44100 Hz, 22050 frames pass. The 1e-6 keeps a rounded 22049.9999999
        // from losing one, and past the end the count is 0.
        frames = std::min(frames, size_t(std::max(0.0, std::floor(left + 1e-6))));
        soundSeconds_ += double(frames) / rateHz;
    }
    if (streams_.empty() || frames == 0) return;
    // A block carries a single rate, so samples gathered at the old one leave first.
    if (!input_.empty() && rateHz != inputRate_) flushAudio();
    inputRate_ = rateHz;
    input_.insert(input_.end(), lr, lr + frames * 2);
    if (input_.size() >= 2 * 4096) flushAudio();
}

void Run::flushAudio() {
    if (input_.empty()) return;
    for (auto& s : streams_) {
        s->resampler.put(input_.data(), input_.size() / 2, inputRate_);
        scratch_.clear();
        s->resampler.take(scratch_);
        deliver(*s);
    }
    input_.clear();
}

// After the last block, finish() draws out what each resampler still holds.
void Run::finishAudio() {
    flushAudio();
    for (auto& s : streams_) {
        scratch_.clear();
        s->resampler.finish(scratch_);
        deliver(*s);
    }
}

void Run::deliver(Stream& s) {
    if (scratch_.empty()) return;
    for (RunOutput* o : s.outputs) o->audio(scratch_.data(), scratch_.size() / 2);
}

}  // namespace host
