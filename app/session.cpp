#include "app/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/audio_output.h"
#include "app/autoplay.h"
#include "app/keyscript.h"
#include "app/png_writer.h"
#include "app/presentation.h"
#include "app/recorder.h"
#include "app/resampler.h"
#include "app/wav_writer.h"
#include "app/window.h"
#include "machine/textfont.h"

namespace app {

namespace {

constexpr int kCaptureRate = 48000;
constexpr double kFrameSeconds = 1 / 70.086;

// ---------------------------------------------------------------- signals

volatile std::sig_atomic_t gSignal = 0;
extern "C" void onSignal(int s) { gSignal = s; }

// Ctrl+C and kill end the run the way a closed window does: at the next
// retrace, with every capture file finished.
class SignalGuard {
public:
    SignalGuard() {
        gSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

// ---------------------------------------------------------------- console

class StdoutConsole final : public machine::ConsoleSink {
public:
    void console(uint8_t c) override {
        // Control characters act on the terminal as they acted on the screen;
        // DOS ends lines with CR LF, where the host wants LF alone.
        switch (c) {
        case '\r': case 0x07: return;
        case '\n': std::fputc('\n', stdout); std::fflush(stdout); return;
        case '\b': case '\t': std::fputc(c, stdout); return;
        default: std::fputs(machine::cp437ToUtf8(c).c_str(), stdout); return;
        }
    }
};

// ---------------------------------------------------------------- PNG frames

class PngFrames {
public:
    PngFrames(std::string dir, uint64_t every) : dir_(std::move(dir)), every_(every) {}
    bool wants(uint64_t index) const { return index % every_ == 0; }
    void frame(const machine::Frame& f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f.index));
        std::string error;
        if (!writePng(dir_ + "/" + name, f, error) && !failed_) {
            std::fprintf(stderr, "kestel2: %s\n", error.c_str());
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    std::string dir_;
    uint64_t every_;
    bool failed_ = false;
};

// ---------------------------------------------------------------- sound

// Gathers the PC's sound (it comes in pieces as small as one sample) and hands
// it on in blocks: at the capture rate to the WAV file and the recording, at
// the device's rate to the device.
class AudioHub final : public machine::AudioSink {
public:
    AudioHub(WavWriter* wav, Recorder* recorder, AudioOutput* output) : wav_(wav), recorder_(recorder), output_(output) {
        if (wav_ || recorder_) capture_.emplace(kCaptureRate);
        if (output_) device_.emplace(output_->rate());
    }

    void audio(const int16_t* lr, size_t frames, double rateHz) override {
        if (!capture_ && !device_) return;
        if (!input_.empty() && rateHz != inputRate_) flush();
        inputRate_ = rateHz;
        input_.insert(input_.end(), lr, lr + frames * 2);
        if (input_.size() >= 2 * 4096) flush();
    }

    void flush() {
        if (input_.empty()) return;
        size_t n = input_.size() / 2;
        if (capture_) {
            capture_->put(input_.data(), n, inputRate_);
            scratch_.clear();
            capture_->take(scratch_);
            deliver();
        }
        if (device_) {
            device_->put(input_.data(), n, inputRate_);
            scratch_.clear();
            device_->take(scratch_);
            output_->queue(scratch_.data(), scratch_.size() / 2);
        }
        input_.clear();
    }

    void finish() {
        flush();
        if (capture_) {
            scratch_.clear();
            capture_->finish(scratch_);
            deliver();
        }
    }

private:
    void deliver() {
        size_t n = scratch_.size() / 2;
        if (wav_) wav_->write(scratch_.data(), n);
        if (recorder_) recorder_->audio(scratch_.data(), n);
    }

    WavWriter* wav_;
    Recorder* recorder_;
    AudioOutput* output_;
    std::optional<Resampler> capture_, device_;
    std::vector<int16_t> input_, scratch_;
    double inputRate_ = 0;
};

// ---------------------------------------------------------------- the window's pace

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(s, 0.5)));
}

// The PC runs ahead of what the person sees and hears by a small, steady
// amount: the sound device's queue. Each frame is shown when its sound is
// heard (or, muted, when the wall clock reaches it), and when the host falls
// behind the PC stops drawing frames for the window until it has caught up,
// so the music never slows down.
class Pacer {
public:
    Pacer(machine::Machine& m, Window& window, AudioOutput* audio) : m_(m), window_(window), audio_(audio) {
        // The sound reaches the device up to a frame late and the resampler
        // holds back a little more: this much lead keeps the queue from
        // running dry.
        if (audio_) ahead_ = std::max(0.08, 4.0 * audio_->bufferFrames() / audio_->rate());
    }

