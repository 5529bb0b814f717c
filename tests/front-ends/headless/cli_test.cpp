// The kestel2 program as a person runs it: without a display, without ffmpeg,
// stopped by a signal, with a bad option.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/command.h"

namespace {

namespace fs = std::filesystem;

using RunResult = k2test::CommandResult;
using k2test::slurp;

fs::path freshDir(const std::string& name) { return k2test::freshDir("cli", name); }
RunResult run(const fs::path& dir, const std::string& command) { return k2test::runCommand(dir, command); }

int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

TEST(Cli, WithoutADisplayItSaysSoAndRecordsAnAutoplayRun) {
    fs::path dir = freshDir("no-display");
    // As on a server: no desktop and no choice of SDL driver. Where the
    // machine has a console display of its own, X11 is asked for by name, so
    // that the test never takes over the console.
    std::string env = fs::exists("/dev/dri") ? "SDL_VIDEODRIVER=x11" : "-u SDL_VIDEODRIVER";
    RunResult r = run(dir, "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " KESTEL2 --seconds 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("kestel2: no display (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("running headless with --autoplay"), std::string::npos) << r.err;
    fs::path made = dir / "kestel2-recording.mkv";
    ASSERT_TRUE(fs::exists(made)) << r.err;
    EXPECT_NE(r.err.find("the recording is in " + fs::canonical(made).string()), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 3) << "the recording, stdout.txt and stderr.txt alone";

    // A video with its sound, two seconds long.
    RunResult probe = run(dir,
                    "ffprobe -v error -show_entries stream=codec_type,width,height,sample_rate:format=duration "
                    "-of default=nw=1 kestel2-recording.mkv");
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_type=video\nwidth=960\nheight=720"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_type=audio\nsample_rate=48000"), std::string::npos) << probe.out;
    size_t d = probe.out.find("duration=");
    ASSERT_NE(d, std::string::npos) << probe.out;
    EXPECT_NEAR(std::stod(probe.out.substr(d + 9)), 2.0, 0.05) << probe.out;
}

TEST(Cli, RecordingWithoutFfmpegNamesTheMissingProgram) {
    fs::path dir = freshDir("no-ffmpeg");
    RunResult r = run(dir, "PATH=/nonexistent KESTEL2 --headless --seconds 1 --record out.mkv");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs the ffmpeg program"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.mkv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "nothing but stdout.txt and stderr.txt";
}

TEST(Cli, AStoppedRunLeavesCompleteCaptureFiles) {
    fs::path dir = freshDir("signal");
    // A run far longer than the test, stopped from outside while it writes.
    RunResult r = run(dir,
                "KESTEL2 --headless --seconds 100000 --wav run.wav & pid=$!; sleep 0.7; kill -TERM $pid; wait $pid");
    EXPECT_EQ(r.status, 128 + 15) << r.err;
    EXPECT_NE(r.err.find("stopped by signal 15"), std::string::npos) << r.err;
    std::string wav = slurp(dir / "run.wav");
    ASSERT_GT(wav.size(), 44u + 48000 * 4) << "at least a second of sound";
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
}

namespace {

// Shell lines that wait, with a bound, until the run's WAV under its
// temporary name holds more than BYTES: the run is past its start-up and writing.
std::string untilWritten(const std::string& wav, size_t bytes) {
    return "n=0; until [ \"$(stat -c %s " + wav + ".part-* 2>/dev/null | head -1)\" -gt " + std::to_string(bytes) +
           " ] 2>/dev/null; do n=$((n+1)); [ $n -gt 3000 ] && break; sleep 0.02; done; ";
}

bool completeWav(const std::string& wav) {
    return wav.size() >= 44 && wav.compare(0, 4, "RIFF") == 0 && le32(wav, 40) == wav.size() - 44 &&
           le32(wav, 4) == wav.size() - 8;
}

}  // namespace

double videoSeconds(const fs::path& dir, const std::string& file) {
    RunResult probe = run(dir, "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + file);
    return probe.status == 0 ? std::atof(probe.out.c_str()) : -1;
}

TEST(Cli, CtrlCDuringARecordingKeepsAPlayableVideoOfWhatWasRecorded) {
    fs::path dir = freshDir("record-interrupted");
    // As a terminal does it: SIGINT to the whole process group of the command.
    // (bash's job control gives the command a group of its own.)
    // The signal comes once the run has recorded a second and a half: its
    // sound beside the video, written as the run goes, shows how far it is
    // (the pace is ffmpeg's, slower than the clock's on a busy machine).
    RunResult r = run(dir, "timeout -s KILL 100 bash -c 'set -m; KESTEL2 --headless --seconds 100000 --record out.mkv "
                           "--wav out.wav & pid=$!; " + untilWritten("out.wav", 44 + 48000 * 4 * 3 / 2) +
                           "kill -INT -- -$pid; wait $pid'");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("stopped by signal 2; the capture files are complete"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ffmpeg"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(dir / "out.mkv")) << r.err;
    double sound = double(slurp(dir / "out.wav").size() - 44) / (48000 * 4);
    EXPECT_GE(sound, 1.5);
    // Every frame of the run until the signal is in the video.
    EXPECT_NEAR(videoSeconds(dir, "out.mkv"), sound, 0.05);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 4) << "no temporary file left";
}

TEST(Cli, CaptureFilesGoWhereTheirNamesLead) {
    fs::path dir = freshDir("capture-places");
    fs::create_directories(dir / "videos");
    fs::create_symlink("videos/run.mkv", dir / "latest.mkv");
    RunResult r = run(dir, "KESTEL2 --headless --seconds 2 --record latest.mkv --wav /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "latest.mkv"));
    EXPECT_NEAR(videoSeconds(dir, "videos/run.mkv"), 2.0, 0.05);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A FIFO takes the video as a stream, read as it comes.
    RunResult f = run(dir, "mkfifo pipe.mkv && { cat pipe.mkv > copy.mkv & KESTEL2 --headless --seconds 2 --record pipe.mkv; "
                           "s=$?; wait; exit $s; }");
    ASSERT_EQ(f.status, 0) << f.err;
    // A stream says no duration in its header: its pictures are counted, 70 a second.
    RunResult frames = run(dir, "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                                "-of default=nw=1:nk=1 copy.mkv");
    EXPECT_NEAR(std::atof(frames.out.c_str()), 140.0, 2.0) << frames.err;
    // The program's own file is never a capture: it carries the music.
    RunResult own = run(dir, "cp KESTEL2 k2 && ./k2 --headless --seconds 1 --wav k2");
    EXPECT_EQ(own.status, 2);
    EXPECT_NE(own.err.find("k2 is this program's own file"), std::string::npos) << own.err;
    RunResult still = run(dir, "./k2 --headless --seconds 1");
    EXPECT_EQ(still.status, 0) << "the program is intact: " << still.err;
}

TEST(Cli, AsManyFramesAsAskedFor) {
    fs::path dir = freshDir("frame-counts");
    struct Case {
        const char* args;
        size_t frames;
    };
    // --seconds S: every frame the PC began to draw in those S seconds, the
    // last one finished: three seconds are 210 of them, at 70.086 a second.
    for (const Case& c : {Case{"--frames 10", 10}, Case{"--frames 800", 800}, Case{"--seconds 3", 210}}) {
        fs::remove_all(dir / "png");
        RunResult r = run(dir, std::string("KESTEL2 --headless --png png --wav run.wav ") + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir / "png"), {})), c.frames) << c.args;
        if (std::string(c.args) == "--seconds 3") {
            // And exactly three seconds of sound, however far the last picture ran.
            std::string wav = slurp(dir / "run.wav");
            EXPECT_NEAR(double(wav.size() - 44) / 4, 3 * 48000.0, 1.0);
        }
    }
}

TEST(Cli, BadUseGetsOneLineAndStatusTwo) {
    fs::path dir = freshDir("bad");
    struct Case {
        const char* args;
        const char* says;
    };
    const Case kCases[] = {
        {"--scale 0", "--scale needs"},
        {"--headless", "needs --seconds S, --frames N or --autoplay"},
        {"--headless --seconds 1 --record out.avi", "end it in .mkv, .mp4, .mov or .webm"},
        {"--headless --seconds 1 --wav /nonexistent-folder/a.wav", "cannot write /nonexistent-folder/a.wav"},
        // Checked before the PC starts, not after the whole run.
        {"--headless --seconds 1000 --record /nonexistent-folder/a.mkv",
         "cannot write /nonexistent-folder/a.mkv: No such file or directory"},
        {"--headless --seconds 1 --wav -", "standard output carries the PC's console"},
        {"--headless --seconds 1 --frames 5 --wav a.wav --record a.wav", "name the same file"},
        {"--headless --keys 3:tab --seconds 1", "unknown key 'tab'"},
        {"--headless --seconds 1 --module - --keys @-", "--module - and --keys @- would both read standard input"},
    };
    for (const Case& c : kCases) {
        RunResult r = run(dir, std::string("KESTEL2 ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // A mistake in the command line also points to --help, as every tool's does.
        const std::string pointer = "Try 'kestel2 --help'.\n";
        bool pointed = r.err.size() > pointer.size() && r.err.compare(r.err.size() - pointer.size(), pointer.size(), pointer) == 0;
        EXPECT_EQ(lines(r.err) - (pointed ? 1 : 0), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args << ": the PC did not start";
    }
}

TEST(Cli, TextScreensNeedNoInstalledConsoleFont) {
    // The glyphs were built in: with the font package's folder hidden the
    // start-up's text screen is the same, pixel for pixel.
    const std::string fonts = "/usr/share/consolefonts";
    fs::path dir = freshDir("no-font");
    RunResult probe = run(dir, "unshare --mount --propagation private sh -c 'mount -t tmpfs none " + fonts +
                                   " && test -z \"$(ls " + fonts + ")\"'");
    if (probe.status != 0) GTEST_SKIP() << "cannot hide " << fonts << " here (needs root and unshare): " << probe.err;
    const std::string args = " --headless --frames 120 --png-every 119 --png ";
    RunResult normal = run(dir, "KESTEL2" + args + "with");
    ASSERT_EQ(normal.status, 0) << normal.err;
    RunResult hidden = run(dir, "unshare --mount --propagation private sh -c 'mount -t tmpfs none " + fonts +
                                    " && KESTEL2" + args + "without'");
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.err, "");
    EXPECT_EQ(hidden.out, normal.out);
    std::string with = slurp(dir / "with" / "frame-000119.png"), without = slurp(dir / "without" / "frame-000119.png");
    ASSERT_FALSE(with.empty());
    EXPECT_EQ(without, with);
    // And the screen shows text: the banner and the first status line.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, with.data(), with.size()));
    image.format = PNG_FORMAT_GRAY;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 720u);
    size_t lit = size_t(std::count_if(pixels.begin(), pixels.end(), [](char p) { return uint8_t(p) > 100; }));
    EXPECT_GT(lit, 2000u);
}

namespace {

// A file's names in a folder, sorted; "" for none.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool anyTemporary(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find(".part") != std::string::npos || n.rfind(".kestel2-", 0) == 0;
    });
}

