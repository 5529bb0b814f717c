#include "host/view/screen_words.h"

#include <algorithm>

#include "startup/program.h"

namespace host {

namespace {

// The pager's text is nine pages of 23 lines of 15 characters.
constexpr int kPageLines = 23, kLineChars = 15, kPages = 9;
// The scroller's text can be changed; a bound on what is read of it all the same.
constexpr size_t kMostScrollerBytes = 1 << 16;

// A word spelt out in spaced letters ("k e s t e l 2"), three or more, as the
// word it is: a reader would say each letter alone. Anything else as it stands.
std::string closeSpacedLetters(const std::string& s) {
    if (s.size() < 5 || s.size() % 2 == 0) return s;
    std::string word;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool letterPlace = i % 2 == 0;
        if (letterPlace == (s[i] == ' ')) return s;
        if (letterPlace) word += s[i];
    }
    return word;
}

// Lines trimmed of their padding; the lines of a paragraph joined by a space,
// paragraphs by a line break, as a reader reads them. A line of dashes only
// underlines a heading: it ends a paragraph and says nothing.
class Joiner {
public:
    void line(std::string s) {
        size_t from = s.find_first_not_of(' ');
        if (from == std::string::npos || s.find_first_not_of("- ") == std::string::npos) {
            paragraphEnded_ = !text_.empty();
            return;
        }
        s = closeSpacedLetters(s.substr(from, s.find_last_not_of(' ') - from + 1));
        if (!text_.empty()) text_ += paragraphEnded_ ? "\n" : " ";
        text_ += s;
        paragraphEnded_ = false;
    }
    std::string text() const { return text_; }

private:
    std::string text_;
    bool paragraphEnded_ = false;
};

std::string pagerPage(const kestel::Presentation& p, int page) {
    const char* text = reinterpret_cast<const char*>(p.at(p.layout.pagerText)) + page * kPageLines * kLineChars;
    Joiner j;
    for (int l = 0; l < kPageLines; ++l) j.line(std::string(text + l * kLineChars, kLineChars));
    return j.text();
}

// Zero-ended lines up to the end mark "@".
std::string scrollerLines(const kestel::Presentation& p) {
    const char* text = reinterpret_cast<const char*>(p.at(p.layout.scrollerText));
    size_t bytes = std::min<size_t>(p.layout.scrollerTextBytes, kMostScrollerBytes);
    Joiner j;
    std::string line;
    for (size_t i = 0; i < bytes && text[i] != '@'; ++i) {
        if (text[i] == 0) {
            j.line(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    j.line(line);
    return j.text();
}

}  // namespace

ScreenWords screenWords(const kestel::Presentation* p) {
    ScreenWords w;
    if (!p) return w;
    w.scene = int(p->scenes.current);
    if (p->scenes.current == kestel::Scene::TextPager && p->scenes.pager.pageCounter < kPages) {
        w.page = p->scenes.pager.pageCounter;
        // The key wait counts its retraces from 0 once the page is up.
        w.waiting = p->scenes.pager.keyPollCounter != 0;
    }
    return w;
}

std::string screenText(const kestel::Presentation& p, const ScreenWords& w) {
    if (w.scene == int(kestel::Scene::TextPager) && w.page >= 0 && w.page < kPages) return pagerPage(p, w.page);
    if (w.scene == int(kestel::Scene::ClosingScroller)) return scrollerLines(p);
    return {};
}

}  // namespace host
