#include "host/run/autoplay.h"

#include "startup/program.h"

namespace host {

namespace {

const PcKey kEsc{0x01}, kSpace{0x39};
constexpr uint16_t kLastPage = 8;  // the ninth, counted from 0
// From the end mark to the last line leaving the top of the window: it stood
// in the window's bottom eight rows and goes up a row a frame across 184.
constexpr uint64_t kLastLineGoneFrames = 184;

}  // namespace

void Autoplay::press(const PcKey& key, uint64_t retrace, std::vector<Key>& keys) {
    keys.push_back(Key{key, true});
    release_ = Key{key, false};
    releaseAt_ = retrace + kHoldFrames;
}

void Autoplay::atRetrace(const kestel::Presentation* program, uint64_t retrace, std::vector<Key>& keys) {
    if (release_ && retrace >= releaseAt_) {
        keys.push_back(*release_);
        release_.reset();
    }
    if (!program || lastKeyAt_) return;
    const kestel::SceneState& s = program->scenes;

    if (s.current == kestel::Scene::TextPager) {
        // The key wait counts its retraces from 0: the first count after a
        // page was drawn and faded in says it is fully revealed. A count back
        // to 0 that found no key starts again; that page is already up.
        bool waitBegan = s.pager.keyPollCounter != 0 && lastPollCounter_ == 0;
        lastPollCounter_ = s.pager.keyPollCounter;
        if (pageUp_ && s.pager.pageCounter != page_) pageUp_ = pageTurned_ = false;
        if (waitBegan && !pageUp_) {
            pageUp_ = true;
            page_ = s.pager.pageCounter;
            pageUpAt_ = retrace;
        }
        uint64_t reading = page_ == kLastPage ? kLastPageFrames : kReadingFrames;
        if (pageUp_ && !pageTurned_ && !release_ && retrace >= pageUpAt_ + reading) {
            pageTurned_ = true;
            press(page_ == kLastPage ? kEsc : kSpace, retrace, keys);
        }
        return;
    }

    if (s.current == kestel::Scene::ClosingScroller) {
        if (!inScroller_) {
            inScroller_ = true;
            lastTextIndex_ = s.scroller.scrollTextIndex;
        }
        // The text index goes back to 0 only at the end mark.
        if (!textEndedAt_ && s.scroller.scrollTextIndex < lastTextIndex_) textEndedAt_ = retrace;
        lastTextIndex_ = s.scroller.scrollTextIndex;
        if (textEndedAt_ && !release_ && retrace >= *textEndedAt_ + kLastLineGoneFrames) {
            press(kEsc, retrace, keys);
            lastKeyAt_ = retrace;
        }
    }
}

}  // namespace host
