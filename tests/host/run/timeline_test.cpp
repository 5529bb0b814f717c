// A session that pauses, goes back and goes on again shows and sounds, from
// each moment it lands on, exactly what an uninterrupted run with the same
// keys at the same moments shows and sounds; a key of the person's own after
// going back drops the old take's later keys.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "host/run/keyscript.h"
#include "host/run/run.h"
#include "host/run/session.h"
#include "host/run/timeline.h"
#include "tests/support/fnv.h"
#include "tests/support/harness.h"
#include "tests/support/run_plan.h"

namespace {

const host::PcKey kSpace{0x39}, kEsc{0x01};

host::RunPlan plan(double seconds) { return k2test::musicRunPlan(seconds); }

uint64_t digest(const machine::Frame& f) {
    return k2test::fnv1a64(std::string_view(reinterpret_cast<const char*>(f.rgb.data()), f.rgb.size()));
}

// What a person saw and heard: every 7th frame and the sound, by frame
// index and by sample from power-on; nothing while the PC ran ahead.
class Seen final : public host::RunOutput {
public:
    explicit Seen(const host::Timeline* timeline = nullptr) : timeline_(timeline) {}
    void beginRun() { received_ = 0; }
    bool wantsFrame(uint64_t index) override { return index % 7 == 0 && !ahead(); }
    void frame(const machine::Frame& f) override {
        auto [it, fresh] = frames.emplace(f.index, digest(f));
        if (!fresh && it->second != digest(f)) ++disagreements;  // seen twice, unlike
    }
    int audioRate() const override { return host::kCaptureRate; }
    void audio(const int16_t* lr, size_t n) override {
        uint64_t at = received_;
        received_ += n;
        if (ahead()) return;
        if (sound.size() < 2 * (at + n)) sound.resize(2 * (at + n)), heard.resize(at + n);
        for (size_t i = 0; i < n; ++i) {
            sound[2 * (at + i)] = lr[2 * i];
            sound[2 * (at + i) + 1] = lr[2 * i + 1];
            heard[at + i] = 1;
        }
    }
    std::map<uint64_t, uint64_t> frames;
    std::vector<int16_t> sound;
    std::vector<uint8_t> heard;
    int disagreements = 0;

private:
    bool ahead() const { return timeline_ && timeline_->runningAhead(); }
    const host::Timeline* timeline_;
    uint64_t received_ = 0;
};

using Keys = std::map<uint64_t, std::pair<host::PcKey, bool>>;
const Keys kKeys = {{1500, {kSpace, true}}, {1506, {kSpace, false}}, {1900, {kSpace, true}},
                    {1903, {kSpace, false}}, {2300, {kEsc, true}}, {2310, {kEsc, false}}};

// The uninterrupted run.
class Typist final : public host::FrontEnd {
public:
    void atRetrace(host::Run& run) override {
        if (auto it = kKeys.find(run.retrace()); it != kKeys.end()) run.press(it->second.first, it->second.second);
    }
};

// The person of the session: the same keys, once each, a pause, ten seconds
// back, later ten seconds on.
class Person final : public host::FrontEnd {
public:
    explicit Person(host::Timeline& t) : timeline_(t) {}
    void atRetrace(host::Run& run) override {
        uint64_t r = run.retrace();
        if (auto it = kKeys.find(r); it != kKeys.end() && !pressed_.count(r)) {
            pressed_.insert(r);
            timeline_.press(run, it->second.first, it->second.second);
        }
        if (r == 900 && !paused_) {
            // Paused: virtual time stands still while the host waits.
            paused_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const machine::Tick ten = machine::secondsToTicks(10);
        if (r == 2000 && !wentBack_) {
            wentBack_ = true;
            timeline_.seekTo(run, run.machine().now() - ten);
        }
        if (r == 2100 && wentBack_ && !wentOn_) {
            wentOn_ = true;
            timeline_.seekTo(run, run.machine().now() + ten);
        }
        if (timeline_.landed()) landings.push_back(r);
    }
    std::vector<uint64_t> landings;

private:
    host::Timeline& timeline_;
    std::set<uint64_t> pressed_;
    bool paused_ = false, wentBack_ = false, wentOn_ = false;
};

}  // namespace

TEST(Timeline, PausedWentBackAndOnItShowsAndSoundsAsAnUninterruptedRun) {
    const double seconds = 45;
    Seen straight;
    Typist typist;
    host::Run whole(plan(seconds));
    whole.addOutput(straight);
    whole.addFrontEnd(typist);
    whole.run(k2test::testBuild());

    host::Timeline timeline;
    Seen seen(&timeline);
    Person person(timeline);
    int runs = 0;
    std::vector<host::PressedKey> lastKeys;
    host::SessionParts session;
    session.settings = k2test::testBuild();
    session.beginRun = [&](host::Run& run) {
        ++runs;
        run.addOutput(seen);
        run.addFrontEnd(timeline);
        run.addFrontEnd(person);
        seen.beginRun();
    };
    session.endRun = [&](host::Run& run, const host::RunOutcome&) { lastKeys = run.keysPressed(); };
    host::RunOutcome outcome = host::runSession(plan(seconds), timeline, session);
    EXPECT_EQ(outcome.result.end, machine::RunEnd::Kind::PoweredOff) << outcome.result.message;
    EXPECT_EQ(runs, 2) << "going back is a second run";
    // Back to ten seconds before frame 2000, then on from 2100 to ten
    // seconds later: each seek lands at the first retrace at or after it.
    ASSERT_EQ(person.landings.size(), 2u);
    EXPECT_NEAR(double(person.landings[0]), 2000 - 10 * 70.086, 1.5);
    EXPECT_NEAR(double(person.landings[1]), 2100 + 10 * 70.086, 1.5);
    // The keys of the run that went on: the old take's, played again.
    std::vector<host::PressedKey> want;
    for (const auto& [frame, k] : kKeys) want.push_back(host::PressedKey{frame, k.first, k.second});
    EXPECT_EQ(lastKeys, want);

    // Every frame and sample the person saw and heard is the uninterrupted run's.
    EXPECT_EQ(seen.disagreements, 0);
    size_t framesCompared = 0;
    for (const auto& [index, d] : seen.frames) {
        auto it = straight.frames.find(index);
        ASSERT_NE(it, straight.frames.end()) << "frame " << index;
        EXPECT_EQ(d, it->second) << "frame " << index;
        ++framesCompared;
    }
    EXPECT_GT(framesCompared, 300u);
    // Frames after each landing were seen.
    EXPECT_TRUE(seen.frames.count(person.landings[0] / 7 * 7 + 70));
    EXPECT_TRUE(seen.frames.count(person.landings[1] / 7 * 7 + 70));
    size_t samplesCompared = 0, samplesDiffering = 0;
    for (size_t i = 0; i < seen.heard.size(); ++i) {
        if (!seen.heard[i]) continue;
        ASSERT_LT(2 * i + 1, straight.sound.size());
        ++samplesCompared;
        samplesDiffering += seen.sound[2 * i] != straight.sound[2 * i] || seen.sound[2 * i + 1] != straight.sound[2 * i + 1];
    }
    EXPECT_GT(samplesCompared, size_t(30 * 48000));
    EXPECT_EQ(samplesDiffering, 0u);
    // And as digests, the whole of what was heard after going on: from the
    // landing to the end, with nothing missing.
    size_t tail = seen.heard.size();
    while (tail > 0 && seen.heard[tail - 1]) --tail;
    EXPECT_NEAR(double(tail) / 48000, (person.landings[1] - 1) / 70.086, 0.1);
    EXPECT_EQ(k2test::fnv1a64(std::string_view(reinterpret_cast<const char*>(seen.sound.data() + 2 * tail),
                                               (seen.sound.size() - 2 * tail) * 2)),
              k2test::fnv1a64(std::string_view(reinterpret_cast<const char*>(straight.sound.data() + 2 * tail),
                                               (seen.sound.size() - 2 * tail) * 2)));
}

TEST(Timeline, AKeyOfThePersonsAfterGoingBackDropsTheOldTakesLaterKeys) {
    // A SPACE at 1500; back to 1000 or so; a SPACE of the person's at 1200:
    // the old SPACE at 1500 is not pressed again.
    host::Timeline timeline;
    struct Person final : host::FrontEnd {
        host::Timeline& t;
        bool first = true;
        explicit Person(host::Timeline& tl) : t(tl) {}
        void atRetrace(host::Run& run) override {
            uint64_t r = run.retrace();
            if (first && r == 1500) t.press(run, kSpace, true);
            if (first && r == 1600) {
                first = false;
                t.seekTo(run, run.machine().now() - machine::secondsToTicks(9));
            }
            if (!first && r == 1200) t.press(run, kSpace, true);
        }
    } person(timeline);
    std::vector<host::PressedKey> keys;
    host::SessionParts session;
    session.settings = k2test::testBuild();
    session.beginRun = [&](host::Run& run) {
        run.addFrontEnd(timeline);
        run.addFrontEnd(person);
    };
    session.endRun = [&keys](host::Run& run, const host::RunOutcome&) { keys = run.keysPressed(); };
    host::runSession(plan(30), timeline, session);
    EXPECT_EQ(keys, (std::vector<host::PressedKey>{{1200, kSpace, true}}));
}

TEST(Session, AnotherModuleStartsARunFromPowerOnWithTheProgramsOwnFileAsGiven) {
    // The first run's own file is missing: the loader finds no file. A
    // module brought at retrace 400 starts a run that loads it, with no
    // keys of the first run's, from power-on.
    host::Timeline timeline;
    struct Bringer final : host::FrontEnd {
        host::Timeline& t;
        std::vector<uint16_t> loads;  // the loader's word in each run, well after the load
        bool brought = false;
        explicit Bringer(host::Timeline& tl) : t(tl) {}
        void atRetrace(host::Run& run) override {
            if (run.retrace() == 300) loads.push_back(run.program() ? run.program()->module.loadStatus : 99);
            if (run.retrace() == 100 && !brought) t.press(run, kSpace, true);
            if (run.retrace() == 400 && !brought) {
                brought = true;
                t.restartWith(run, host::OwnFile{K2_SOURCE_DIR "/assets/kestel2.mod", 0});
            }
        }
    } bringer(timeline);
    std::vector<std::vector<host::PressedKey>> keys;
    host::SessionParts session;
    session.own = host::OwnFile{K2_BINARY_DIR "/no-such-module.mod", 0};
    session.settings = k2test::testBuild();
    session.beginRun = [&](host::Run& run) {
        run.addFrontEnd(timeline);
        run.addFrontEnd(bringer);
    };
    session.endRun = [&keys](host::Run& run, const host::RunOutcome&) { keys.push_back(run.keysPressed()); };
    host::RunPlan p = plan(12);
    auto outcome = host::runSession(p, timeline, session);
    EXPECT_EQ(outcome.result.end, machine::RunEnd::Kind::PoweredOff) << outcome.result.message;
    ASSERT_EQ(keys.size(), 2u) << "another module is a second run";
    EXPECT_EQ(keys[0], (std::vector<host::PressedKey>{{100, kSpace, true}}));
    EXPECT_TRUE(keys[1].empty()) << "the new run starts with no keys";
    EXPECT_EQ(bringer.loads, (std::vector<uint16_t>{kestel::kNoFile, 0})) << "the module brought was loaded";
    EXPECT_EQ(timeline.ownFile(), (host::OwnFile{K2_SOURCE_DIR "/assets/kestel2.mod", 0}));
}

TEST(Timeline, TheKeysKeptSoFarAreAKeyScriptThatPressesThemAtTheirRetraces) {
    host::Timeline timeline;
    struct Person final : host::FrontEnd {
        host::Timeline& t;
        explicit Person(host::Timeline& tl) : t(tl) {}
        void atRetrace(host::Run& run) override {
            uint64_t r = run.retrace();
            if (r == 1500) t.press(run, kSpace, true);
            if (r == 1506) t.press(run, kSpace, false);
            if (r == 1700) t.press(run, kEsc, true);
        }
    } person(timeline);
    host::SessionParts session;
    session.settings = k2test::testBuild();
    session.beginRun = [&](host::Run& run) {
        run.addFrontEnd(timeline);
        run.addFrontEnd(person);
    };
    host::runSession(plan(26), timeline, session);
    EXPECT_EQ(timeline.keptScript(1499), "");
    EXPECT_EQ(timeline.keptScript(1505), "f1500:+Space");
    const std::string all = timeline.keptScript(1800);
    EXPECT_EQ(all, "f1500:+Space,f1506:-Space,f1700:+Escape");
    std::string error;
    auto script = host::parseKeyScript(all, error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->size(), 3u);
    EXPECT_TRUE((*script)[0].atFrame);
    EXPECT_EQ((*script)[0].frame, 1500u);
    EXPECT_EQ((*script)[0].kind, host::KeyPress::Kind::Down);
    EXPECT_EQ((*script)[1].kind, host::KeyPress::Kind::Up);
    EXPECT_EQ((*script)[2].key, kEsc);
}