std::string lastLine(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Runs kestel2 with ARGS in `dir`, where full/ is a file system of its own
// (`mountOptions` for tmpfs: a size, or ro) in a mount namespace of the
// command's own; after the run, what full/ holds is copied to seen/. `setup`
// runs in dir before kestel2, with full/ mounted. Status 99: no such file
// system can be made here (it takes root and unshare).
RunResult runOnItsOwnDisk(const fs::path& dir, const std::string& mountOptions, const std::string& setup,
                          const std::string& args) {
    fs::create_directories(dir / "full");
    fs::create_directories(dir / "seen");
    std::ofstream(dir / "run.sh") << "mount -t tmpfs -o " << mountOptions << " none full || exit 99\n"
                                  << setup << "\n"
                                  << K2_BINARY_DIR << "/kestel2 " << args << "\n"
                                  << "s=$?\ncp -a full/. seen/\nexit $s\n";
    return run(dir, "unshare --mount --propagation private sh run.sh");
}

}  // namespace

TEST(Cli, AFullOrReadOnlyDiskLeavesNoFileThatLooksGoodAndSaysSoOnce) {
    struct Case {
        const char* name;
        const char* mount;
        const char* setup;
        const char* args;
        int status;
        const char* says;  // the last line of standard error
        std::vector<std::string> after;  // what full/ holds afterwards ("*" for any complete frames)
    };
    const Case kCases[] = {
        {"wav", "size=128k", "", "--headless --seconds 10 --wav full/a.wav", 1,
         "kestel2: cannot write full/a.wav: No space left on device", {}},
        // A file of the name stays as it was.
        {"wav-kept", "size=128k", "printf old > full/a.wav", "--headless --seconds 10 --wav full/a.wav", 1,
         "kestel2: cannot write full/a.wav: No space left on device", {"a.wav"}},
        // ffmpeg can fail at the Matroska trailer alone and still exit 0.
        {"mkv-trailer", "size=128k", "", "--headless --seconds 3 --record full/x.mkv", 1,
         "kestel2: ffmpeg could not make full/x.mkv (see its messages above)", {}},
        // Full early, ffmpeg may stop reading before the run ends: either way
        // a line of kestel2's says the video failed.
        {"mkv", "size=64k", "", "--headless --seconds 3 --record full/x.mkv", 1, "kestel2: ffmpeg ", {}},
        {"png", "size=128k", "", "--headless --seconds 10 --png full/p", 1,
         "kestel2: cannot write full/p/frame-", {"p"}},
        {"keys", "size=128k", "cat /dev/zero > full/fill 2>/dev/null", "--headless --seconds 1 --save-keys full/k.txt", 1,
         "kestel2: cannot write the keys to full/k.txt: No space left on device", {"fill"}},
        // A place that cannot take the files is said before the run, with status 2 for every kind.
        {"png-read-only", "ro", "", "--headless --seconds 1 --png full", 2,
         "kestel2: cannot write the PNG frames into full: Read-only file system", {}},
        {"wav-read-only", "ro", "", "--headless --seconds 1 --wav full/a.wav", 2,
         "kestel2: cannot write full/a.wav: Read-only file system", {}},
        {"mkv-read-only", "ro", "", "--headless --seconds 1 --record full/a.mkv", 2,
         "kestel2: cannot write full/a.mkv: Read-only file system", {}},
    };
    for (const Case& c : kCases) {
        fs::path dir = freshDir(std::string("disk-") + c.name);
        RunResult r = runOnItsOwnDisk(dir, c.mount, c.setup, c.args);
        if (r.status == 99) GTEST_SKIP() << "cannot mount a file system of its own here (needs root and unshare)";
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(lastLine(r.err).find(c.says), std::string::npos) << c.name << ": " << r.err;
        bool ffmpeg = std::string(c.args).find("--record") != std::string::npos && c.status == 1;
        if (!ffmpeg) {
            EXPECT_EQ(lines(r.err), 1) << c.name << ": said once, in one line: " << r.err;
        }
        std::vector<std::string> after = namesIn(dir / "seen");
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_FALSE(anyTemporary(after)) << c.name;
        if (std::string(c.name) == "wav-kept") {
            EXPECT_EQ(slurp(dir / "seen" / "a.wav"), "old");
        }
        if (std::string(c.name) == "png") {
            // The frames there are whole ones, the first of the run on.
            std::vector<std::string> frames = namesIn(dir / "seen" / "p");
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames.front(), "frame-000001.png");
            EXPECT_FALSE(anyTemporary(frames));
            std::string last = slurp(dir / "seen" / "p" / frames.back());
            ASSERT_GT(last.size(), 12u);
            EXPECT_EQ(last.substr(last.size() - 8, 4), "IEND") << frames.back() << " is cut off";
        }
    }
}