    // At each retrace: the host's events, the pace, and the frame that is due.
    // Returns whether the window wants the coming frame drawn.
    bool atRetrace() {
        keys_.clear();
        if (window_.pollEvents(keys_)) m_.powerOff("the window was closed");
        for (const KeyEvent& k : keys_) sendToPc(m_.keyboard(), k.key, k.down);

        double now = machine::ticksToSeconds(m_.now());
        double wall = wallSeconds();
        if (!started_) {
            started_ = true;
            origin_ = wall - now;
            firstWall_ = wall;
            firstVirtual_ = now;
        }
        // Wait until what is heard (or seen) is `ahead_` behind the PC: the
        // waits then fall one frame apart, and each shows one frame.
        double t = clock();
        if (now - t > ahead_) sleepSeconds(now - t - ahead_);
        bool behind;
        if (audio_) {
            behind = double(audio_->framesWaiting()) / audio_->rate() < kFrameSeconds;
        } else {
            double seen = clock();
            if (seen - now > 0.5) {
                // A long stall (a suspended process, a dragged window): start
                // again from here rather than race to catch up.
                origin_ += seen - now;
            }
            behind = seen - now > 1.5 * kFrameSeconds;
        }
        showDue();
        if (!measured_ && now - firstVirtual_ >= 1.0) {
            measured_ = true;
            offsetAfterFirstSecond_ = masterClock() - now;
            wallAfterFirstSecond_ = wallSeconds();
            heardAfterFirstSecond_ = audio_ ? audio_->framesHeard() : 0;
        }
        return !behind;
    }

    void queue(const machine::Frame& f) { due_.push_back(f); }

    // The run is over: the newest frame stays in the window.
    void end(PacingStats* stats) {
        if (!due_.empty()) {
            // Ahead of its sound by the queue's length: not counted as paced.
            show(due_.back(), clock(), false);
            stats_.framesDropped += due_.size() - 1;
            due_.clear();
        }
        if (!stats) return;
        *stats = stats_;
        double now = machine::ticksToSeconds(m_.now());
        double wall = wallSeconds();
        stats->virtualSeconds = now - firstVirtual_;
        stats->wallSeconds = wall - firstWall_;
        stats->meanLagMs = stats_.framesShown ? lagSumMs_ / double(stats_.framesShown) : 0;
        stats->driftMs = measured_ ? ((masterClock() - now) - offsetAfterFirstSecond_) * 1000 : 0;
        if (audio_ && measured_ && wall > wallAfterFirstSecond_)
            stats->deviceRateHz = double(audio_->framesHeard() - heardAfterFirstSecond_) / (wall - wallAfterFirstSecond_);
    }

private:
    // What the pace follows, unsmoothed: the device's count, or the wall clock.
    double masterClock() const {
        if (audio_) return double(audio_->framesHeard()) / audio_->rate();
        return wallSeconds() - origin_;
    }

    // The virtual time that the person hears (or sees, muted) now. The device
    // takes sound in blocks, so its count moves in steps; between them the
    // wall clock carries on, and follows the device's count over time.
    double clock() {
        double wall = wallSeconds();
        if (!audio_) return wall - origin_;
        double heard = double(audio_->framesHeard()) / audio_->rate();
        double estimate = wall - audioOrigin_;
        double error = heard - estimate;
        if (!audioClockSet_ || std::fabs(error) > 0.05) {
            audioOrigin_ = wall - heard;
            audioClockSet_ = true;
            return heard;
        }
        audioOrigin_ -= error * 0.05;
        return wall - audioOrigin_;
    }

