#include "front-ends/window/front_end.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>

#include "front-ends/headless/native_run.h"
#include "front-ends/window/audio_output.h"
#include "front-ends/window/recorder.h"
#include "front-ends/window/sdl_window.h"
#include "host/media/png_writer.h"
#include "host/media/signals.h"
#include "host/viewer/overlay_feed.h"
#include "host/viewer/viewer.h"

namespace windowed {

namespace {

// How often a paused window looks for keys.
constexpr double kPausedLookSeconds = 0.01;

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(s, 0.5)));
}

void say(const std::string& what) { std::fprintf(stderr, "kestel2: %s\n", what.c_str()); }

// ---------------------------------------------------------------- the window

// The person's side of the run: the window's picture and sound, the keys for
// the PC, and the window's own keys (host/view/keys.h), which the viewer
// (host/viewer/viewer.h) acts on.
//
// The PC runs ahead of what the person sees and hears by a small, steady
// amount: the sound device's queue. Each frame is shown when its sound is
// heard (or, muted, when the wall clock reaches it), and when the host falls
// behind the PC stops drawing frames for the window until it has caught up,
// so the music never slows down. Paused, virtual time stands at a retrace
// and the sound device holds what it has; the window shows the PC's picture
// of that moment.
class WindowFrontEnd final : public host::FrontEnd, public host::RunOutput, host::ViewerScreen {
public:
    WindowFrontEnd(Window& window, AudioOutput* audio, const host::Options& o)
        : window_(window), audio_(audio),
          viewer_(*this, host::ViewerSettings{o.overlay, o.screenshotDir,
                                              [](const std::string& path, const machine::Frame& f, std::string& error) {
                                                  return host::writePng(path, f, error);
                                              }}) {
        // The sound reaches the device up to a frame late and the resampler
        // holds back a little more: this much lead keeps the queue from
        // running dry.
        if (audio_) ahead_ = std::max(0.08, 4.0 * audio_->bufferFrames() / audio_->rate());
    }

    void beginRun(host::Run& run, host::Timeline& timeline, bool capturing) {
        viewer_.beginRun(run, timeline, capturing);
        due_.clear();
        resync_ = true;
    }