TEST(Cli, PngFramesGoIntoAFolderOfTheirOwnRunAlone) {
    fs::path dir = freshDir("png-again");
    RunResult first = run(dir, "KESTEL2 --headless --seconds 3 --png p");
    ASSERT_EQ(first.status, 0) << first.err;
    std::ofstream(dir / "p" / "notes.txt") << "mine";
    RunResult again = run(dir, "KESTEL2 --headless --seconds 1 --png p");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "kestel2: removed 210 frames of an earlier run from p\n");
    std::vector<std::string> names = namesIn(dir / "p");
    EXPECT_EQ(names.size(), 71u + 1) << "this run's 71 frames, and the file that is not a frame";
    EXPECT_EQ(names.back(), "notes.txt");
    EXPECT_EQ(slurp(dir / "p" / "notes.txt"), "mine");
}


TEST(Cli, EverySignalItHandlesEndsWithCompleteFilesAndNoTemporary) {
    struct Case {
        const char* name;
        const char* command;  // kestel2 is $K; stops it mid-write
        int status;
        const char* says;
    };
    const std::string k = "KESTEL2 --headless --seconds 100000 --wav run.wav --save-keys keys.txt";
    const Case kCases[] = {
        {"hup", "kill -HUP $pid", 129, "kestel2: stopped by signal 1; the capture files are complete"},
        {"int", "kill -INT $pid", 130, "kestel2: stopped by signal 2; the capture files are complete"},
        {"term", "kill -TERM $pid", 143, "kestel2: stopped by signal 15; the capture files are complete"},
    };
    for (const Case& c : kCases) {
        fs::path dir = freshDir(std::string("signal-") + c.name);
        RunResult r = run(dir, "timeout -s KILL 100 bash -c '" + k + " & pid=$!; " + untilWritten("run.wav", 200000) +
                                   c.command + "; wait $pid'");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, std::string(c.says) + "\n") << c.name;
        std::string wav = slurp(dir / "run.wav");
        EXPECT_GT(wav.size(), 200000u) << c.name;
        EXPECT_TRUE(completeWav(wav)) << c.name << ": the header covers every sample";
        EXPECT_NE(slurp(dir / "keys.txt").find("# kestel2 keys: every key the PC got"), std::string::npos) << c.name;
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"keys.txt", "run.wav", "stderr.txt", "stdout.txt"})) << c.name;
        fs::remove(dir / "run.wav");
    }
    // Standard output closed by its reader (kestel2 ... | head -1): SIGPIPE at
    // the console's next line, the reader gone before the program starts.
    fs::path dir = freshDir("signal-pipe");
    RunResult r = run(dir, "mkfifo ready && { timeout -s KILL 100 sh -c 'read x < ready; exec "
                           "KESTEL2 --headless --seconds 100000 --wav run.wav --save-keys keys.txt'; echo $? > status; } "
                           "| { exec 0<&-; echo > ready; }; exit $(cat status)");
    EXPECT_EQ(r.status, 141) << r.err;
    EXPECT_EQ(r.err, "kestel2: stopped: standard output was closed (signal 13); the capture files are complete\n");
    EXPECT_TRUE(completeWav(slurp(dir / "run.wav")));
    EXPECT_TRUE(fs::exists(dir / "keys.txt"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"keys.txt", "ready", "run.wav", "status", "stderr.txt", "stdout.txt"}));
}

