/*
 * Takes one shot per retrace through a callback that books its own successor, then passes it to
 * the test's probe. Program state joins the shots once the observer in the build settings has
 * delivered the pointer.
 */
#include "tests/scenes/watch.h"

#include <algorithm>

#include "tests/support/harness.h"

namespace scenetest {

Watch::Watch(machine::Machine& machine) : m(machine) {
    m.callAtFrame(0, [this] { onRetrace(0); });
}

kestel::BuildSettings Watch::settings(std::function<void(kestel::Presentation&)> edit) {
    kestel::BuildSettings s = k2test::testBuild();
    s.observer = [this, edit](kestel::Presentation& p) {
        program = &p;
        if (edit) edit(p);
    };
    return s;
}

void Watch::onRetrace(uint64_t index) {
    Shot s;
    s.index = index;
    s.time = m.now();
    s.text = m.vga().textMode();
    // The address latched now belongs to the frame about to begin, so the shot gets the one kept
    // from the previous retrace.
    s.start = latched_;
    latched_ = m.vga().latchedStartAddress();
    const auto& dac = m.vga().dac();
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c) s.dac[k * 3 + c] = dac[k][c];
    if (program) {
        s.songPosition = program->player.songPosition;
        s.keyPollCounter = uint8_t(program->scenes.pager.keyPollCounter);
    }
    shots.push_back(s);
    // The shot is stored first, so a probe can use shots.size() - 1 as its index.
    if (probe) probe(shots.back());
    m.callAtFrame(index + 1, [this, index] { onRetrace(index + 1); });
}

std::optional<size_t> Watch::find(const std::function<bool(const Shot&)>& pred, size_t from) const {
    for (size_t i = from; i < shots.size(); ++i)
        if (pred(shots[i])) return i;
    return std::nullopt;
}

Screen linearScreen(const machine::Vga& vga) {
    Screen s(64000);
    const auto& planes = vga.planes();
    // The low two address bits pick the plane, the rest the offset: address 7 is plane 3, offset
    // 4.
    for (uint32_t o = 0; o < 64000; ++o) s[o] = planes[o & 3][o & 0xFFFC];
    return s;
}

uint8_t planarPixel(const machine::Vga& vga, uint32_t base, int x, int y) {
    // Offsets wrap at 64 KB: base 65530 with x = 0, y = 1 reads offset 74.
    return vga.planes()[x & 3][(base + 80u * uint32_t(y) + uint32_t(x) / 4) & 0xFFFF];
}

Dac paletteAt(const kestel::Presentation& p, uint32_t offset) {
    Dac d{};
    std::copy_n(p.at(offset), d.size(), d.begin());
    return d;
}

machine::RunResult runWatched(machine::Machine& m, Watch& w, double seconds, const std::string& keys,
                       std::function<void(kestel::Presentation&)> edit) {
    return k2test::runPresentation(m, seconds, keys, w.settings(std::move(edit)));
}

}  // namespace scenetest
