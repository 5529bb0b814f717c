// modrender playing through the sound device, here SDL's disk driver, which
// writes what the device is given to a file at the device's pace: quietly
// without a terminal, and with its view in a pseudo-terminal (tmux), keys
// pressed as a person presses them. What was heard is matched, piece by
// piece, against renders of the same module to files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "tests/support/mod_writer.h"
#include "tests/support/modrender_run.h"

namespace {

std::string temp(const std::string& name) { return k2test::tempName("k2modplay_", name); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stereo frames as one 32-bit word each.
std::vector<uint32_t> framesOf(const std::vector<uint8_t>& bytes, size_t from) {
    std::vector<uint32_t> f;
    for (size_t i = from; i + 3 < bytes.size(); i += 4)
        f.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24);
    return f;
}

int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

std::string renderedWav(const std::string& mod, const std::string& args, const std::string& name) {
    std::string wav = temp(name);
    EXPECT_EQ(run(std::string(K2_MODRENDER) + " -q " + mod + " " + args + " -o " + wav), 0);
    return wav;
}

// Three patterns of noise, a new note and sample offset on every row in two
// channels: no stretch of the song sounds like another.
std::string noiseSong() {
    k2test::ModFile m;
    std::vector<int8_t> noise(60000);
    uint32_t x = 12345;
    for (int8_t& v : noise) {
        x = x * 1103515245u + 12345u;
        v = int8_t(x >> 24);
    }
    m.samples.push_back(k2test::sampleOf(noise, 0, 32));
    m.songLength = 3;
    m.orders[1] = 1;
    m.orders[2] = 2;
    const uint16_t periods[] = {428, 404, 381, 360, 340, 320, 302, 285, 269, 254, 240, 226, 214};
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 64; ++r) {
            x = x * 1103515245u + 12345u;
            m.at(p, r, 0) = k2test::ModCell{1, periods[(x >> 16) % 13], 0x9, uint8_t(x >> 8)};
            x = x * 1103515245u + 12345u;
            m.at(p, r, 1) = k2test::ModCell{1, periods[(x >> 16) % 13], 0x9, uint8_t(x >> 8)};
        }
    std::string path = temp("noise.mod");
    EXPECT_TRUE(k2test::writeFile(path, m.bytes()));
    return path;
}

TEST(ModrenderPlay, WithoutATerminalPlaysQuietlyWhatARenderWrites) {
    std::string mod = noiseSong(), raw = temp("quiet.raw");
    std::string wav = renderedWav(mod, "--seconds 2", "quiet.wav");
    std::string err = temp("quiet.err");
    int status = run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " " + K2_MODRENDER + " " + mod +
                     " --seconds 2 </dev/null >/dev/null 2>" + err);
    ASSERT_EQ(status, 0) << std::string(readFile(err).begin(), readFile(err).end());
    // The device plays silence wherever it found nothing queued: before the
    // first sound, after the last, and wherever a busy machine kept the
    // player from filling it in time. Without the silent frames, what was
    // heard is the render, frame for frame.
    auto sounding = [](std::vector<uint32_t> f) {
        f.erase(std::remove(f.begin(), f.end(), 0u), f.end());
        return f;
    };
    std::vector<uint32_t> heard = sounding(framesOf(readFile(raw), 0)), file = sounding(framesOf(readFile(wav), 44));
    ASSERT_GT(file.size(), size_t(48000)) << "the render sounds";
    EXPECT_EQ(heard.size(), file.size());
    EXPECT_TRUE(heard == file) << "the device got the render's samples at its rate";
    for (const std::string& f : {mod, raw, wav, err}) std::remove(f.c_str());
}