namespace {

// An ffmpeg that takes nothing and never ends, as one stuck does.
fs::path stuckFfmpeg(const fs::path& dir) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\necho $$ > ffmpeg.pid\nexec sleep 600\n";
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    return dir / "bin";
}

bool stillRunning(const fs::path& pidFile) {
    std::string pid = slurp(pidFile);
    return !pid.empty() && ::kill(std::atoi(pid.c_str()), 0) == 0;
}

}  // namespace

TEST(Cli, AStuckFfmpegIsGivenUpWithinABoundAndTheRecordingSaidToHaveFailed) {
    fs::path dir = freshDir("ffmpeg-stuck");
    fs::path bin = stuckFfmpeg(dir);
    RunResult r = run(dir, "PATH='" + bin.string() + "':$PATH timeout -s KILL 100 KESTEL2 --headless --seconds 2 --record out.mkv");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "kestel2: ffmpeg took nothing of the recording for 15 s: it is stuck, and the recording is given up\n");
    EXPECT_FALSE(stillRunning(dir / "ffmpeg.pid")) << "the stuck ffmpeg was ended";
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"bin", "ffmpeg.pid", "stderr.txt", "stdout.txt"}));
}

TEST(Cli, ASignalEndsARunWhoseFfmpegIsStuckAndSaysTheRecordingIsNotComplete) {
    fs::path dir = freshDir("ffmpeg-stuck-signal");
    fs::path bin = stuckFfmpeg(dir);
    // The failure is said as it happens, while the run goes on without the
    // recording; the signal then ends the run at once.
    RunResult r = run(dir, "PATH='" + bin.string() + "':$PATH timeout -s KILL 100 bash -c 'KESTEL2 --headless "
                           "--seconds 100000 --record out.mkv 2>err.txt & pid=$!; n=0; "
                           "until grep -qs \"it is stuck\" err.txt || [ $n -gt 3000 ]; "
                           "do n=$((n+1)); sleep 0.02; done; kill -TERM $pid; wait $pid; s=$?; cat err.txt >&2; exit $s'");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_EQ(r.err, "kestel2: ffmpeg took nothing of the recording for 15 s: it is stuck, and the recording is given up\n"
                     "kestel2: stopped by signal 15; not every capture file could be completed\n");
    EXPECT_FALSE(stillRunning(dir / "ffmpeg.pid"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"bin", "err.txt", "ffmpeg.pid", "stderr.txt", "stdout.txt"}));
}

