// How long going back takes: a session with the card and the project's
// module at 120 s of virtual time goes ten seconds back, which is a new run
// from power-on at full speed to 110 s. The figure is the wall time from the
// key to the first retrace shown again, the window's output taking sound at
// 48000 Hz as the window's does (and dropping it while the PC runs ahead).
// Median of a few sessions.
//
// Usage: bench_seek [SESSIONS]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/run/run.h"
#include "host/run/session.h"
#include "host/run/timeline.h"
#include "startup/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's side, without a window: frames and sound taken as it takes
// them, none while the PC runs ahead.
class Screen final : public host::RunOutput, public host::FrontEnd {
public:
    explicit Screen(host::Timeline& t) : timeline_(t) {}
    bool wantsFrame(uint64_t) override { return !timeline_.runningAhead(); }
    void frame(const machine::Frame&) override { ++frames; }
    int audioRate() const override { return 48000; }
    void audio(const int16_t*, size_t n) override {
        if (!timeline_.runningAhead()) samples += n;
    }
    void atRetrace(host::Run& run) override {
        if (timeline_.landed() && pressed) landedAt = Clock::now(), landedTicks = run.machine().now();
        if (!pressed && run.machine().now() >= machine::secondsToTicks(120)) {
            pressed = true;
            pressedAt = Clock::now();
            timeline_.seekTo(run, run.machine().now() - machine::secondsToTicks(10));
        }
        if (landedTicks && run.machine().now() > landedTicks + machine::secondsToTicks(1)) run.stop("measured");
    }
    bool pressed = false;
    Clock::time_point pressedAt, landedAt;
    machine::Tick landedTicks = 0;
    uint64_t frames = 0, samples = 0;

private:
    host::Timeline& timeline_;
};

double oneSession() {
    host::Timeline timeline;
    Screen screen(timeline);
    host::SessionParts session;
    session.own = host::OwnFile{K2_MODULE, 0};
    session.beginRun = [&](host::Run& run) {
        run.addOutput(screen);
        run.addFrontEnd(timeline);
        run.addFrontEnd(screen);
    };
    host::runSession(host::RunPlan{}, timeline, session);
    return std::chrono::duration<double>(screen.landedAt - screen.pressedAt).count();
}

}  // namespace

int main(int argc, char** argv) {
    int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> took;
    for (int i = 0; i < sessions; ++i) took.push_back(oneSession());
    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    std::printf("going back 10 s from 120 s of virtual time (a run from power-on to 110 s at full speed):\n");
    std::printf("  median %.3f s of wall time from the key to the picture again (sessions:", sorted[sorted.size() / 2]);
    for (double t : took) std::printf(" %.3f", t);
    std::printf(")\n");
    return 0;
}
