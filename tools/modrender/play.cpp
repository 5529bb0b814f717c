#include "tools/modrender/play.h"

#include <SDL.h>
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "host/cli/exit_status.h"
#include "host/media/quiet_alsa.h"
#include "host/view/tracker_view.h"
#include "tools/modrender/late_library.h"
#include "tools/modrender/sound_output.h"
#include "tools/modrender/terminal_view.h"

namespace modrender {

namespace {

// The signal that ends the playing, once one came.
std::atomic<int> gStopAll{0};

extern "C" void onSignal(int sig) { gStopAll = sig; }

// SDL's functions, from its library loaded only once the program plays: a
// render to a file starts sooner without it and the forty libraries it
// brings with it (about 3 ms of every run).
struct Sdl {
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) queueAudio = nullptr;
    decltype(&SDL_ClearQueuedAudio) clearQueuedAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize = nullptr;

    // Kept loaded once loaded, as a linked library is.
    bool load(std::string& error) {
        LateLibrary lib;
        if (lib.open("libSDL2-2.0.so.0", "SDL's library")) {
            lib.take(setHint, "SDL_SetHint");
            lib.take(initSubSystem, "SDL_InitSubSystem");
            lib.take(quitSubSystem, "SDL_QuitSubSystem");
            lib.take(getError, "SDL_GetError");
            lib.take(openAudioDevice, "SDL_OpenAudioDevice");
            lib.take(closeAudioDevice, "SDL_CloseAudioDevice");
            lib.take(pauseAudioDevice, "SDL_PauseAudioDevice");
            lib.take(queueAudio, "SDL_QueueAudio");
            lib.take(clearQueuedAudio, "SDL_ClearQueuedAudio");
            lib.take(getQueuedAudioSize, "SDL_GetQueuedAudioSize");
        }
        error = lib.error();
        return error.empty();
    }
};

// The host's sound device through SDL's queue, as the window plays: what is
// queued is heard a known time later.
class Device {
public:
    ~Device() {
        if (device_) sdl_.closeAudioDevice(device_);
        if (device_) sdl_.quitSubSystem(SDL_INIT_AUDIO);
    }
    bool open(int wantRate, std::string& error) {
        if (!sdl_.load(error)) return false;
        // The signals stay this program's: SDL would turn them into events no one reads.
        sdl_.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        host::quietAlsa();
        if (sdl_.initSubSystem(SDL_INIT_AUDIO) != 0) {
            error = sdl_.getError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = wantRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        device_ = sdl_.openAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0) {
            error = sdl_.getError();
            sdl_.quitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        rate_ = have.freq;
        bufferFrames_ = have.samples;
        return true;
    }
    int rate() const { return rate_; }
    void queue(const int16_t* lr, size_t frames) {
        if (frames == 0) return;
        sdl_.queueAudio(device_, lr, Uint32(frames * 4));
        queued_ += frames;
        if (!started_ && !paused_) sdl_.pauseAudioDevice(device_, 0);
        started_ = true;
    }
    void setPaused(bool paused) {
        paused_ = paused;
        if (started_) sdl_.pauseAudioDevice(device_, paused ? 1 : 0);
    }
    // What is queued and not yet taken goes: the sound jumps.
    void clear() {
        sdl_.clearQueuedAudio(device_);
        queued_ = 0;
    }
    uint64_t waiting() const { return sdl_.getQueuedAudioSize(device_) / 4; }
    // Frames heard since the last clear, about: the block the device took
    // last is playing now, on average half of it out.
    double heard() const {
        uint64_t taken = queued_ - std::min<uint64_t>(queued_, waiting());
        return std::max(0.0, double(taken) - bufferFrames_ / 2.0);
    }

private:
    Sdl sdl_;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 48000;
    int bufferFrames_ = 0;
    std::atomic<uint64_t> queued_{0};
    bool started_ = false, paused_ = false;
};

// How far ahead of the listener the render runs: enough to ride out a busy
// moment of the machine, little enough that a mute or a gain is soon heard.
constexpr double kAheadSeconds = 0.25;

// One run of a module from its start, as a seek makes it: what comes before
// the place sought is rendered and dropped, so what is heard from there on
// is exactly what a render of the whole song has there.
class Run final : public SoundWriter {
public:
    Run(Device& device, const Settings& s, const Input& in, std::atomic<uint32_t>& mute, std::atomic<double>& gain)
        : device_(device), settings_(s), input_(in), mute_(mute), gain_(gain) {}
    ~Run() override { stop(); }