    void showDue() {
        double t = clock();
        const machine::Frame* pick = nullptr;
        size_t older = 0;
        for (const machine::Frame& f : due_) {
            if (machine::ticksToSeconds(f.time) > t + kFrameSeconds / 2) break;
            if (pick) ++older;
            pick = &f;
        }
        if (!pick) return;
        show(*pick, t);
        stats_.framesDropped += older;
        due_.erase(due_.begin(), due_.begin() + std::ptrdiff_t(older + 1));
    }

    void show(const machine::Frame& f, double t, bool paced = true) {
        std::string error;
        if (!window_.show(f, error) && !warned_) {
            std::fprintf(stderr, "kestel2: %s\n", error.c_str());
            warned_ = true;
        }
        if (!paced) return;
        double lagMs = (t - machine::ticksToSeconds(f.time)) * 1000;
        ++stats_.framesShown;
        lagSumMs_ += lagMs;
        // The first second fills the sound queue; what counts is the steady state.
        if (measured_) stats_.worstLagMs = std::max(stats_.worstLagMs, std::fabs(lagMs));
    }

    machine::Machine& m_;
    Window& window_;
    AudioOutput* audio_;
    double ahead_ = 0;
    bool started_ = false;
    double origin_ = 0;  // wall time at virtual time 0, muted
    double audioOrigin_ = 0;  // the same, as the sound device's count gives it
    bool audioClockSet_ = false;
    double firstWall_ = 0, firstVirtual_ = 0;
    bool measured_ = false;
    double offsetAfterFirstSecond_ = 0;
    double wallAfterFirstSecond_ = 0;
    uint64_t heardAfterFirstSecond_ = 0;
    std::deque<machine::Frame> due_;
    std::vector<KeyEvent> keys_;
    PacingStats stats_;
    double lagSumMs_ = 0;
    bool warned_ = false;
};

// ---------------------------------------------------------------- frames

class FrameHub final : public machine::FrameSink {
public:
    FrameHub(machine::Machine& m, PngFrames* png, Recorder* recorder, AudioHub& audio, Pacer* pacer)
        : m_(m), png_(png), recorder_(recorder), audio_(audio), pacer_(pacer) {}

    // Until the run starts nothing may power the machine off.
    void arm() { armed_ = true; }

    bool wantFrame(uint64_t index) override {
        if (!armed_) return recorder_ || (png_ && png_->wants(index));
        if (gSignal) m_.powerOff("stopped by a signal");
        audio_.flush();
        windowWants_ = pacer_ && pacer_->atRetrace();
        windowIndex_ = index;
        return windowWants_ || recorder_ || (png_ && png_->wants(index));
    }

    void frame(const machine::Frame& f) override {
        if (png_ && png_->wants(f.index)) png_->frame(f);
        if (recorder_) recorder_->frame(f);
        if (pacer_ && windowWants_ && windowIndex_ == f.index) pacer_->queue(f);
    }

private:
    machine::Machine& m_;
    PngFrames* png_;
    Recorder* recorder_;
    AudioHub& audio_;
    Pacer* pacer_;
    bool armed_ = false;
    bool windowWants_ = false;
    uint64_t windowIndex_ = 0;
};

}  // namespace

