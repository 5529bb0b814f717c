// modrender's outputs beyond one WAV file: channels muted and soloed, stems
// that add up to the mix, each file format read back by libsndfile, several
// modules at once, the description as JSON and the tempo warning.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/mod_writer.h"
#include "tests/support/modrender_run.h"

namespace {

std::string temp(const std::string& name) { return k2test::tempName("k2modout_", name); }

using k2test::Ran;

Ran modrender(const std::string& args) { return k2test::runModrender(args, temp("stderr")); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 16-bit WAV's samples.
std::vector<int16_t> samplesOf(const std::string& wav) {
    std::vector<uint8_t> w = readFile(wav);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < w.size(); i += 2) s.push_back(int16_t(w[i] | w[i + 1] << 8));
    return s;
}

std::string saved(const k2test::ModFile& m, const std::string& name) {
    std::string path = temp(name);
    EXPECT_TRUE(k2test::writeFile(path, m.bytes()));
    return path;
}

// Three channels sound, each its own note: channel 1 a square, 2 a softer
// one an octave up, 4 a third; channel 3 plays no note (its voice still
// sounds the byte it rests on, as the card's halted voices do).
std::string threeVoices(int volume = 40, const std::string& name = "three.mod", int8_t level = 96) {
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40, level), 0, uint8_t(volume));
    s.loopLength = 500;
    m.samples.push_back(s);
    m.at(0, 0, 0) = k2test::ModCell{1, 428, 0, 0};
    m.at(0, 0, 1) = k2test::ModCell{1, 214, 0xC, 20};
    m.at(0, 0, 3) = k2test::ModCell{1, 340, 0, 0};
    m.at(0, 63, 2) = k2test::ModCell{0, 0, 0xD, 0};
    return saved(m, name);
}

TEST(ModrenderChannels, MutedAndSoloedChannelsAddUpToTheMix) {
    std::string mod = threeVoices(), all = temp("all.wav"), muted = temp("muted.wav"), solo = temp("solo.wav");
    ASSERT_EQ(modrender(mod + " --rate card --seconds 1 -o " + all).status, 0);
    ASSERT_EQ(modrender(mod + " --rate card --seconds 1 --mute 2,4 -o " + muted).status, 0);
    ASSERT_EQ(modrender(mod + " --rate card --seconds 1 --solo 2,4 -o " + solo).status, 0);
    std::vector<int16_t> a = samplesOf(all), m = samplesOf(muted), s = samplesOf(solo);
    ASSERT_EQ(a.size(), m.size());
    ASSERT_EQ(a.size(), s.size());
    // At the card's own rate the mix is a sum of integers: exactly.
    size_t differ = 0, sounding = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differ += a[i] != m[i] + s[i];
        sounding += m[i] != 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(sounding, a.size() / 2) << "channel 1 sounds on its own";
    EXPECT_NE(m, a);
    for (const std::string& f : {mod, all, muted, solo}) std::remove(f.c_str());
}

struct StemRate {
    const char* name;
    const char* args;
    int tolerance;  // the resampler rounds each stem on its own
};

class ModrenderStems : public testing::TestWithParam<StemRate> {};

