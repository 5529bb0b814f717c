// modrender playing through the sound device, here SDL's disk driver, which
// writes what the device is given to a file at the device's pace: quietly
// without a terminal, and with its view in a pseudo-terminal (tmux), keys
// pressed as a person presses them. What was heard is matched, piece by
// piece, against renders of the same module to files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "tests/support/mod_writer.h"

namespace {

std::string temp(const std::string& name) {
    return testing::TempDir() + "k2modplay_" + std::to_string(getpid()) + "_" + name;
}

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
    std::vector<uint32_t> heard = framesOf(readFile(raw), 0), file = framesOf(readFile(wav), 44);
    // The device starts silent until the first sound comes, and plays on
    // silent at the end.
    auto start = std::find_if(heard.begin(), heard.end(), [](uint32_t f) { return f != 0; });
    auto first = std::find_if(file.begin(), file.end(), [](uint32_t f) { return f != 0; });
    size_t lead = size_t(first - file.begin());
    ASSERT_GE(size_t(start - heard.begin()), lead);
    std::vector<uint32_t> played(start - std::ptrdiff_t(lead), heard.end());
    ASSERT_GE(played.size(), file.size());
    played.resize(file.size());
    EXPECT_TRUE(played == file) << "the device got the render's samples at its rate";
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

TEST(ModrenderPlay, TheViewPausesSeeksAndMutesExactly) {
    std::string mod = noiseSong(), raw = temp("view.raw"), done = temp("done");
    std::string full = renderedWav(mod, "", "full.wav"), muted = renderedWav(mod, "--mute 2", "muted.wav");
    std::string socket = "k2modplay" + std::to_string(getpid());
    std::remove(done.c_str());
    tmux(socket, "new-session -d -x 100 -y 30 \"TERM=xterm SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " " +
                     K2_MODRENDER + " " + mod + "; echo \\$? >" + done + "\"");
    sleepFor(1.5);
    std::string playing = tmux(socket, "capture-pane -p");
    EXPECT_NE(playing.find("order 1 of 3"), std::string::npos) << playing;
    EXPECT_NE(playing.find(" / 0:23."), std::string::npos) << "the song's length\n" << playing;
    tmux(socket, "send-keys Right");
    sleepFor(1);
    tmux(socket, "send-keys Left");
    sleepFor(1);
    tmux(socket, "send-keys 2");
    sleepFor(1);
    std::string mutedView = tmux(socket, "capture-pane -p");
    EXPECT_NE(mutedView.find("|2 muted"), std::string::npos) << mutedView;
    tmux(socket, "send-keys Space");
    sleepFor(0.5);
    std::string paused = tmux(socket, "capture-pane -p");
    sleepFor(0.7);
    std::string stillPaused = tmux(socket, "capture-pane -p");
    EXPECT_NE(paused.find("[paused]"), std::string::npos) << paused;
    EXPECT_EQ(paused, stillPaused) << "the time holds";
    tmux(socket, "send-keys Space");
    sleepFor(1);
    tmux(socket, "send-keys q");
    for (int i = 0; i < 50 && !std::filesystem::exists(done); ++i) sleepFor(0.1);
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
    // The start; ten seconds on; ten seconds back; channel 2 muted; the
    // pause, after which the same sound goes on.
    ASSERT_EQ(pieces.size(), 5u) << said;
    EXPECT_EQ(pieces[0].render, 0);
    EXPECT_LT(pieces[0].from, size_t(rate / 10)) << said;
    auto jump = [&](size_t k) {
        return (double(pieces[k].from) - double(pieces[k - 1].from + pieces[k - 1].frames)) / rate;
    };
    EXPECT_EQ(pieces[1].render, 0);
    EXPECT_NEAR(jump(1), 10, 0.3) << said;
    EXPECT_EQ(pieces[2].render, 0);
    EXPECT_NEAR(jump(2), -10, 0.3) << said;
    EXPECT_EQ(pieces[3].render, 1) << said;
    EXPECT_NEAR(jump(3), 0, 0.01) << "muted on the spot, the filter's few frames between\n" << said;
    EXPECT_EQ(pieces[4].render, 1) << said;
    EXPECT_EQ(pieces[4].from, pieces[3].from + pieces[3].frames) << "the pause lost nothing\n" << said;
    EXPECT_GT(pieces[4].at - (pieces[3].at + pieces[3].frames), size_t(rate / 2)) << "silence while paused\n" << said;
    for (const std::string& f : {mod, raw, done, full, muted}) std::remove(f.c_str());
}

}  // namespace
