// The signals a program writing files says it handles, in a child process
// each: dropped at once (Abandon), or noted to finish the files and dropped
// on a second one (Finish). Either way no temporary file stays and an old
// file under the output's name stays as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "host/media/files.h"
#include "host/media/signals.h"

namespace {

namespace fs = std::filesystem;

fs::path freshDir(const std::string& name) {
    fs::path dir = fs::path(K2_BINARY_DIR) / "tests" / "signals-test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A child with two outputs half-written (one over an old file) and the
// signals handled as `action` says; `body` raises the signals. Its wait status.
template <typename Body>
int inChild(const fs::path& dir, host::OnSignal action, Body body) {
    std::ofstream(dir / "old.wav") << "old";
    pid_t child = fork();
    if (child == 0) {
        int rc = 0;
        {
            host::SignalScope scope(action);
            host::OutputFile a, b;
            std::string error;
            if (!a.open((dir / "old.wav").string(), error) || !b.open((dir / "new.wav").string(), error)) _exit(90);
            if (!a.write("half", 4, error) || !b.write("half", 4, error)) _exit(91);
            // Outputs the program does not finish are dropped as it ends.
            rc = body();
        }
        _exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class Abandoned : public testing::TestWithParam<int> {};

TEST_P(Abandoned, EndsByTheSignalWithNoTemporaryLeft) {
    int signal = GetParam();
    fs::path dir = freshDir(std::string("abandon-") + strsignal(signal));
    int status = inChild(dir, host::OnSignal::Abandon, [signal] {
        ::raise(signal);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names(dir), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(slurp(dir / "old.wav"), "old");
}

INSTANTIATE_TEST_SUITE_P(EveryHandledSignal, Abandoned, testing::ValuesIn(host::kEndingSignals),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class Finished : public testing::TestWithParam<int> {};

TEST_P(Finished, TheFirstIsNotedAndASecondDropsTheFiles) {
    int signal = GetParam();
    fs::path dir = freshDir(std::string("finish-") + strsignal(signal));
    // The first is only noted: the program goes on to finish its files.
    int status = inChild(dir, host::OnSignal::Finish, [signal] {
        ::raise(signal);
        return host::caughtSignal() == signal && host::signalsCaught() == 1 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(dir), std::vector<std::string>{"old.wav"}) << "dropped, not committed, at the child's end";
    // The same one again at once is the same request (timeout sends it to
    // the process and to its group): still only noted.
    status = inChild(dir, host::OnSignal::Finish, [signal] {
        ::raise(signal);
        ::raise(signal);
        return host::caughtSignal() == signal && host::signalsCaught() == 1 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A second one does not wait: another signal, or the same a second later.
    const int other = signal == SIGINT ? SIGTERM : SIGINT;
    for (bool later : {false, true}) {
        const int second = later ? signal : other;
        status = inChild(dir, host::OnSignal::Finish, [signal, second, later] {
            ::raise(signal);
            if (later) ::usleep(1100000);
            ::raise(second);
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), second);
        EXPECT_EQ(names(dir), std::vector<std::string>{"old.wav"});
        EXPECT_EQ(slurp(dir / "old.wav"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(TheEndingOnes, Finished, testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(SignalScope, APipeSignalIsNotedAndTellsWhetherStandardOutputIsGone) {
    fs::path dir = freshDir("pipe");
    // Standard output a pipe whose reader is gone: the signal ends nothing,
    // and says so.
    int status = inChild(dir, host::OnSignal::Finish, [] {
        int p[2];
        if (pipe(p) != 0) return 2;
        dup2(p[1], 1);
        ::close(p[0]);
        bool before = host::outputPipeClosed();
        if (::write(1, "x", 1) >= 0) return 3;
        return !before && host::outputPipeClosed() && host::caughtSignal() == 0 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A pipe to a child process that went away: noted, standard output fine.
    status = inChild(dir, host::OnSignal::Finish, [] {
        int p[2];
        if (pipe(p) != 0) return 2;
        ::close(p[0]);
        if (::write(p[1], "x", 1) >= 0) return 3;
        return host::outputPipeClosed() ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
