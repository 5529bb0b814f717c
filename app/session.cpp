#include "app/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>

#include "app/audio_output.h"
#include "app/native.h"
#include "app/recorder.h"
#include "app/window.h"

namespace app {

namespace {

constexpr double kFrameSeconds = 1 / 70.086;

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
class Pacer final : public FrontEnd, public RunOutput {
public:
    Pacer(Window& window, AudioOutput* audio) : window_(window), audio_(audio) {
        // The sound reaches the device up to a frame late and the resampler
        // holds back a little more: this much lead keeps the queue from
        // running dry.
        if (audio_) ahead_ = std::max(0.08, 4.0 * audio_->bufferFrames() / audio_->rate());
    }

    // At each retrace: the host's events, the pace, and the frame that is due;
    // and whether the window wants the coming frame drawn.
    void atRetrace(Run& run) override {
        keys_.clear();
        if (window_.pollEvents(keys_)) run.stop("the window was closed");
        for (const KeyEvent& k : keys_) run.press(k.key, k.down);

        double now = machine::ticksToSeconds(run.machine().now());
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
        wantNext_ = !behind;
    }

    bool wantsFrame(uint64_t) override { return wantNext_; }
    void frame(const machine::Frame& f) override { due_.push_back(f); }
    int audioRate() const override { return audio_ ? audio_->rate() : 0; }
    void audio(const int16_t* lr, size_t frames) override { audio_->queue(lr, frames); }

    // The run is over: the newest frame stays in the window.
    bool finish(machine::Tick end, std::string&) override {
        if (!due_.empty()) {
            // Ahead of its sound by the queue's length: not counted as paced.
            show(due_.back(), clock(), false);
            stats_.framesDropped += due_.size() - 1;
            due_.clear();
        }
        PacingStats* stats = &final_;
        *stats = stats_;
        double now = machine::ticksToSeconds(end);
        double wall = wallSeconds();
        stats->virtualSeconds = now - firstVirtual_;
        stats->wallSeconds = wall - firstWall_;
        stats->meanLagMs = stats_.framesShown ? lagSumMs_ / double(stats_.framesShown) : 0;
        stats->driftMs = measured_ ? ((masterClock() - now) - offsetAfterFirstSecond_) * 1000 : 0;
        if (audio_ && measured_ && wall > wallAfterFirstSecond_)
            stats->deviceRateHz = double(audio_->framesHeard() - heardAfterFirstSecond_) / (wall - wallAfterFirstSecond_);
        return true;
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

public:
    const PacingStats& stats() const { return final_; }

private:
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
    bool wantNext_ = true;
    PacingStats final_;
};

// ---------------------------------------------------------------- the recording

class RecorderOutput final : public RunOutput {
public:
    bool start(const std::string& path, std::string& error) { return recorder_.start(path, error); }
    bool wantsFrame(uint64_t) override { return true; }
    void frame(const machine::Frame& f) override { recorder_.frame(f); }
    int audioRate() const override { return Recorder::kAudioRate; }
    void audio(const int16_t* lr, size_t frames) override { recorder_.audio(lr, frames); }
    bool finish(machine::Tick end, std::string& error) override { return recorder_.finish(end, error); }

private:
    Recorder recorder_;
};

}  // namespace

int runSession(const Options& o, const machine::Executable& exe, Screen screen, PacingStats* stats) {
    NativeRunParts parts;
    std::unique_ptr<Pacer> pacer;
    if (screen.window) {
        pacer = std::make_unique<Pacer>(*screen.window, screen.audio);
        parts.outputs.push_back(pacer.get());
        parts.frontEnds.push_back(pacer.get());
        parts.interactive = true;
    }
    parts.makeRecorder = [](const std::string& path, std::string& error) -> std::unique_ptr<RunOutput> {
        auto r = std::make_unique<RecorderOutput>();
        if (!r->start(path, error)) return nullptr;
        return r;
    };
    int status = runNative(o, exe, parts);
    if (!pacer) return status;
    const PacingStats& s = pacer->stats();
    if (stats) *stats = s;
    if (o.stats) {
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
