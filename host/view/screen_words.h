// The PC's screen in words, for those who cannot see it: which scene is up,
// whether the pager waits for a key, and the text the scene shows (the
// pager's page, the closing scroller's lines) as text. The page's canvas
// takes it as its text alternative.
#pragma once

#include <string>

namespace kestel {
struct Presentation;
}

namespace host {

struct ScreenWords {
    int scene = 0;         // a kestel::Scene, as a number: 0 before the first scene
    int page = -1;         // the pager's page, 0..8; -1 in the other scenes
    bool waiting = false;  // the pager waits for SPACE, ENTER or ESC

    bool operator==(const ScreenWords&) const = default;
};

// What the program shows now, cheap enough for every retrace; the
// start-up's (scene 0) without a program.
ScreenWords screenWords(const kestel::Presentation* p);

// The text of what it shows, as a reader reads it: the pager's page or the
// closing scroller's lines, each trimmed of its padding, the lines of a
// paragraph joined by a space and paragraphs by a line break; empty in the
// scenes without text.
std::string screenText(const kestel::Presentation& p, const ScreenWords& w);

}  // namespace host
