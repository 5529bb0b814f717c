// The presentation in a browser page. The run is the one every front-end
// drives (host/run/run.h); this front-end hands its frames to the page's canvas and
// its sound to an AudioWorklet, takes the keys the page collected, and at
// every retrace returns to the browser (ASYNCIFY) for as long as pacing asks:
// until the sound queued ahead of what was heard is down to a few frames.
//
// The program's own file on the virtual drive is /KESTEL2.EXE: a module
// record with the module appended by append-module's own code, so the
// program finds and loads its music exactly as on a PC. A module dropped on
// the page goes through the same code and the run starts again with it.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/media/files.h"
#include "host/module/append.h"
#include "host/run/console.h"
#include "host/run/executable.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "host/run/session.h"
#include "host/run/timeline.h"
#include "host/view/overlay.h"
#include "host/view/scaling.h"
#include "host/view/screen_words.h"
#include "host/view/keys.h"
#include "host/view/tracker_view.h"
#include "host/viewer/viewer.h"
#include "startup/program.h"

// ---------------------------------------------------------------- the page's side (web/page.js)

EM_JS(void, pageFrame, (const uint8_t* rgb, int width, int height, double index, double seconds, int border),
      { Module.k2.frame(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, index, seconds, border); });
EM_JS(int, pageAudioRate, (), { return Module.k2.audioRate(); });
EM_JS(void, pageAudio, (const int16_t* lr, int frames),
      { Module.k2.audio(HEAP16.subarray(lr >> 1, (lr >> 1) + frames * 2)); });
