#include "host/media/signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <iterator>

#include "host/media/files.h"

namespace host {

namespace {

std::atomic<int> gFirst{0};
std::atomic<unsigned> gCount{0};
std::atomic<bool> gPipe{false};
std::atomic<int> gAction{int(OnSignal::Finish)};
constexpr int kChildren = 8;
std::atomic<pid_t> gChildren[kChildren];
static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler reads the children");

// Ends the process as the signal would have: its temporaries gone first.
void endBy(int signal) {
    removeTemporaryFiles();
    for (auto& child : gChildren)
        if (pid_t pid = child.load(); pid > 0) ::kill(-pid, SIGTERM);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    // Blocked while this handler runs: it ends the process as the handler returns.
    ::raise(signal);
}

// The same signal again this soon is the same request: `timeout` and a
// signal to a process group reach the process twice over, a moment apart.
constexpr long long kSameRequestNs = 1000000000;
std::atomic<long long> gFirstAt{0};

long long nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

extern "C" void onEndingSignal(int signal) {
    if (gAction.load() == int(OnSignal::Abandon)) return endBy(signal);
    if (signal == SIGPIPE) {
        gPipe.store(true);
        return;
    }
    long long now = nowNs();
    int none = 0;
    if (gFirst.compare_exchange_strong(none, signal)) {
        gFirstAt.store(now);
        gCount.fetch_add(1);
        return;
    }
    // (Not stored yet: the first is being noted on another thread this instant.)
    long long first = gFirstAt.load();
    if (signal == gFirst.load() && (first == 0 || now - first < kSameRequestNs)) return;
    endBy(signal);
}

bool brokenPipe(int fd) {
    pollfd p{fd, 0, 0};
    // A pipe whose reader is gone reports an error to its writer.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

}  // namespace

SignalScope::SignalScope(OnSignal action) {
    gAction.store(int(action));
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &sa, &old_[i]);
    // A file past the size limit (ulimit -f) fails its write with EFBIG, which
    // the writer says and drops the file for, rather than the process ending
    // by SIGXFSZ with the file half-written under its temporary name.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &oldFileSize_);
}

SignalScope::~SignalScope() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &old_[i], nullptr);
    sigaction(SIGXFSZ, &oldFileSize_, nullptr);
}

int caughtSignal() { return gFirst.load(); }

unsigned signalsCaught() { return gCount.load(); }

bool outputPipeClosed() { return gPipe.load() && (brokenPipe(STDOUT_FILENO) || brokenPipe(STDERR_FILENO)); }

void endChildOnSignal(pid_t child) {
    for (auto& slot : gChildren) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, child)) return;
    }
}

void forgetChild(pid_t child) {
    for (auto& slot : gChildren) {
        pid_t was = child;
        if (slot.compare_exchange_strong(was, 0)) return;
    }
}

void forgetSignals() {
    gFirst.store(0);
    gFirstAt.store(0);
    gCount.store(0);
    gPipe.store(false);
}

}  // namespace host