    void atRetrace(host::Run& run) override {
        frameSeconds_ = 1 / run.machine().vga().frameRateHz();
        handleInput(run);
        if (viewer_.runningAhead()) {
            wantNext_ = false;
            return;
        }
        double now = machine::ticksToSeconds(run.machine().now());
        bool landed = viewer_.landed();
        if (landed || resync_) resync(now);
        if (viewer_.paused() && landed) {
            // Sought while paused: the picture of the moment reached is the
            // frame the PC draws next, and what was queued before (the
            // power-on screen of a run again from the start) is of another
            // moment. One frame on, then paused again with it on screen.
            due_.clear();
            wantNext_ = true;
            return;
        }
        if (viewer_.paused()) {
            stayPaused(run);
            if (viewer_.paused()) {
                // One frame on, and then paused again.
                wantNext_ = true;
                return;
            }
            resync(now);
        }
        // Wait until what is heard (or seen) is `ahead_` behind the PC: the
        // waits then fall one frame apart, and each shows one frame.
        double t = clock();
        if (now - t > ahead_) sleepSeconds(now - t - ahead_);
        bool behind;
        if (audio_) {
            behind = double(audio_->framesWaiting()) / audio_->rate() < frameSeconds_;
        } else {
            double seen = clock();
            if (seen - now > 0.5) {
                // A long stall (a suspended process, a dragged window): start
                // again from here rather than race to catch up.
                origin_ += seen - now;
            }
            behind = seen - now > 1.5 * frameSeconds_;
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
    void frame(const machine::Frame& f) override {
        const host::OverlayFeed& overlay = viewer_.overlay();
        due_.push_back(Due{f, overlay.mode == host::OverlayMode::Off ? host::TrackerView{} : overlay.view()});
    }
    int audioRate() const override { return audio_ ? audio_->rate() : 0; }
    void audio(const int16_t* lr, size_t frames) override {
        // Running ahead, nothing is heard.
        if (!viewer_.runningAhead()) audio_->queue(lr, frames);
    }

    // A run is over: the newest frame stays in the window.
    bool finish(machine::Tick end, std::string&) override {
        if (!due_.empty()) {
            // Ahead of its sound by the queue's length: not counted as paced.
            show(due_.back(), false);
            stats_.framesDropped += due_.size() - 1;
            due_.clear();
        }
        PacingStats& s = final_;
        s = stats_;
        double now = machine::ticksToSeconds(end);
        double wall = wallSeconds();
        s.virtualSeconds = now - firstVirtual_;
        s.wallSeconds = wall - firstWall_;
        s.meanLagMs = lagsSummed_ ? lagSumMs_ / double(lagsSummed_) : 0;
        s.driftMs = measured_ ? ((masterClock() - now) - offsetAfterFirstSecond_) * 1000 : 0;
        if (audio_ && measured_ && wall > wallAfterFirstSecond_)
            s.deviceRateHz = double(audio_->framesHeard() - heardAfterFirstSecond_) / (wall - wallAfterFirstSecond_);
        return true;
    }

    const PacingStats& stats() const { return final_; }
    // A line for the person before the run (a module's problem), in the
    // window too; several are said together, the first first.
    void notice(const std::string& line) {
        window_.say(window_.saying().empty() ? line : window_.saying() + "; " + line);
    }

private:
    struct Due {
        machine::Frame frame;
        host::TrackerView view;  // the music at its retrace, for the overlay
    };

    // ------------------------------------------------------------ keys

    void handleInput(host::Run& run) {
        WindowInput in;
        window_.pollEvents(in);
        if (in.lost) {
            // As a closed window ends the run, with what it made finished;
            // the status says it did not end as the person chose.
            say("the display went away (the X server, or the connection to it): the run ends here, its capture "
                "files and saved keys finished");
            run.stop("the display went away", cli::kFailed);
        }
        if (in.destroyed) {
            say("the window was destroyed by another program: the run ends here, its capture files and saved keys "
                "finished");
            run.stop("the window was destroyed", cli::kFailed);
        }
        if (in.closed) run.stop("the window was closed");
        for (const KeyEvent& k : in.keys) viewer_.press(run, k.key, k.down);
        for (host::HostAction a : in.actions) {
            viewer_.act(run, a);
            // Paused, a seek on runs the PC ahead to the moment sought and
            // pauses again there, with its picture: the wait ends for it.
            if (viewer_.paused() && viewer_.runningAhead()) viewer_.act(run, host::HostAction::Step);
        }
        if (!in.dropped.empty()) viewer_.bring(run, in.dropped.back());
    }

    // ------------------------------------------------------------ the viewer's screen

    // The picture and its sound jump together: what is queued is dropped.
    void dropQueued() override {
        if (audio_) audio_->clear();
        due_.clear();
    }
    const machine::Frame* shownFrame() const override { return window_.hasFrame() ? &window_.shown() : nullptr; }
    host::OverlayContent shownOverlay() const override { return window_.shownOverlay(); }
    void showAgain(const host::OverlayContent& overlay) override {
        std::string error;
        window_.show(window_.shown(), error, &overlay);
    }
    void tell(const std::string& line, bool problem) override {
        if (problem) {
            // Said where the person looks, and on standard error.
            say(line);
            window_.say(line);
            return;
        }
        std::printf("kestel2: %s\n", line.c_str());
        std::fflush(stdout);
    }

    // ------------------------------------------------------------ pause

    // Paused: the PC's picture of this moment, the sound held, keys looked
    // at until the pause ends or a step is asked for.
    void stayPaused(host::Run& run) {
        if (audio_) audio_->setPaused(true);
        if (!due_.empty()) {
            show(due_.back(), false);
            due_.clear();
        }
        viewer_.waitWhilePaused([&] {
            handleInput(run);
            // A signal ends the run at the next retrace, which a pause must
            // not hold off: one frame on, and the signal's watch stops it.
            if (host::caughtSignal() || host::outputPipeClosed()) viewer_.act(run, host::HostAction::Step);
            sleepSeconds(kPausedLookSeconds);
        });
        if (!viewer_.paused() && audio_) audio_->setPaused(false);
    }

    // ------------------------------------------------------------ pace

    // After a start, a pause or a jump: what is heard or seen next is now.
    void resync(double now) {
        resync_ = false;
        double wall = wallSeconds();
        if (!started_) {
            started_ = true;
            firstWall_ = wall;
            firstVirtual_ = now;
        }
        origin_ = wall - now;
        if (audio_) {
            heardOffset_ = now - double(audio_->framesHeard()) / audio_->rate();
            audioClockSet_ = false;
        }
    }

    // What the pace follows, unsmoothed: the device's count, or the wall clock.
    double masterClock() const {
        if (audio_) return double(audio_->framesHeard()) / audio_->rate() + heardOffset_;
        return wallSeconds() - origin_;
    }

    // The virtual time that the person hears (or sees, muted) now. The device
    // takes sound in blocks, so its count moves in steps; between them the
    // wall clock carries on, and follows the device's count over time.
    double clock() {
        double wall = wallSeconds();
        if (!audio_) return wall - origin_;
        double heard = double(audio_->framesHeard()) / audio_->rate() + heardOffset_;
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
        const Due* pick = nullptr;
        size_t older = 0;
        for (const Due& d : due_) {
            if (machine::ticksToSeconds(d.frame.time) > t + frameSeconds_ / 2) break;
            if (pick) ++older;
            pick = &d;
        }
        if (!pick) return;
        show(*pick, true, t);
        stats_.framesDropped += older;
        due_.erase(due_.begin(), due_.begin() + std::ptrdiff_t(older + 1));
    }

    void show(const Due& d, bool paced, double t = 0) {
        std::string error;
        host::OverlayContent c{viewer_.overlay().mode, d.view};
        if (!window_.show(d.frame, error, &c) && !warned_) {
            say(error);
            warned_ = true;
        }
        if (!paced) return;
        double lagMs = (t - machine::ticksToSeconds(d.frame.time)) * 1000;
        ++stats_.framesShown;
        // The first second fills the sound queue; what counts, for the
        // average and the largest alike, is the steady state.
        if (!measured_) return;
        lagSumMs_ += lagMs;
        ++lagsSummed_;
        stats_.worstLagMs = std::max(stats_.worstLagMs, std::fabs(lagMs));
    }

    Window& window_;
    AudioOutput* audio_;
    host::Viewer viewer_;
    double ahead_ = 0;
    double frameSeconds_ = 0;  // one picture of the PC's, from its VGA at each retrace
    bool started_ = false, resync_ = true;
    double origin_ = 0;       // wall time at virtual time 0, muted
    double heardOffset_ = 0;  // virtual time less the sound heard
    double audioOrigin_ = 0;  // the wall time at which the sound heard was 0
    bool audioClockSet_ = false;
    double firstWall_ = 0, firstVirtual_ = 0;
    bool measured_ = false;
    double offsetAfterFirstSecond_ = 0;
    double wallAfterFirstSecond_ = 0;
    uint64_t heardAfterFirstSecond_ = 0;
    std::deque<Due> due_;
    PacingStats stats_;
    double lagSumMs_ = 0;
    uint64_t lagsSummed_ = 0;
    bool warned_ = false;
    bool wantNext_ = true;
    PacingStats final_;
};

// ---------------------------------------------------------------- the recording

class RecorderOutput final : public host::RunOutput {
public:
    explicit RecorderOutput(const host::OverlayFeed* overlay) : overlay_(overlay) {}
    bool start(const std::string& path, machine::Tick origin, std::string& error) {
        return recorder_.start(path, error, origin);
    }
    bool wantsFrame(uint64_t) override { return true; }
    void frame(const machine::Frame& f) override { recorder_.frame(f, overlay_ ? overlay_->content() : host::OverlayContent{}); }
    int audioRate() const override { return Recorder::kAudioRate; }
    void audio(const int16_t* lr, size_t frames) override { recorder_.audio(lr, frames); }
    bool finish(machine::Tick end, std::string& error) override { return recorder_.finish(end, error); }

private:
    const host::OverlayFeed* overlay_;
    Recorder recorder_;
};

int runWith(const host::Options& o, headless::NativeRunParts parts, Screen screen, PacingStats* stats) {
    std::unique_ptr<WindowFrontEnd> window;
    if (screen.window) {
        window = std::make_unique<WindowFrontEnd>(*screen.window, screen.audio, o);
        parts.outputs.push_back(window.get());
        parts.frontEnds.push_back(window.get());
        parts.interactive = true;
        parts.beginRun = [w = window.get()](host::Run& run, host::Timeline& timeline, bool capturing) {
            w->beginRun(run, timeline, capturing);
        };
        parts.notice = [w = window.get()](const std::string& line) { w->notice(line); };
    }
    parts.makeRecorder = [](const std::string& path, machine::Tick start, const host::OverlayFeed* overlay,
                            std::string& error) -> std::unique_ptr<host::RunOutput> {
        auto r = std::make_unique<RecorderOutput>(overlay);
        if (!r->start(path, start, error)) return nullptr;
        return r;
    };
    int status = headless::runNative(o, parts);
    if (!window) return status;
    const PacingStats& s = window->stats();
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
        // Which renderer drew the window: what the figures above cost depends on it.
        const Window& w = *screen.window;
        std::fprintf(stderr, "kestel2: the window drawn by SDL's %s renderer%s%s%s\n", w.rendererName().c_str(),
                     w.rendererWhy().empty() ? "" : " (", w.rendererWhy().c_str(), w.rendererWhy().empty() ? "" : ")");
    }
    return status;
}

}  // namespace

int runSession(const host::Options& o, Screen screen, PacingStats* stats) { return runWith(o, {}, screen, stats); }

int runSession(const host::Options& o, const machine::Executable& exe, Screen screen, PacingStats* stats) {
    headless::NativeRunParts parts;
    parts.program = exe;
    return runWith(o, parts, screen, stats);
}

}  // namespace windowed