int runSession(const Options& o, const machine::Executable& exe, Screen screen, PacingStats* stats) {
    if (!screen.window && !o.seconds && !o.frames && !o.autoplay) {
        std::fprintf(stderr,
                     "kestel2: --headless needs --seconds S, --frames N or --autoplay: the presentation waits for keys\n");
        return 2;
    }
    std::string error;
    auto keys = parseKeyScript(o.keys, error);
    if (!keys) {
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        return 2;
    }
    double lastKey = 0;
    if (o.autoplay) {
        auto walk = parseKeyScript(autoplayScript(), error);
        if (!walk) {
            std::fprintf(stderr, "kestel2: the built-in autoplay keys are broken: %s\n", error.c_str());
            return 70;
        }
        for (const KeyPress& k : *walk) lastKey = std::max(lastKey, k.seconds);
        keys->insert(keys->end(), walk->begin(), walk->end());
    }

    std::unique_ptr<PngFrames> png;
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.pngDir, ec);
        if (ec || !std::filesystem::is_directory(o.pngDir)) {
            std::fprintf(stderr, "kestel2: cannot make the folder %s for the PNG frames\n", o.pngDir.c_str());
            return 2;
        }
        png = std::make_unique<PngFrames>(o.pngDir, o.pngEvery);
    }
    std::unique_ptr<WavWriter> wav;
    if (!o.wavPath.empty()) {
        wav = std::make_unique<WavWriter>();
        if (!wav->open(o.wavPath, kCaptureRate, error)) {
            std::fprintf(stderr, "kestel2: %s\n", error.c_str());
            return 2;
        }
    }
    std::unique_ptr<Recorder> recorder;
    if (!o.recordPath.empty()) {
        recorder = std::make_unique<Recorder>();
        if (!recorder->start(o.recordPath, error)) {
            std::fprintf(stderr, "kestel2: %s\n", error.c_str());
            return 2;
        }
    }

    machine::Machine m(machineOptions(o, ownExecutablePath()));
    if (!m.warnings().empty()) std::fputs(m.warnings().c_str(), stderr);
    StdoutConsole console;
    m.setConsoleSink(&console);
    AudioHub audio(wav.get(), recorder.get(), screen.window ? screen.audio : nullptr);
    m.setAudioSink(&audio);
    std::unique_ptr<Pacer> pacer;
    if (screen.window) pacer = std::make_unique<Pacer>(m, *screen.window, screen.audio);
    FrameHub frames(m, png.get(), recorder.get(), audio, pacer.get());
    m.setFrameSink(&frames);
    scheduleKeys(m, *keys);
    if (o.seconds) m.powerOffAt(machine::secondsToTicks(*o.seconds));
    if (o.frames) m.powerOffAfterFrames(*o.frames);
    if (o.autoplay && !o.seconds && !o.frames) m.powerOffAt(machine::secondsToTicks(lastKey + kAutoplayGraceSeconds));

    machine::RunResult r;
    {
        SignalGuard signals;
        frames.arm();
        r = m.run(exe);
    }
    std::fflush(stdout);
    audio.finish();
    int status = r.end == machine::RunEnd::Kind::Exited ? r.exitCode : 0;
    if (r.end == machine::RunEnd::Kind::Fault) {
        std::fprintf(stderr, "kestel2: the emulated PC stopped: %s\n", r.message.c_str());
        status = 70;
    }
    if (gSignal) {
        std::fprintf(stderr, "kestel2: stopped by signal %d; the capture files are complete\n", int(gSignal));
        status = 128 + int(gSignal);
    }
    if (wav && !wav->close(error)) {
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        if (status == 0) status = 1;
    }
    if (recorder && !recorder->finish(m.now(), error)) {
        std::fprintf(stderr, "kestel2: %s\n", error.c_str());
        if (status == 0) status = 1;
    }
    if (png && png->failed() && status == 0) status = 1;
    PacingStats local;
    if (pacer) pacer->end(stats ? stats : &local);
    if (pacer && o.stats) {
        const PacingStats& s = stats ? *stats : local;
        std::fprintf(stderr,
                     "kestel2: %llu frames shown, %llu dropped; shown picture behind the %s by %.1f ms on average, "
                     "%.1f ms at most; %.3f s of virtual time in %.3f s of wall time; drift against the %s %+.1f ms "
                     "after the first second\n",
                     (unsigned long long)s.framesShown, (unsigned long long)s.framesDropped,
                     screen.audio ? "sound" : "wall clock", s.meanLagMs, s.worstLagMs, s.virtualSeconds,
                     s.wallSeconds, screen.audio ? "sound" : "wall clock", s.driftMs);
        if (screen.audio)
            std::fprintf(stderr, "kestel2: the sound device played %.1f frames a second for its %d Hz\n",
                         s.deviceRateHz, screen.audio->rate());
    }
    return status;
}

}  // namespace app