// Seconds of sound handed on and not yet heard; below 0 when nothing plays it.
EM_JS(double, pageAudioAhead, (), { return Module.k2.audioAhead(); });
// What the person did since the last look, as "k CODE 1|0", "m NAME", "a" lines.
EM_JS(char*, pageTakeInput, (), {
    var s = Module.k2.takeInput();
    if (!s) return 0;
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
// The options of the next run, one a line, as the page's address gives them.
EM_JS(char*, pageArgs, (), {
    var s = Module.k2.args();
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
EM_JS(int, pageStarted, (), { return Module.k2.started() ? 1 : 0; });
// A hidden tab draws nothing: frames are not made for it.
EM_JS(int, pageHidden, (), { return Module.k2.hidden() ? 1 : 0; });
// A line that needs the person's eye: kept in the page's panel, with what to do.
EM_JS(void, pageNotice, (int problem, const char* text, const char* hint),
      { Module.k2.notice(!!problem, UTF8ToString(text), UTF8ToString(hint)); });
// The picture and its sound jump (a seek, a start again): what waits to be shown or heard goes.
EM_JS(void, pageDropped, (), { Module.k2.dropped(); });
// The sound from here on begins at this virtual time.
EM_JS(void, pageJumped, (double seconds), { Module.k2.jumped(seconds); });
EM_JS(void, pagePaused, (int paused), { Module.k2.paused(!!paused); });
// The overlay changed over the picture on the canvas.
EM_JS(void, pageRedraw, (), { Module.k2.redraw(); });
EM_JS(void, pageScreenshot, (const uint8_t* rgb, int width, int height, const char* name),
      { Module.k2.screenshot(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, UTF8ToString(name)); });
// The keys the person pressed so far, as a key script, at this virtual time.
EM_JS(void, pageMoment, (const char* keys, double seconds), { Module.k2.moment(UTF8ToString(keys), seconds); });
// The screen in words, when it changed (the text only when the scene or page did).
EM_JS(void, pageScene, (int scene, int page, int waiting, const char* text),
      { Module.k2.scene(scene, page, !!waiting, UTF8ToString(text)); });
EM_JS(void, pageBegun, (), { Module.k2.begun(); });
EM_JS(void, pageEnded, (int status, const char* why), { Module.k2.ended(status, UTF8ToString(why)); });
EM_JS(int, pageTapFrames, (), { return Module.k2.tap ? (Module.k2.tap.frameEvery | 0) : 0; });
EM_JS(void, pageTapFrame, (const uint8_t* rgb, int width, int height, double index),
      { Module.k2.tap.frame(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, index); });
EM_JS(int, pageTapsAudio, (), { return Module.k2.tap && Module.k2.tap.audio ? 1 : 0; });
EM_JS(void, pageTapAudio, (const int16_t* lr, int frames),
      { Module.k2.tap.audio(HEAP16.subarray(lr >> 1, (lr >> 1) + frames * 2)); });

// The page asks where the picture goes in its box, as the window plans it.
extern "C" EMSCRIPTEN_KEEPALIVE int* k2_plan_scale(int sourceW, int sourceH, int outputW, int outputH) {
    static int out[7];
    host::ScalePlan p = host::planScale(host::Size{sourceW, sourceH}, host::Size{outputW, outputH});
    int v[7] = {p.area.x, p.area.y, p.area.w, p.area.h, p.prescaled.w, p.prescaled.h, p.smooth ? 1 : 0};
    std::memcpy(out, v, sizeof out);
    return out;
}

namespace {

// What the tracker overlay shows over the picture the page has now (F1).
host::OverlayContent gOverlay;

}  // namespace

// The rectangle of the page's canvas that the overlay covers, as x, y, w, h;
// nothing when it is off.
extern "C" EMSCRIPTEN_KEEPALIVE int* k2_overlay_panel(int width, int height) {
    static int out[4];
    host::Rect panel;
    auto lines = host::overlayLinesFor(gOverlay, host::Size{width, height});
    if (!lines.empty()) panel = host::placeOverlay(host::Size{width, height}, lines.size()).panel;
    int v[4] = {panel.x, panel.y, panel.w, panel.h};
    std::memcpy(out, v, sizeof out);
    return out;
}

// Draws the overlay over the canvas's pixels of its panel, RGBA, row by row,
// at the canvas's own resolution.
extern "C" EMSCRIPTEN_KEEPALIVE void k2_overlay_draw(uint8_t* rgba, int width, int height, int x, int y, int w,
                                                     int h) {
    host::Size size{width, height};
    host::Canvas canvas{size, host::Rect{x, y, w, h}, rgba, w * 4, host::Canvas::Layout::Rgba32};
    host::drawOverlay(host::overlayLinesFor(gOverlay, size), canvas);
}

namespace {

// The page's own switch: --unpaced runs as fast as the host can, with no
// click and no sound, for tests and measurements.
host::ParsedOptions parsePageOptions(const std::vector<std::string>& given, bool& paced) {
    std::vector<const char*> argv{"kestel2"};
    for (const std::string& a : given) argv.push_back(a.c_str());
    paced = true;
    return host::parseOptions(int(argv.size()), argv.data(), [&paced](cli::CommandLine& args) {
        if (!args.flag({"--unpaced"})) return false;
        paced = false;
        return true;
    });
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// What is wrong with these options (one a line), as the run would say it;
// empty when nothing is. The page asks it of each of its address's options
// to name the one at fault.
extern "C" EMSCRIPTEN_KEEPALIVE const char* k2_option_error(const char* options) {
    static std::string error;
    bool paced;
    host::ParsedOptions parsed = parsePageOptions(lines(options), paced);
    error = parsed.error;
    if (error.empty()) {
        host::PlannedRun planned = host::planRun(parsed.options, true, std::string("/") + kestel::kOwnFileName);
        if (!planned.plan) error = planned.error;
    }
    return error.c_str();
}

// The keys the page keeps for the viewer, by KeyboardEvent.code, a space
// between them: they never reach the PC.
extern "C" EMSCRIPTEN_KEEPALIVE const char* k2_host_keys() {
    static std::string codes;
    if (codes.empty()) {
        for (int n = 1; n <= 12; ++n) {
            std::string code = "F" + std::to_string(n);
            if (host::hostActionForCode(code)) codes += code + " ";
        }
        if (host::hostActionForCode("Pause")) codes += "Pause";
    }
    return codes.c_str();
}

namespace {

const std::string kProgramFile = std::string("/") + kestel::kOwnFileName;
constexpr const char* kDefaultModule = "/kestel2.mod";
constexpr const char* kDroppedModule = "/dropped.mod";
// Sound queued ahead of what is heard: enough to ride out a late timer or a
// busy page, little enough that a key's effect is heard at once.
constexpr double kAheadSeconds = 0.08;
// However busy the run, the page gets its events and paints this often.
constexpr double kYieldMs = 25;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The program's file: what stands for the executable on the page, its one
// module record, and the module appended behind it.
struct ProgramFile {
    std::vector<uint8_t> bytes;
    appendmodule::Record record;
};

ProgramFile emptyProgramFile() {
    static const char kHead[] = "KESTEL2 in a browser page: its module record, then its module.\n";
    ProgramFile f;
    f.bytes.assign(kHead, kHead + sizeof kHead - 1);
    f.bytes.insert(f.bytes.end(), kestel::kModuleRecordTag, kestel::kModuleRecordTag + appendmodule::kTagBytes);
    f.bytes.resize(f.bytes.size() + 8, 0);
    return f;
}

// As `append-module KESTEL2.EXE NAME` does it, status line and refusals
// alike; a module the person brought has its outcome kept in the page's
// panel too, which a status line scrolls out of.
bool appendToProgram(ProgramFile& program, const std::string& modulePath, const std::string& name, bool brought) {
    auto refuse = [&](const std::string& why) {
        say("append-module: " + why);
        if (brought)
            pageNotice(1, ("append-module: " + why).c_str(),
                       "Choose a ProTracker MOD file (4, 6 or 8 channels); the presentation goes on as it was.");
        return false;
    };
    std::vector<uint8_t> module;
    std::string error;
    if (!host::readWholeFile(modulePath, module, error)) return refuse("cannot read " + name);
    ProgramFile next = program;
    if (!appendmodule::appendNamedModule(next.bytes, kestel::kOwnFileName, module, name, false, "", next.record, error))
        return refuse(error);
    host::OutputFile out;
    if (!out.open(kProgramFile, error) || !out.write(next.bytes.data(), next.bytes.size(), error) || !out.commit(error))
        return refuse(std::string("cannot write ") + kestel::kOwnFileName);
    program = std::move(next);
    std::string line = "append-module: " + appendmodule::carriesLine(kestel::kOwnFileName, name, program.record);
    say(line);
    if (brought) pageNotice(0, line.c_str(), "The presentation starts again with it.");
    return true;
}

// The program's file as the PC finds it.
host::OwnFile ownFile(const ProgramFile& program) { return host::OwnFile{kProgramFile, program.record.offset}; }

// What the person did, taken from the page.
struct Input {
    std::vector<std::pair<host::PcKey, bool>> keys;
    std::vector<host::HostAction> actions;  // the viewer's keys and buttons
    double shownIndex = -1;                 // the frame on the canvas when they came
    std::string droppedModule;              // its name, when one came
    bool again = false;
    bool moment = false;                    // "copy link to this moment"
};

Input takeInput() {
    Input in;
    char* raw = pageTakeInput();
    if (!raw) return in;
    std::vector<std::string> all = lines(raw);
    std::free(raw);
    for (const std::string& line : all) {
        if (line.rfind("k ", 0) == 0 && line.size() > 4) {
            std::string code = line.substr(2, line.size() - 4);
            if (auto k = host::pcKeyForCode(code)) in.keys.emplace_back(*k, line.back() == '1');
        } else if (line.rfind("h ", 0) == 0) {
            // "h CODE SHOWN": one of the viewer's keys, by its KeyboardEvent.code.
            size_t space = line.find(' ', 2);
            if (auto a = host::hostActionForCode(line.substr(2, space == std::string::npos ? space : space - 2)))
                in.actions.push_back(*a);
            if (space != std::string::npos) in.shownIndex = std::atof(line.c_str() + space + 1);
        } else if (line.rfind("m ", 0) == 0) {
            in.droppedModule = line.substr(2);
        } else if (line == "a") {
            in.again = true;
        } else if (line == "l") {
            in.moment = true;
        }
    }
    return in;
}

// The page as a front-end over a whole session: keys in, frames and sound
// out, pace kept, and the viewer (host/viewer/viewer.h) acting on its own
// keys and buttons as it does for the window. The page shows each frame
// when its sound is heard, so the frame on the canvas is a few behind the
// newest; the last few are kept here for a screenshot of the one shown.
class Page final : public host::FrontEnd, public host::RunOutput, host::ViewerScreen {
public:
    Page(ProgramFile& program, host::Timeline& timeline, const host::Options& o, bool paced)
        : program_(program), timeline_(timeline), paced_(paced),
          viewer_(*this, host::ViewerSettings{o.overlay, "/screenshots", downloadPicture}) {
        tapEvery_ = uint64_t(pageTapFrames());
        rate_ = paced_ ? pageAudioRate() : 0;
    }

    // Before each run of the session.
    void beginRun(host::Run& run) {
        viewer_.beginRun(run, timeline_, false);
        // A run that goes ahead to a moment first shows nothing before it.
        showNext_ = !viewer_.runningAhead();
        shownFrames_.clear();
        delivered_ = 0;
        soundMoved_ = true;
        clockSet_ = false;
        words_ = host::ScreenWords{};
    }

    void atRetrace(host::Run& run) override {
        handleInput(run);
        tellScene(run);
        if (viewer_.runningAhead()) {
            showNext_ = false;
            yieldNow();
            return;
        }
        if (viewer_.landed()) clockSet_ = false;
        double now = machine::ticksToSeconds(run.machine().now());
        if (paced_) {
            // Before the person's click the PC waits at its first picture.
            while (!shownFrames_.empty() && !pageStarted()) {
                emscripten_sleep(20);
                lastYield_ = emscripten_get_now();
                handleInput(run);
            }
        }
        if (viewer_.paused()) {
            tellPaused();
            viewer_.waitWhilePaused([&] {
                emscripten_sleep(20);
                lastYield_ = emscripten_get_now();
                handleInput(run);
                tellScene(run);
            });
            tellPaused();
            clockSet_ = false;
            if (viewer_.paused()) {
                // One frame on, and then paused again.
                showNext_ = !pageHidden();
                return;
            }
        }
        if (paced_) pace(now);
        else yieldNow();
        // Unpaced, the canvas shows a picture now and then, not every one;
        // a hidden tab, none.
        double wall = emscripten_get_now();
        showNext_ = (paced_ || wall - lastShown_ > 50) && !pageHidden();
        if (showNext_ && !paced_) lastShown_ = wall;
    }

    bool wantsFrame(uint64_t index) override { return showNext_ || (tapEvery_ && index % tapEvery_ == 0); }

    void frame(const machine::Frame& f) override {
        if (tapEvery_ && f.index % tapEvery_ == 0) pageTapFrame(f.rgb.data(), f.width, f.height, double(f.index));
        if (!showNext_) return;
        // The music at this frame's retrace, for the overlay the page draws
        // over it; kept with the overlay off too, so that one turned on over
        // a paused picture shows the music of that picture.
        const host::OverlayFeed& overlay = viewer_.overlay();
        host::OverlayContent content{overlay.mode, overlay.view()};
        gOverlay = content;
        shownFrames_.push_back(Shown{f, content});
        if (shownFrames_.size() > kKeptFrames) shownFrames_.pop_front();
        int border = f.border[0] << 16 | f.border[1] << 8 | f.border[2];
        pageFrame(f.rgb.data(), f.width, f.height, double(f.index), machine::ticksToSeconds(f.time), border);
    }

    int audioRate() const override { return rate_; }
    void audio(const int16_t* lr, size_t frames) override {
        // Where in virtual time this sound begins: the page counts what it
        // hears from there after a jump.
        double at = double(delivered_) / rate_;
        delivered_ += frames;
        // Running ahead, nothing is heard.
        if (viewer_.runningAhead()) return;
        if (soundMoved_) {
            pageJumped(at);
            soundMoved_ = false;
        }
        pageAudio(lr, int(frames));
    }

private:
    struct Shown {
        machine::Frame frame;
        host::OverlayContent overlay;  // as the page draws it over the frame
    };
    // Frames ahead of the one on the canvas: the sound's lead and then some.
    static constexpr size_t kKeptFrames = 16;

    // Keys to the PC and the viewer's; a module dropped, or "again", ends
    // this run for a new one from power-on with the program's file as it is then.
    void handleInput(host::Run& run) {
        Input in = takeInput();
        if (in.shownIndex >= 0) shownIndex_ = uint64_t(in.shownIndex);
        for (const auto& [key, down] : in.keys) viewer_.press(run, key, down);
        for (host::HostAction a : in.actions) viewer_.act(run, a);
        if (in.moment) {
            std::string keys = timeline_.keptScript(run.retrace());
            pageMoment(keys.c_str(), machine::ticksToSeconds(run.machine().now()));
        }
        if (in.again || (!in.droppedModule.empty() && appendToProgram(program_, kDroppedModule, in.droppedModule, true))) {
            dropQueued();
            timeline_.restartWith(run, ownFile(program_));
        }
    }

    // ------------------------------------------------------------ the viewer's screen

    void dropQueued() override {
        pageDropped();
        soundMoved_ = true;
    }
    const Shown* shown() const {
        for (const Shown& s : shownFrames_)
            if (s.frame.index == shownIndex_) return &s;
        return shownFrames_.empty() ? nullptr : &shownFrames_.back();
    }
    const machine::Frame* shownFrame() const override {
        const Shown* s = shown();
        return s ? &s->frame : nullptr;
    }
    host::OverlayContent shownOverlay() const override {
        const Shown* s = shown();
        return s ? s->overlay : host::OverlayContent{};
    }
    void showAgain(const host::OverlayContent& overlay) override {
        // The frame on the canvas has this overlay now, for a screenshot of it too.
        if (const Shown* s = shown()) const_cast<Shown*>(s)->overlay = overlay;
        gOverlay = overlay;
        pageRedraw();
    }
    // What the viewer says goes to the page's status lines, which are read out.
    void tell(const std::string& line, bool) override { say("kestel2: " + line); }

    // A screenshot goes to the person as a download, named as the window names its file.
    static bool downloadPicture(const std::string& path, const machine::Frame& f, std::string&) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        pageScreenshot(f.rgb.data(), f.width, f.height, ("kestel2-" + name).c_str());
        return true;
    }

    void tellPaused() {
        if (viewer_.paused() == pausedTold_) return;
        pausedTold_ = viewer_.paused();
        pagePaused(pausedTold_ ? 1 : 0);
    }

    // The canvas's text alternative: the scene, its page, its words.
    void tellScene(host::Run& run) {
        host::ScreenWords w = host::screenWords(run.program());
        if (w == words_) return;
        bool moved = w.scene != words_.scene || w.page != words_.page;
        std::string text = moved && run.program() ? host::screenText(*run.program(), w) : "";
        pageScene(w.scene, w.page, w.waiting ? 1 : 0, text.c_str());
        words_ = w;
    }

    // However busy the run, the page gets its turn every kYieldMs.
    void yieldNow() {
        if (emscripten_get_now() - lastYield_ > kYieldMs) {
            emscripten_sleep(0);
            lastYield_ = emscripten_get_now();
        }
    }

    // Waits while more sound is queued than needed; without sound playing,
    // follows the wall clock.
    void pace(double now) {
        for (;;) {
            double ahead = pageAudioAhead();
            double wait;
            if (ahead >= 0) {
                wait = ahead - kAheadSeconds;
            } else {
                double wall = emscripten_get_now() / 1000;
                if (!clockSet_ || now - (wall - origin_) > 1 || (wall - origin_) - now > 0.5) {
                    // A start, a pause, a jump, or a long stall (a hidden tab): go on from here.
                    origin_ = wall - now;
                    clockSet_ = true;
                }
                wait = now - (wall - origin_);
            }
            if (wait <= 0) break;
            emscripten_sleep(unsigned(std::max(1.0, wait * 1000)));
            lastYield_ = emscripten_get_now();
        }
        yieldNow();
    }

    ProgramFile& program_;
    host::Timeline& timeline_;
    bool paced_;
    host::Viewer viewer_;
    int rate_ = 0;
    uint64_t tapEvery_ = 0;
    bool showNext_ = true;
    std::deque<Shown> shownFrames_;  // the last frames handed to the canvas
    uint64_t shownIndex_ = 0;        // the one on it, as the page last said
    uint64_t delivered_ = 0;         // frames of sound the run made since power-on
    bool soundMoved_ = true;         // the next sound heard begins a new stretch of time
    bool pausedTold_ = false;
    double lastYield_ = 0, lastShown_ = -1e9;
    bool clockSet_ = false;
    double origin_ = 0;
    host::ScreenWords words_;
};

// The test's ear: the whole sound at the capture rate, as the native
// program's WAV file holds it.
class TapAudio final : public host::RunOutput {
public:
    int audioRate() const override { return host::kCaptureRate; }
    void audio(const int16_t* lr, size_t frames) override { pageTapAudio(lr, int(frames)); }
};

}  // namespace

namespace {

// The last picture stays until a module comes or "again": whether one did.
bool waitForAgain(ProgramFile& program) {
    emscripten_sleep(50);
    Input in = takeInput();
    return in.again || (!in.droppedModule.empty() && appendToProgram(program, kDroppedModule, in.droppedModule, true));
}

// The presentation as the page's options say, for as long as the session's
// timeline goes on; the page is told how it ended.
void runOnce(ProgramFile& program) {
    char* raw = pageArgs();
    std::vector<std::string> given = lines(raw);
    std::free(raw);
    bool paced = true;
    host::ParsedOptions parsed = parsePageOptions(given, paced);
    if (!parsed.error.empty()) {
        say("kestel2: " + parsed.error);
        pageEnded(cli::kBadUsage, parsed.error.c_str());
        return;
    }
    const host::Options& o = parsed.options;
    gOverlay = host::OverlayContent{o.overlay ? host::OverlayMode::Tracker : host::OverlayMode::Off, {}};
    host::PlannedRun planned = host::planRun(o, true, kProgramFile);
    if (!planned.plan) {
        say("kestel2: " + planned.error);
        pageEnded(planned.status, planned.error.c_str());
        return;
    }
    host::Timeline timeline;
    if (o.startAt) timeline.startAt(machine::secondsToTicks(*o.startAt));
    host::StdoutConsole console;
    Page page(program, timeline, o, paced);
    TapAudio tap;
    machine::Frame last;
    host::SessionParts session;
    session.own = ownFile(program);
    session.beginRun = [&](host::Run& run) {
        pageBegun();
        run.setConsole(&console);
        page.beginRun(run);
        run.addOutput(page);
        run.addFrontEnd(timeline);
        run.addFrontEnd(page);
        if (pageTapsAudio()) run.addOutput(tap);
    };
    // The screen the PC was left with: the text mode it ended in.
    session.endRun = [&last](host::Run& run, const host::RunOutcome&) { last = run.machine().vga().pictureNow(); };
    host::RunOutcome outcome = host::runSession(*planned.plan, timeline, session);
    pageFrame(last.rgb.data(), last.width, last.height, double(last.index), machine::ticksToSeconds(last.time),
              last.border[0] << 16 | last.border[1] << 8 | last.border[2]);
    std::string why;
    for (const std::string& p : outcome.problems) why += (why.empty() ? "" : "; ") + p;
    if (outcome.result.end == machine::RunEnd::Kind::PoweredOff && why.empty()) why = outcome.result.message;
    pageEnded(outcome.status, why.c_str());
}

}  // namespace

int main() {
    // Emscripten's file system starts with a umask of 0777, under which a new
    // file (the program's own, written by host::OutputFile) could not be read.
    umask(022);
    ProgramFile program = emptyProgramFile();
    appendToProgram(program, kDefaultModule, "kestel2.mod", false);
    // Each run takes the page's options as they are then: after options the
    // program refused, "again" runs without the ones at fault.
    for (;;) {
        runOnce(program);
        while (!waitForAgain(program)) {
        }
    }
}
