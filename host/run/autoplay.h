// The walk of --autoplay: the keys a person who watched the whole show would
// press, each when the scene is ready for it. Every page of the pager stays
// up a reading time after it is fully revealed (the short last one less),
// then ESC closes it; the closing scroller runs until its whole text has gone
// by once, then ESC. It follows the program, not the clock, so it fits any
// appended module, a PC without the card and a module that failed to load.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/run/pckey.h"

namespace kestel {
struct Presentation;
}

namespace host {

// How long an autoplay run may go on after its last key before it is powered
// off anyway: the program should have ended by itself well before.
inline constexpr double kAutoplayGraceSeconds = 30;
// Reading times, in retraces: a full page, and the short last one.
inline constexpr uint64_t kReadingFrames = 701;      // 10 s
inline constexpr uint64_t kLastPageFrames = 350;     // 5 s
// A key is held as long as a scripted press holds it.
inline constexpr uint64_t kHoldFrames = 7;

class Autoplay {
public:
    struct Key {
        PcKey key;
        bool down = false;
        bool operator==(const Key&) const = default;
    };

    // At each retrace, with the program as it stands (null before its entry
    // has run): the keys to press now go into `keys`.
    void atRetrace(const kestel::Presentation* program, uint64_t retrace, std::vector<Key>& keys);
    // The retrace of the walk's last key, once it is pressed.
    std::optional<uint64_t> lastKeyAt() const { return lastKeyAt_; }

private:
    void press(const PcKey& key, uint64_t retrace, std::vector<Key>& keys);

    std::optional<Key> release_;
    uint64_t releaseAt_ = 0;
    // The pager: the poll counter at the last retrace, and the page up now.
    uint16_t lastPollCounter_ = 0;
    bool pageUp_ = false;
    uint16_t page_ = 0;
    uint64_t pageUpAt_ = 0;
    bool pageTurned_ = false;
    // The scroller: where its text stood, and when it came to its end mark.
    bool inScroller_ = false;
    uint16_t lastTextIndex_ = 0;
    std::optional<uint64_t> textEndedAt_;
    std::optional<uint64_t> lastKeyAt_;
};

}  // namespace host
