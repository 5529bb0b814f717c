// Helpers for tests that run the presentation, or one of its routines, on a
// real emulated machine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "startup/program.h"

namespace k2test {

// A build of the presentation with a known banner and no module.
kestel::BuildSettings testBuild();

// A PC like the front-end's default, with the sound card absent unless asked.
machine::MachineOptions pcOptions(bool withCard = false);

// Runs `body` as the program, with its Presentation built as programEntry
// builds it (image loaded, handlers defined), then ends through DOS with 0.
machine::RunResult runRoutine(machine::Machine& m, const std::function<void(kestel::Presentation&)>& body,
                              kestel::BuildSettings settings = testBuild());

// Runs the whole presentation until it exits or `seconds` of virtual time pass.
machine::RunResult runPresentation(machine::Machine& m, double seconds, const std::string& keys = {},
                                   kestel::BuildSettings settings = testBuild());

// The --autoplay walk on a machine driven without host::Run: at every
// retrace it looks at the program (through an observer added to `settings`)
// and presses what the walk asks.
void addAutoplay(machine::Machine& m, kestel::BuildSettings& settings);

// ESC every half second: whatever scene is reading the keyboard ends at its
// next look at the port, so the whole run goes by as fast as it can.
std::string escapeEverywhere(double seconds = 60);

// Keeps the frames a predicate picks.
class FrameGrabber final : public machine::FrameSink {
public:
    explicit FrameGrabber(std::function<bool(uint64_t)> want = [](uint64_t) { return true; })
        : want_(std::move(want)) {}
    bool wantFrame(uint64_t index) override { return want_(index); }
    void frame(const machine::Frame& f) override { frames.push_back(f); }
    std::vector<machine::Frame> frames;

private:
    std::function<bool(uint64_t)> want_;
};

// Console text as printed, with the machine's CR LF.
inline std::string crlf(const std::string& s) { return s + "\r\n"; }

}  // namespace k2test