// No sound device (a device name ALSA does not know): one line says so and
// what to do, without the sound library's own lines before it.
TEST(ModrenderPlay, WithoutASoundDeviceSaysSoInOneLine) {
    std::string mod = noiseSong(), err = temp("nodevice.err");
    int status = run("SDL_AUDIODRIVER=alsa AUDIODEV=k2-no-such-device " + std::string(K2_MODRENDER) + " " + mod +
                     " </dev/null >/dev/null 2>" + err);
    std::vector<uint8_t> said = readFile(err);
    std::string text(said.begin(), said.end());
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(text.rfind("modrender: cannot open the sound device: ", 0), 0u) << text;
    EXPECT_NE(text.find("; give -o FILE to write a file instead\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    for (const std::string& f : {mod, err}) std::remove(f.c_str());
}

// Where a stretch of what was heard lies in a render.
struct Piece {
    size_t at;     // in what was heard
    size_t from;   // in the render
    size_t frames;
    int render;    // which
};

// What was heard, cut into pieces of the renders (silence and the few frames
// where the filter spans a change belong to none).
std::vector<Piece> piecesOf(const std::vector<uint32_t>& heard, const std::vector<std::vector<uint32_t>>& renders) {
    constexpr size_t kKey = 4, kLeast = 512;
    auto key = [](const std::vector<uint32_t>& f, size_t i) {
        uint64_t h = 1469598103934665603ull;
        for (size_t k = 0; k < kKey; ++k) h = (h ^ f[i + k]) * 1099511628211ull;
        return h;
    };
    std::vector<std::unordered_multimap<uint64_t, size_t>> index(renders.size());
    for (size_t r = 0; r < renders.size(); ++r)
        for (size_t i = 0; i + kKey <= renders[r].size(); ++i)
            if (renders[r][i] || renders[r][i + 1]) index[r].emplace(key(renders[r], i), i);
    std::vector<Piece> pieces;
    for (size_t i = 0; i + kLeast <= heard.size();) {
        if (heard[i] == 0 && heard[i + 1] == 0) {
            ++i;
            continue;
        }
        Piece best{i, 0, 0, -1};
        for (size_t r = 0; r < renders.size(); ++r) {
            auto [lo, hi] = index[r].equal_range(key(heard, i));
            for (auto it = lo; it != hi; ++it) {
                size_t j = it->second, n = 0;
                while (i + n < heard.size() && j + n < renders[r].size() && heard[i + n] == renders[r][j + n]) ++n;
                if (n > best.frames) best = Piece{i, j, n, int(r)};
            }
        }
        if (best.frames >= kLeast) {
            pieces.push_back(best);
            i += best.frames;
        } else {
            ++i;
        }
    }
    return pieces;
}

std::string tmux(const std::string& socket, const std::string& args) {
    std::string out;
    std::FILE* p = popen(("tmux -L " + socket + " " + args + " 2>&1").c_str(), "r");
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
    return out;
}

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::milliseconds(int(s * 1000))); }

// The time the view shows, in seconds; -1 before it shows one.
double shownSeconds(const std::string& pane) {
    size_t slash = pane.find(" / ");
    if (slash == std::string::npos) return -1;
    size_t from = pane.rfind(' ', slash - 1);
    int m = 0;
    double s = 0;
    if (from == std::string::npos || std::sscanf(pane.c_str() + from + 1, "%d:%lf", &m, &s) != 2) return -1;
    return 60.0 * m + s;
}

// The pane once it is `ready`, or as it is after a minute: the player is
// waited for, however long a busy machine takes to start it or to act on a
// key, rather than given a time.
std::string paneOnce(const std::string& socket, const std::function<bool(const std::string&)>& ready) {
    std::string pane;
    for (int i = 0; i < 1200; ++i) {
        pane = tmux(socket, "capture-pane -p");
        if (ready(pane)) break;
        sleepFor(0.05);
    }
    return pane;
}

// Merged into one piece: pieces that go on where the one before stopped, in
// the same render, with silence between (a pause, or a moment the device
// found nothing queued). `longestSilence` is the longest such gap.
struct Stretch {
    Piece piece;
    size_t longestSilence = 0;
};

std::vector<Stretch> stretchesOf(const std::vector<Piece>& pieces) {
    std::vector<Stretch> out;
    for (const Piece& p : pieces) {
        if (!out.empty()) {
            Piece& last = out.back().piece;
            if (p.render == last.render && p.from == last.from + last.frames) {
                out.back().longestSilence = std::max(out.back().longestSilence, p.at - (last.at + last.frames));
                last.frames += p.frames;
                continue;
            }
        }
        out.push_back(Stretch{p, 0});
    }
    return out;
}