    // From `seconds` on, or from the first tick of order entry `order`.
    void start(double seconds, int order = -1) {
        order_ = order;
        if (order < 0) {
            startSeconds_ = seconds;
            skip_ = uint64_t(std::llround(seconds * device_.rate()));
        }
        thread_ = std::thread([this] { body(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool finished() const { return finished_; }
    // Playing has begun (the place sought was reached).
    bool begun() const { return skip_ != kNotYet; }
    double startSeconds() const { return startSeconds_; }
    const std::string& error() const { return error_; }
    // The view at `seconds`: the last tick at or before it.
    bool viewAt(double seconds, host::TrackerView& view) {
        std::lock_guard<std::mutex> lock(m_);
        while (views_.size() > 1 && views_[1].first <= seconds) views_.pop_front();
        if (views_.empty()) return false;
        view = views_.front().second;
        return true;
    }

    // SoundWriter: the device, from the place sought on.
    bool start(int, std::string&) override { return true; }
    bool started() const override { return true; }
    bool write(const int16_t* lr, size_t frames) override {
        uint64_t first = framesIn_;
        framesIn_ += frames;
        uint64_t skip = skip_;
        if (framesIn_ <= skip) return !stop_;
        size_t from = first >= skip ? 0 : size_t(skip - first);
        while (!stop_ && !gStopAll && double(device_.waiting()) > kAheadSeconds * device_.rate())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop_) return false;
        device_.queue(lr + 2 * from, frames - from);
        return true;
    }
    bool close(std::string&) override { return true; }
    void discard() override {}
    uint64_t frames() const override { return framesIn_; }
    int rate() const override { return device_.rate(); }
    std::string failure() const override { return ""; }

private:
    static constexpr uint64_t kNotYet = UINT64_MAX;

    void body() {
        SoundOutput sound(*this, device_.rate(), 1.0, &gain_);
        Request q = settings_.request(input_);
        q.audio = &sound;
        q.liveMute = &mute_;
        q.stop = &stop_;
        q.onTickWatch = [this](const TickState& t, const kestel::Presentation& p, const machine::Gf1& card) {
            if (!begun()) {
                if (order_ < 0 || t.order != order_) return;
                // The output lags the machine: nothing of this tick is out yet.
                startSeconds_ = t.seconds;
                skip_ = uint64_t(std::llround(t.seconds * device_.rate()));
            }
            if (t.seconds + 0.1 < startSeconds_) return;
            host::TrackerView v = host::observeTracker(&p, &card);
            std::lock_guard<std::mutex> lock(m_);
            views_.emplace_back(t.seconds, v);
        };
        Result r = render(q);
        if (!r.played) error_ = r.error;
        std::string ignored;
        if (!stop_) sound.finish(ignored);
        finished_ = true;
    }

    Device& device_;
    const Settings& settings_;
    const Input& input_;
    std::atomic<uint32_t>& mute_;
    std::atomic<double>& gain_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, finished_{false};
    std::atomic<uint64_t> skip_{kNotYet};
    std::atomic<double> startSeconds_{0};
    int order_ = -1;
    uint64_t framesIn_ = 0;
    std::mutex m_;
    std::deque<std::pair<double, host::TrackerView>> views_;
    std::string error_;
};

// The terminal, while the view is up.
class Screen {
public:
    Screen() {
        initscr();
        cbreak();
        noecho();
        keypad(stdscr, TRUE);
        curs_set(0);
        // A key is waited for at most this long: the view's rate.
        timeout(100);
    }
    ~Screen() { endwin(); }
    void show(const std::vector<std::string>& lines) {
        erase();
        for (size_t i = 0; i < lines.size() && int(i) < LINES; ++i) mvaddnstr(int(i), 0, lines[i].c_str(), COLS);
        refresh();
    }
};

enum class Next { Forward, Back, Quit };

struct Player {
    const Settings& s;
    Device& device;
    Screen* screen;  // none without a terminal
    std::atomic<uint32_t> mute{0};
    std::atomic<double> gain{1.0};
    double gainDb = 0;
    bool paused = false;
    std::vector<std::string> failures;

    // One module until it ends or a key leaves it.
    Next play(size_t index) {
        const std::string& name = s.modules[index];
        Input in;
        std::string error;
        if (!readInput(name, in, error)) return failed(error);
        if (!in.refusal.empty()) return failed(in.refusal);
        ViewState view;
        view.file = name == "-" ? "standard input" : std::filesystem::path(name).filename().string();
        view.fileIndex = int(index);
        view.files = int(s.modules.size());
        view.title = modcheck::title(in.report);
        view.warnings = moduleWarnings(in);
        // A warning of several lines, as standard error has it, is one line in the view.
        for (std::string& w : view.warnings) {
            const std::string nextLine = "\nmodrender:   ";
            for (size_t at; (at = w.find(nextLine)) != std::string::npos;) w.replace(at, nextLine.size(), " ");
            w.erase(std::remove(w.begin(), w.end(), '\n'), w.end());
        }
        Result once = songOnce(s, in, s.loops);
        view.length = s.seconds ? *s.seconds : once.played ? once.seconds : 0;
        std::string tempo = tempoWarning(once.tempos);
        if (!tempo.empty()) view.warnings.push_back(tempo);
        if (!screen)
            for (const std::string& w : view.warnings) std::fprintf(stderr, "modrender: warning: %s\n", w.c_str());

        auto run = std::make_unique<Run>(device, s, in, mute, gain);
        run->start(0);
        bool soloPending = false;
        host::TrackerView tracker;
        for (;;) {
            if (gStopAll) return Next::Quit;
            double now = run->startSeconds() + (run->begun() ? device.heard() / device.rate() : 0);
            if (run->finished() && device.waiting() == 0) {
                if (!run->error().empty()) return failed(run->error());
                // The device's last block plays out.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return Next::Forward;
            }
            if (!screen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            run->viewAt(now, tracker);
            view.seconds = now;
            view.paused = paused;
            view.gainDb = gainDb;
            view.muted = mute;
            view.soloPending = soloPending;
            view.tracker = tracker;
            screen->show(viewLines(view, COLS, LINES));
            int key = getch();
            if (key == ERR) continue;
            if (soloPending) {
                soloPending = false;
                if (key >= '0' && key <= '8') mute = key == '0' ? 0u : ~(uint32_t(1) << (key - '1'));
                continue;
            }
            auto seekTo = [&](double seconds, int order) {
                run->stop();
                device.clear();
                run = std::make_unique<Run>(device, s, in, mute, gain);
                run->start(std::max(0.0, seconds), order);
            };
            switch (key) {
            case 'q': case 'Q': case 27: return Next::Quit;
            case 'n': case 'N': return Next::Forward;
            case 'p': case 'P': return Next::Back;
            case ' ':
                paused = !paused;
                device.setPaused(paused);
                break;
            case KEY_LEFT: seekTo(now - 10, -1); break;
            case KEY_RIGHT:
                if (view.length > 0 && now + 10 >= view.length) return Next::Forward;
                seekTo(now + 10, -1);
                break;
            case KEY_UP: seekTo(0, std::max(0, tracker.order - 1)); break;
            case KEY_DOWN:
                if (tracker.order + 1 >= tracker.songLength) return Next::Forward;
                seekTo(0, tracker.order + 1);
                break;
            case '+': case '=': setGain(gainDb + 1); break;
            case '-': case '_': setGain(gainDb - 1); break;
            case 's': case 'S': soloPending = true; break;
            default:
                if (key >= '1' && key <= '8') mute ^= uint32_t(1) << (key - '1');
                break;
            }
        }
    }

    void setGain(double db) {
        gainDb = std::clamp(db, -60.0, 30.0);
        gain = std::pow(10.0, gainDb / 20);
    }

    Next failed(const std::string& why) {
        failures.push_back(why);
        if (!screen) std::fprintf(stderr, "modrender: %s\n", why.c_str());
        return Next::Forward;
    }
};

}  // namespace

int playModules(const Settings& s) {
    Device device;
    std::string error;
    int want = s.rateGiven && s.rate > 0 ? s.rate : 48000;
    if (!device.open(want, error)) {
        std::fprintf(stderr, "modrender: cannot open the sound device: %s; give -o FILE to write a file instead\n",
                     error.c_str());
        return cli::kFailed;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, onSignal);
    // The view wants the keys and the screen both; else the music plays on its own.
    bool terminal = !s.quiet && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && std::getenv("TERM");
    std::optional<Screen> screen;
    if (terminal) screen.emplace();
    Player player{s, device, screen ? &*screen : nullptr, {}, {}, 0, false, {}};
    player.mute = s.muted;
    player.setGain(s.gainDb);
    size_t i = 0;
    while (i < s.modules.size()) {
        Next next = player.play(i);
        device.clear();
        if (next == Next::Quit) break;
        if (next == Next::Back) i = i > 0 ? i - 1 : 0;
        else ++i;
    }
    screen.reset();
    for (const std::string& f : player.failures)
        if (terminal) std::fprintf(stderr, "modrender: %s\n", f.c_str());
    if (gStopAll) return cli::kSignalled + gStopAll;
    return player.failures.empty() ? cli::kDone : cli::kFailed;
}

}  // namespace modrender