TEST(Cli, AModuleOrKeyScriptIsReadOnceWithABoundAndWhatIsWrongWithItSaidBeforeTheRun) {
    struct Case {
        const char* name;
        const char* setup;  // makes m.mod from song.mod
        const char* args;
        int status;
        const char* says;  // the first line of standard error ("" for nothing)
    };
    const Case kCases[] = {
        {"empty", ": > m.mod", "--module m.mod", 0, "kestel2: warning: m.mod is empty"},
        {"one-byte", "printf x > m.mod", "--module m.mod", 0,
         "kestel2: warning: m.mod is not a MOD file: it has none of the signatures M.K., FLT4, 6CHN, 8CHN, OCTA, and "
         "is not a 15-sample module either (shorter than a 15-sample header)"},
        {"600-bytes", "head -c 600 song.mod > m.mod", "--module m.mod", 0, "kestel2: warning: m.mod is not a MOD file"},
        {"text", "echo 'some words, and no module' > m.mod", "--module m.mod", 0, "kestel2: warning: m.mod is not a MOD file"},
        {"cut", "head -c 5000 song.mod > m.mod", "--module m.mod", 0, "kestel2: warning: m.mod is cut off: it ends 120494 bytes early"},
        {"signature", "cp song.mod m.mod && printf XXXX | dd of=m.mod bs=1 seek=1080 conv=notrunc 2>/dev/null", "--module m.mod", 0,
         "kestel2: warning: m.mod is not a MOD file: its signature 'XXXX' is none of M.K., FLT4, 6CHN, 8CHN, OCTA"},
        // Two gigabytes past the module's end, never read.
        {"trailing", "cp song.mod m.mod && truncate -s +2G m.mod", "--module m.mod", 0,
         "kestel2: warning: m.mod: it holds 2147483648 bytes more than the 125494 its header describes, which the loader never reads"},
        {"dev-zero", "", "--module /dev/zero", 0, "kestel2: warning: /dev/zero is not a MOD file"},
        {"stdin", "", "--module - < song.mod", 0, ""},
        {"fifo", "mkfifo m.mod && { timeout 60 sh -c 'cat song.mod > m.mod' & }", "--module m.mod", 0, ""},
        {"keys-dev-zero", "", "--keys @/dev/zero", 2,
         "kestel2: cannot read the key script /dev/zero: /dev/zero is larger than any key script"},
        {"keys-fifo", "mkfifo k.txt && { timeout 60 sh -c 'echo 0.5:space > k.txt' & }", "--keys @k.txt", 0, ""},
    };
    const std::string song = std::string(K2_SOURCE_DIR) + "/assets/kestel2.mod";
    for (const Case& c : kCases) {
        fs::path dir = freshDir(std::string("input-") + c.name);
        fs::copy_file(song, dir / "song.mod");
        // Under a memory bound far below the inputs' sizes, and a time bound.
        RunResult r = run(dir, std::string(c.setup) + (*c.setup ? " && " : "") +
                                   k2test::memoryBound(1000000) + "timeout -s KILL 60 KESTEL2 --headless --seconds 1 --wav out.wav " + c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (*c.says) {
            EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
        }
        // A device's bytes go on past any module, and that is said too.
        EXPECT_LE(lines(r.err), std::string(c.name) == "dev-zero" ? 2 : 1) << c.name << ": " << r.err;
        if (c.status == 0) {
            // And then the run goes on as the program goes on with that module.
            EXPECT_EQ(r.out.rfind("KESTEL2", 0), 0u) << c.name << ": " << r.out;
            EXPECT_TRUE(completeWav(slurp(dir / "out.wav"))) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.name;
        }
        fs::remove(dir / "m.mod");
    }
}

TEST(Cli, TheMemorySizesTheHelpNamesAreTheShowsOwn) {
    // --help: the whole show with the card and its module needs 311 KB;
    // below that it ends at the closing scroller with the program's own
    // message (its rule, status 0), and below 164 DOS cannot load it.
    struct Case {
        int kb;
        int status;
        const char* out;  // on the console, or nothing ("")
        const char* err;
    };
    const Case kCases[] = {
        {640, 0, "", ""},
        {311, 0, "", ""},
        {310, 0, "Error allocating memoryblock", ""},
        {164, 0, "Error allocating memoryblock", ""},
        {163, 70, "", "kestel2: the emulated PC stopped: Program too big to fit in memory"},
    };
    fs::path dir = freshDir("memory");
    for (const Case& c : kCases) {
        RunResult r = run(dir, "KESTEL2 --headless --autoplay --memory " + std::to_string(c.kb));
        EXPECT_EQ(r.status, c.status) << c.kb << ": " << r.err;
        if (*c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.kb << ": " << r.out;
        } else {
            EXPECT_EQ(r.out.find("Error allocating"), std::string::npos) << c.kb << ": " << r.out;
        }
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.kb << ": " << r.err;
    }
    // The README's other PC, without the card, runs the whole show too.
    RunResult readme = run(dir, "KESTEL2 --headless --autoplay --no-gus --memory 320");
    EXPECT_EQ(readme.status, 0) << readme.err;
    EXPECT_EQ(readme.out.find("Error allocating"), std::string::npos) << readme.out;
    EXPECT_NE(slurp(fs::path(K2_SOURCE_DIR) / "README.md").find("--no-gus --memory 320"), std::string::npos);
    std::string help = run(dir, "KESTEL2 --help").out;
    EXPECT_NE(help.find("needs 311"), std::string::npos) << help;
}

TEST(Cli, NothingItWritesReplacesWhatItReads) {
    struct Case {
        const char* args;
        const char* input;  // the file that must stay as it was
        const char* says;
    };
    const Case kCases[] = {
        {"--module song.mod --wav song.mod", "song.mod", "kestel2: song.mod is the input song.mod: writing it would destroy it"},
        {"--module song.mod --wav ./song.mod", "song.mod", "kestel2: ./song.mod is the input song.mod"},
        {"--module song.mod --save-keys song.mod", "song.mod",
         "kestel2: cannot write the keys to song.mod: song.mod is the input song.mod"},
        {"--keys @keys.txt --wav keys.txt", "keys.txt", "kestel2: keys.txt is the input keys.txt"},
        {"--keys @keys.txt --record keys.txt", "keys.txt", ""},  // refused for its name; never written
    };
    fs::path dir = freshDir("inputs-kept");
    const std::string song = slurp(fs::path(K2_SOURCE_DIR) / "assets" / "kestel2.mod");
    for (const Case& c : kCases) {
        std::ofstream(dir / "song.mod", std::ios::binary) << song;
        std::ofstream(dir / "keys.txt") << "0.5:space\n";
        std::string before = slurp(dir / c.input);
        RunResult r = run(dir, std::string("KESTEL2 --headless --seconds 1 ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.args << ": " << r.err;
        EXPECT_EQ(slurp(dir / c.input), before) << c.args;
    }
    // The saved keys may take the place of the key script they hold.
    std::ofstream(dir / "keys.txt") << "0.5:space\n";
    RunResult again = run(dir, "KESTEL2 --headless --seconds 1 --keys @keys.txt --save-keys keys.txt");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(slurp(dir / "keys.txt").find("0.5:space"), std::string::npos);
}

TEST(Cli, ASecondSignalDropsTheFilesAtOnceAndAStopWithoutFilesSaysNothingOfThem) {
    fs::path dir = freshDir("signal-twice");
    // The same signal twice at once is one request: timeout sends it to the
    // program and to its process group, and so does a kill of the group.
    RunResult twice = run(dir, "timeout -s KILL 100 bash -c 'KESTEL2 --headless --seconds 100000 --wav run.wav & pid=$!; " +
                                   untilWritten("run.wav", 200000) + "kill -TERM $pid; kill -TERM $pid; wait $pid'");
    EXPECT_EQ(twice.status, 143) << twice.err;
    EXPECT_EQ(twice.err, "kestel2: stopped by signal 15; the capture files are complete\n");
    EXPECT_TRUE(completeWav(slurp(dir / "run.wav")));
    fs::remove(dir / "run.wav");
    RunResult timedOut = run(dir, "timeout -s TERM 1 KESTEL2 --headless --seconds 100000 --save-keys keys.txt");
    EXPECT_EQ(timedOut.status, 124) << timedOut.err;
    EXPECT_EQ(timedOut.err, "kestel2: stopped by signal 15; the capture files are complete\n");
    EXPECT_NE(slurp(dir / "keys.txt").find("# kestel2 keys"), std::string::npos);
    EXPECT_FALSE(anyTemporary(namesIn(dir)));

    // A second one a while later, while the files are being finished (here
    // the recording, waiting on an ffmpeg that takes nothing), drops them at
    // once, and ends ffmpeg too.
    fs::path bin = stuckFfmpeg(dir);
    RunResult dropped = run(dir, "PATH='" + bin.string() + "':$PATH timeout -s KILL 100 bash -c 'KESTEL2 --headless "
                                 "--seconds 100000 --record out.mkv & pid=$!; n=0; until [ -s ffmpeg.pid ] || [ $n -gt 3000 ]; "
                                 "do n=$((n+1)); sleep 0.02; done; sleep 0.3; kill -TERM $pid; sleep 1.5; kill -TERM $pid; "
                                 "wait $pid'");
    EXPECT_EQ(dropped.status, 143) << dropped.err;
    EXPECT_FALSE(fs::exists(dir / "out.mkv"));
    EXPECT_FALSE(anyTemporary(namesIn(dir))) << dropped.err;
    for (int n = 0; stillRunning(dir / "ffmpeg.pid") && n < 100; ++n) usleep(20000);
    EXPECT_FALSE(stillRunning(dir / "ffmpeg.pid")) << "ffmpeg ended with the program";

    RunResult none = run(dir, "timeout -s KILL 100 bash -c 'KESTEL2 --headless --seconds 100000 & pid=$!; "
                              "n=0; until grep -q found stdout.txt || [ $n -gt 3000 ]; do n=$((n+1)); sleep 0.02; done; "
                              "kill -TERM $pid; wait $pid'");
    EXPECT_EQ(none.status, 143);
    EXPECT_EQ(none.err, "kestel2: stopped by signal 15\n") << "there are no capture files to speak of";

    // Before the run: waiting for a FIFO's writer that never comes.
    RunResult waiting = run(dir, "rm -f never.mod && mkfifo never.mod && timeout -s KILL 100 bash -c 'KESTEL2 --headless "
                                 "--seconds 1 --module never.mod --wav w.wav & pid=$!; n=0; "
                                 "until grep -qs wait_for_partner /proc/$pid/wchan || [ $n -gt 3000 ]; "
                                 "do n=$((n+1)); sleep 0.02; done; kill -TERM $pid; wait $pid'");
    EXPECT_EQ(waiting.status, 143) << waiting.err;
    EXPECT_EQ(waiting.err, "kestel2: stopped by signal 15 before the run began\n");
    EXPECT_FALSE(fs::exists(dir / "w.wav"));
}

TEST(Cli, AFileSizeLimitFailsTheWriteAndLeavesNoFile) {
    // ulimit -f: a write past it fails (EFBIG) instead of SIGXFSZ ending the
    // program with its files half-written under their temporary names.
    struct Case {
        const char* name;
        int kilobytes;
        const char* args;
        const char* says;  // the last line of standard error
    };
    const Case kCases[] = {
        {"wav", 1000, "--wav a.wav", "kestel2: cannot write a.wav: File too large"},
        // ("could not make r.mkv", or "stopped taking the recording" when
        // ffmpeg gave up before the run ended.)
        {"record", 100, "--record r.mkv", "kestel2: ffmpeg "},
    };
    for (const Case& c : kCases) {
        fs::path dir = freshDir(std::string("file-size-") + c.name);
        RunResult r = run(dir, "ulimit -f " + std::to_string(c.kilobytes) + " && KESTEL2 --headless --seconds 10 " + c.args);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(lastLine(r.err).rfind(c.says, 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(lastLine(r.err).find(c.name == std::string("wav") ? "File too large" : "(see its messages above)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"stderr.txt", "stdout.txt"})) << c.name;
    }
}