TEST(ModrenderPlay, TheViewPausesSeeksAndMutesExactly) {
    std::string mod = noiseSong(), raw = temp("view.raw"), done = temp("done");
    std::string full = renderedWav(mod, "", "full.wav"), muted = renderedWav(mod, "--mute 2", "muted.wav");
    std::string socket = "k2modplay" + std::to_string(getpid());
    std::remove(done.c_str());
    tmux(socket, "new-session -d -x 100 -y 30 \"TERM=xterm SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " " +
                     K2_MODRENDER + " " + mod + "; echo \\$? >" + done + "\"");
    auto from = [](double s) { return [s](const std::string& pane) { return shownSeconds(pane) >= s; }; };
    auto below = [](double s) {
        return [s](const std::string& pane) { return shownSeconds(pane) >= 0 && shownSeconds(pane) < s; };
    };
    auto showing = [](const std::string& text) {
        return [text](const std::string& pane) { return pane.find(text) != std::string::npos; };
    };
    // Each key is pressed once what the one before did has been heard for a
    // second (the view's time shows it).
    std::string playing = paneOnce(socket, from(1));
    ASSERT_GE(shownSeconds(playing), 1) << playing;
    EXPECT_NE(playing.find("order 1 of 3"), std::string::npos) << playing;
    EXPECT_NE(playing.find(" / 0:23."), std::string::npos) << "the song's length\n" << playing;
    tmux(socket, "send-keys Right");
    std::string on = paneOnce(socket, from(10));
    ASSERT_GE(shownSeconds(on), 10) << on;
    paneOnce(socket, from(shownSeconds(on) + 1));
    tmux(socket, "send-keys Left");
    std::string back = paneOnce(socket, below(10));
    ASSERT_LT(shownSeconds(back), 10) << back;
    paneOnce(socket, from(shownSeconds(back) + 1));
    tmux(socket, "send-keys 2");
    std::string mutedView = paneOnce(socket, showing("|2 muted"));
    EXPECT_NE(mutedView.find("|2 muted"), std::string::npos) << mutedView;
    paneOnce(socket, from(shownSeconds(mutedView) + 1));
    tmux(socket, "send-keys Space");
    paneOnce(socket, showing("[paused]"));
    sleepFor(0.5);
    std::string paused = tmux(socket, "capture-pane -p");
    sleepFor(0.7);
    std::string stillPaused = tmux(socket, "capture-pane -p");
    EXPECT_NE(paused.find("[paused]"), std::string::npos) << paused;
    EXPECT_EQ(paused, stillPaused) << "the time holds";
    tmux(socket, "send-keys Space");
    paneOnce(socket, [&](const std::string& pane) {
        return pane.find("[paused]") == std::string::npos && shownSeconds(pane) >= shownSeconds(paused) + 1;
    });
    tmux(socket, "send-keys q");
    for (int i = 0; i < 600 && !std::filesystem::exists(done); ++i) sleepFor(0.1);
    tmux(socket, "kill-server");
    ASSERT_TRUE(std::filesystem::exists(done)) << "q ends it";
    EXPECT_EQ(readFile(done), std::vector<uint8_t>({'0', '\n'}));

    const int rate = 48000;
    std::vector<std::vector<uint32_t>> renders = {framesOf(readFile(full), 44), framesOf(readFile(muted), 44)};
    std::vector<Piece> pieces = piecesOf(framesOf(readFile(raw), 0), renders);
    std::string said;
    for (const Piece& p : pieces)
        said += std::to_string(p.render) + " at " + std::to_string(p.at) + " from " + std::to_string(p.from) + " for " +
                std::to_string(p.frames) + "\n";
    // The start; ten seconds on; ten seconds back; channel 2 muted, with the
    // pause in it, after which the same sound goes on (a pause that lost
    // something would begin a fifth stretch).
    std::vector<Stretch> st = stretchesOf(pieces);
    ASSERT_EQ(st.size(), 4u) << said;
    EXPECT_EQ(st[0].piece.render, 0);
    EXPECT_LT(st[0].piece.from, size_t(rate / 10)) << said;
    auto jump = [&](size_t k) {
        return (double(st[k].piece.from) - double(st[k - 1].piece.from + st[k - 1].piece.frames)) / rate;
    };
    EXPECT_EQ(st[1].piece.render, 0);
    EXPECT_NEAR(jump(1), 10, 0.3) << said;
    EXPECT_EQ(st[2].piece.render, 0);
    EXPECT_NEAR(jump(2), -10, 0.3) << said;
    EXPECT_EQ(st[3].piece.render, 1) << said;
    EXPECT_NEAR(jump(3), 0, 0.01) << "muted on the spot, the filter's few frames between\n" << said;
    EXPECT_GT(st[3].longestSilence, size_t(rate / 2)) << "silence while paused\n" << said;
    for (const std::string& f : {mod, raw, done, full, muted}) std::remove(f.c_str());
}

}  // namespace
