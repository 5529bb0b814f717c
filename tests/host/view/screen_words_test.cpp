// The screen in words through a whole unattended run: the scenes in their
// order, each of the pager's nine pages up and waiting for its key, and the
// text of each page and of the closing scroller as a reader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/run/executable.h"
#include "host/view/screen_words.h"
#include "startup/program.h"
#include "tests/support/harness.h"

namespace {

struct Seen {
    std::vector<int> scenes;                        // each scene as it began
    std::map<int, bool> pageWaited;                 // page -> it waited for a key
    std::map<std::pair<int, int>, std::string> text;  // (scene, page) -> its text
};

Seen watchUnattendedRun() {
    machine::Machine m(k2test::pcOptions(false));
    kestel::BuildSettings settings = k2test::testBuild();
    auto program = std::make_shared<const kestel::Presentation*>(nullptr);
    settings.observer = [program](kestel::Presentation& p) { *program = &p; };
    k2test::addAutoplay(m, settings);
    auto seen = std::make_shared<Seen>();
    auto look = std::make_shared<std::function<void(uint64_t)>>();
    *look = [&m, program, seen, look = look.get()](uint64_t frame) {
        host::ScreenWords w = host::screenWords(*program);
        if (seen->scenes.empty() || seen->scenes.back() != w.scene) seen->scenes.push_back(w.scene);
        if (w.page >= 0) seen->pageWaited[w.page] = seen->pageWaited[w.page] || w.waiting;
        if (*program && !seen->text.count({w.scene, w.page})) seen->text[{w.scene, w.page}] = host::screenText(**program, w);
        m.callAtFrame(frame + 1, [look, frame] { (*look)(frame + 1); });
    };
    m.callAtFrame(0, [look] { (*look)(0); });
    machine::RunResult r = m.run(host::presentationExecutable(settings));
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited);
    EXPECT_EQ(r.exitCode, 0);
    return *seen;
}

TEST(ScreenWords, FollowTheScenesAndSayTheirTexts) {
    Seen seen = watchUnattendedRun();
    using kestel::Scene;
    EXPECT_EQ(seen.scenes, (std::vector<int>{int(Scene::None), int(Scene::OpeningWipe), int(Scene::FigureRise),
                                             int(Scene::TextPager), int(Scene::ClosingScroller)}));
    ASSERT_EQ(seen.pageWaited.size(), 9u);
    for (const auto& [page, waited] : seen.pageWaited) EXPECT_TRUE(waited) << "page " << page;

    auto textOf = [&seen](Scene scene, int page) { return seen.text[std::make_pair(int(scene), page)]; };
    const std::string first = textOf(Scene::TextPager, 0);
    // The title's spaced letters read as the word they spell.
    EXPECT_EQ(first.rfind("welcome to kestel2\n"
                          "a presentation in the manner of the early nineties:\n"
                          "a title wipe, a rising bird, these pages and a closing scroller",
                          0),
              0u)
        << first;
    // The first seven pages end with the same hint, the ninth holds two short lines.
    for (int page = 0; page < 7; ++page) {
        const std::string t = textOf(Scene::TextPager, page);
        EXPECT_EQ(t.substr(t.rfind('\n') + 1), "- press space -") << "page " << page;
    }
    const std::string last = textOf(Scene::TextPager, 8);
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 0) << last;
    EXPECT_FALSE(last.empty());
    // A heading's underline is drawing, not words.
    EXPECT_EQ(textOf(Scene::TextPager, 1).rfind("the machine\nkestel2 brings its own pc", 0), 0u) << textOf(Scene::TextPager, 1);
    for (const auto& [where, text] : seen.text)
        for (char c : text) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 127)) << "a stray byte " << int(c);

    const std::string scroller = textOf(Scene::ClosingScroller, -1);
    EXPECT_GT(scroller.size(), 500u);
    EXPECT_EQ(scroller.find('@'), std::string::npos) << "the end mark is not text";
    EXPECT_EQ(scroller.find("  "), std::string::npos) << "the centring spaces go";
    EXPECT_TRUE(textOf(Scene::OpeningWipe, -1).empty());
}

}  // namespace