TEST_P(ModrenderStems, AddUpToTheMixWhereverItDidNotClip) {
    // Loud enough that the mix of three is cut in places and each alone is not.
    std::string mod = threeVoices(64, "stems.mod", 127), mix = temp("mix.wav"), dir = temp("stems");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Ran r = modrender(mod + " --seconds 1 " + GetParam().args + " -o " + mix + " --stems " + dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The card's voices that play no channel rest at a steady level, which
    // belongs to no stem: a render with every channel muted.
    std::string floor = temp("floor.wav");
    ASSERT_EQ(modrender(mod + " -q --seconds 1 " + GetParam().args + " --mute 1-4 -o " + floor).status, 0);
    std::vector<int16_t> m = samplesOf(mix), rest = samplesOf(floor);
    ASSERT_EQ(rest.size(), m.size());
    std::vector<std::vector<int16_t>> stems;
    for (int k : {1, 2, 3, 4}) {
        std::string stem = dir + "/k2modout_" + std::to_string(getpid()) + "_stems.ch" + std::to_string(k) + ".wav";
        ASSERT_TRUE(std::filesystem::exists(stem)) << stem << "\n" << r.err;
        stems.push_back(samplesOf(stem));
        ASSERT_EQ(stems.back().size(), m.size());
    }
    // Where the mix was cut, and, resampled, as far as the filter reaches
    // from there (a few dozen frames, the same channel).
    const int reach = GetParam().tolerance ? 48 : 0;
    std::vector<char> cutNear(m.size(), 0);
    for (size_t i = 0; i < m.size(); ++i) {
        int sum = stems[0][i] + stems[1][i] + stems[2][i] + stems[3][i] + rest[i];
        if (std::abs(sum) < 32767 - 4 * GetParam().tolerance) continue;
        for (int k = -reach; k <= reach; ++k) {
            std::ptrdiff_t j = std::ptrdiff_t(i) + 2 * k;
            if (j >= 0 && j < std::ptrdiff_t(m.size())) cutNear[size_t(j)] = 1;
        }
    }
    size_t compared = 0, cut = 0;
    int worst = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        int sum = stems[0][i] + stems[1][i] + stems[2][i] + stems[3][i] + rest[i];
        if (cutNear[i]) {
            ++cut;
            continue;
        }
        ++compared;
        worst = std::max(worst, std::abs(sum - m[i]));
    }
    EXPECT_LE(worst, GetParam().tolerance);
    EXPECT_GT(compared, m.size() / 2);
    EXPECT_GT(cut, 0u) << "the mix was cut somewhere";
    std::filesystem::remove_all(dir);
    for (const std::string& f : {mod, mix, floor}) std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(Rates, ModrenderStems,
                         testing::Values(StemRate{"CardRate", "--rate card", 0}, StemRate{"Resampled", "", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileFormat {
    const char* name;
    const char* args;  // %O: the output
    const char* file;
    int rate;
    int major, sub;  // SF_FORMAT_* as libsndfile reads the file back
};

class ModrenderFormats : public testing::TestWithParam<FileFormat> {};

TEST_P(ModrenderFormats, ReadBackAtTheRightLengthAndRate) {
    const FileFormat& f = GetParam();
    std::string mod = threeVoices(40, std::string(f.name) + ".mod"), out = temp(f.file);
    std::string args = f.args;
    args.replace(args.find("%O"), 2, out);
    Ran r = modrender(mod + " --seconds 2 " + args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(f.file) == "stdout") {
        std::ofstream(out, std::ios::binary) << r.out;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, f.rate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, f.major);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, f.sub);
    // Two seconds at the rate, give or take the last card pass.
    EXPECT_NEAR(double(info.frames), 2.0 * f.rate, f.rate / 150.0);
    // The sound is there: no file of silence.
    std::vector<int> lr(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_int(file, lr.data(), info.frames), info.frames);
    int peak = 0;
    for (int v : lr) peak = std::max(peak, std::abs(v / 65536));
    EXPECT_GT(peak, 1000);
    sf_close(file);
    EXPECT_NE(r.err.find(std::to_string(f.rate) + " Hz"), std::string::npos) << r.err;
    for (const std::string& p : {mod, out}) std::remove(p.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ModrenderFormats,
    testing::Values(FileFormat{"Wav", "-o %O", "a.wav", 48000, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
                    FileFormat{"Wav24", "-o %O --bits 24", "b.wav", 48000, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
                    FileFormat{"Flac", "-o %O", "a.flac", 48000, SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
                    FileFormat{"Flac24AtTheCardsRate", "-o %O --bits 24 --rate card", "b.FLAC", 30870, SF_FORMAT_FLAC,
                               SF_FORMAT_PCM_24},
                    FileFormat{"Vorbis", "-o %O -r 44100", "a.ogg", 44100, SF_FORMAT_OGG, SF_FORMAT_VORBIS},
                    FileFormat{"Opus", "-o %O", "a.opus", 48000, SF_FORMAT_OGG, SF_FORMAT_OPUS},
                    FileFormat{"FormatByName", "-o %O --format flac", "flac.sound", 48000, SF_FORMAT_FLAC, SF_FORMAT_PCM_16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModrenderFormats, TwentyFourBitsHoldWhatSixteenCut) {
    // Four channels at full volume: the 16-bit file is cut, the 24-bit one is
    // not, and it is the same sound, 18 dB down, where the first was not cut.
    k2test::ModFile m;
    k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40, 127), 0, 64);
    s.loopLength = 500;
    m.samples.push_back(s);
    for (int c = 0; c < 4; ++c) m.at(0, 0, c) = k2test::ModCell{1, 428, 0, 0};
    m.at(0, 63, 1) = k2test::ModCell{0, 1, 0xD, 0};
    std::string mod = saved(m, "loud4.mod"), w16 = temp("loud16.wav"), w24 = temp("loud24.flac");
    Ran a = modrender(mod + " --rate card --seconds 1 -o " + w16);
    Ran b = modrender(mod + " --rate card --seconds 1 --bits 24 -o " + w24);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(a.err.find("past the range of 16 bits"), std::string::npos) << a.err;
    EXPECT_EQ(b.err.find("past the range"), std::string::npos) << b.err;
    std::vector<int16_t> cut = samplesOf(w16);
    SF_INFO info{};
    SNDFILE* f = sf_open(w24.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int> whole(size_t(info.frames) * 2);
    sf_readf_int(f, whole.data(), info.frames);
    sf_close(f);
    ASSERT_EQ(whole.size(), cut.size());
    size_t beyond = 0;
    for (size_t i = 0; i < cut.size(); ++i) {
        int v = whole[i] / 256 / 32;  // the card's own scale
        if (std::abs(v) < 32767) EXPECT_EQ(v, cut[i]) << i;
        else ++beyond;
    }
    EXPECT_GT(beyond, 0u);
    for (const std::string& p : {mod, w16, w24}) std::remove(p.c_str());
}

TEST(ModrenderJobs, SeveralAtOnceGiveTheFilesAndMessagesOfOneAtATime) {
    std::vector<std::string> mods;
    for (int v : {20, 30, 40, 50, 64}) mods.push_back(threeVoices(v, "jobs" + std::to_string(v) + ".mod"));
    mods.push_back(temp("missing.mod"));  // one that fails, in the middle of the messages
    std::string list;
    for (const std::string& m : mods) list += m + " ";
    std::string one = temp("one"), many = temp("many");
    for (const std::string& d : {one, many}) {
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
    }
    Ran a = modrender(list + "--seconds 1 -j 1 -o " + one);
    Ran b = modrender(list + "--seconds 1 -j 4 -o " + many);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    std::string err = b.err;
    for (size_t at; (at = err.find(many)) != std::string::npos;) err.replace(at, many.size(), one);
    EXPECT_EQ(err, a.err);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(one)) {
        ++files;
        EXPECT_EQ(readFile(e.path()), readFile(many + "/" + e.path().filename().string())) << e.path();
    }
    EXPECT_EQ(files, 5);
    for (const std::string& d : {one, many}) std::filesystem::remove_all(d);
    for (const std::string& m : mods) std::remove(m.c_str());
}

TEST(ModrenderInfo, DescribesEachModuleAsOneJsonObjectALine) {
    std::string a = threeVoices(40, "json1.mod"), b = threeVoices(50, "json \"2\".mod");
    Ran r = modrender(a + " '" + b + "' --info --json");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> objects;
    for (std::string l; std::getline(lines, l);) objects.push_back(l);
    ASSERT_EQ(objects.size(), 2u) << r.out;
    EXPECT_EQ(objects[0].front(), '{');
    EXPECT_EQ(objects[0].back(), '}');
    EXPECT_NE(objects[0].find("\"file\":\"" + a + "\""), std::string::npos) << objects[0];
    EXPECT_NE(objects[1].find("json \\\"2\\\".mod\""), std::string::npos) << objects[1];
    for (const char* field : {"\"channels\":4", "\"signature\":\"M.K.\"", "\"orders\":1", "\"order_list\":[0]",
                              "\"seconds\":7.7", "\"tempos\":[{\"tempo\":125,", "\"samples\":[{\"number\":1,",
                              "\"loop_length\":1000", "\"warnings\":[]"})
        EXPECT_NE(objects[0].find(field), std::string::npos) << field << " in " << objects[0];
    for (const std::string& p : {a, b}) std::remove(p.c_str());
}

TEST(ModrenderTempo, SaysWhenTheClockPlaysATempoSlower) {
    // Tempo 97 on the first row: 38.8 ticks a second, which the 1000 Hz clock
    // plays as 38.
    auto song = [](int tempo, const std::string& name) {
        k2test::ModFile m;
        k2test::ModSample s = k2test::sampleOf(k2test::squareWave(1000, 40), 0, 40);
        s.loopLength = 500;
        m.samples.push_back(s);
        m.at(0, 0, 0) = k2test::ModCell{1, 428, 0xF, uint8_t(tempo)};
        m.at(0, 0, 1) = k2test::ModCell{0, 0, 0xF, 3};
        return saved(m, name);
    };
    std::string slow = song(97, "t97.mod"), exact = song(125, "t125.mod"), wav = temp("t.wav");
    Ran r = modrender(slow + " -o " + wav);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + slow + ": the player's 1000 Hz clock ticks a whole number of times a second: "
                                               "tempo 97 plays at 95.0 (2.1% slower); the song takes 0."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" s longer than at its written tempos (2.1%)"), std::string::npos) << r.err;
    // --info says it too, and in its JSON among the warnings.
    EXPECT_NE(modrender(slow + " --info").err.find("tempo 97 plays at 95.0"), std::string::npos);
    EXPECT_NE(modrender(slow + " --info --json").out.find("\"warnings\":[\"the player's 1000 Hz clock"), std::string::npos);
    // A tempo the clock plays exactly: no word.
    Ran e = modrender(exact + " -o " + wav);
    EXPECT_EQ(e.err.find("1000 Hz"), std::string::npos) << e.err;
    for (const std::string& p : {slow, exact, wav}) std::remove(p.c_str());
}

}  // namespace

namespace {

// Outputs that cannot be written are said as every tool says them, with
// nothing left behind, and no crash.
struct BadOutput {
    const char* name;
    std::string path;  // under the test's own folder
    const char* message;
};

class ModrenderBadOutputs : public testing::TestWithParam<BadOutput> {};

TEST_P(ModrenderBadOutputs, AreSaidAndLeaveNothing) {
    std::string dir = temp("bad_outputs");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/locked");
    std::filesystem::create_symlink(dir + "/loop2", dir + "/loop1");
    std::filesystem::create_symlink(dir + "/loop1", dir + "/loop2");
    std::string mod = threeVoices(40, std::string(GetParam().name) + ".mod");
    std::string out = dir + "/" + GetParam().path;
    Ran r = modrender(mod + " --seconds 1 -o " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + out + ": " + GetParam().message), std::string::npos) << r.err;
    size_t left = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        left += std::filesystem::is_regular_file(e.symlink_status());
    EXPECT_EQ(left, 0u);
    std::filesystem::remove_all(dir);
    std::remove(mod.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ModrenderBadOutputs,
    testing::Values(BadOutput{"LinkLoop", "loop1", "Too many levels of symbolic links"},
                    BadOutput{"NameTooLong", std::string(300, 'a') + ".wav", "File name too long"},
                    BadOutput{"NoSuchFolder", "missing/x.flac", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModrenderOutputs, RefusesTwoModulesOfOneNameIntoOneFolder) {
    std::string dir = temp("same_names");
    std::filesystem::remove_all(dir);
    for (const char* d : {"/a", "/b", "/out"}) std::filesystem::create_directories(dir + d);
    std::string mod = threeVoices(40, "same.mod");
    std::filesystem::copy_file(mod, dir + "/a/x.mod");
    std::filesystem::copy_file(mod, dir + "/b/x.mod");
    Ran r = modrender(dir + "/a/x.mod " + dir + "/b/x.mod --seconds 1 -o " + dir + "/out");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir + "/a/x.mod and " + dir + "/b/x.mod would both be written to " + dir + "/out/x.wav"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/out"));
    std::filesystem::remove_all(dir);
    std::remove(mod.c_str());
}

// Each input is read once: a FIFO, standard input and a shell's <(...) play
// as the file itself does.
TEST(ModrenderInputs, AreReadOnceFromAPipeOrStandardInput) {
    std::string mod = threeVoices(40, "once.mod"), dir = temp("once");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(modrender(mod + " -q --seconds 1 -o " + dir + "/file.wav").status, 0);
    std::vector<uint8_t> expected = readFile(dir + "/file.wav");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::string commands[] = {
        "sh -c 'cat " + mod + " >" + dir + "/fifo & exec " + K2_MODRENDER + " " + dir + "/fifo -q --seconds 1 -o " + dir +
            "/out.wav'",
        std::string(K2_MODRENDER) + " - -q --seconds 1 -o " + dir + "/out.wav <" + mod,
        std::string(K2_MODRENDER) + " /dev/stdin -q --seconds 1 -o " + dir + "/out.wav <" + mod,
        "bash -c '" + std::string(K2_MODRENDER) + " <(cat " + mod + ") -q --seconds 1 -o " + dir + "/out.wav'",
    };
    for (const std::string& c : commands) {
        std::filesystem::remove(dir + "/out.wav");
        EXPECT_EQ(std::system(("timeout 20 " + c).c_str()), 0) << c;
        EXPECT_EQ(readFile(dir + "/out.wav"), expected) << c;
    }
    std::filesystem::remove_all(dir);
    std::remove(mod.c_str());
}

// With heavy clipping the gain that fits is still the one that fits: the
// sound measured whole, not what is left of it after the cut.
TEST(ModrenderOutputs, NamesTheGainThatFitsWhenTheSoundIsCutHard) {
    std::string mod = threeVoices(40, "hard.mod"), wav = temp("hard.wav");
    auto fitsOf = [](const std::string& err) {
        size_t g = err.find("--gain ", err.find("past the range"));
        return g == std::string::npos ? 99.0 : std::stod(err.substr(g + 7));
    };
    for (const char* gain : {"12", "30"}) {
        Ran r = modrender(mod + " --seconds 1 -g " + std::string(gain) + " -o " + wav);
        ASSERT_EQ(r.status, 0) << r.err;
        double fits = fitsOf(r.err);
        ASSERT_NE(fits, 99.0) << r.err;
        // At that gain nothing is cut, and a tenth of a decibel more would.
        Ran at = modrender(mod + " --seconds 1 -g " + std::to_string(fits) + " -o " + wav);
        EXPECT_EQ(at.err.find("past the range"), std::string::npos) << gain << " dB: " << r.err << at.err;
        Ran above = modrender(mod + " --seconds 1 -g " + std::to_string(fits + 0.2) + " -o " + wav);
        EXPECT_NE(above.err.find("past the range"), std::string::npos) << gain << " dB: " << r.err << above.err;
    }
    for (const std::string& p : {mod, wav}) std::remove(p.c_str());
}

}  // namespace
