#include "front-ends/window/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "front-ends/window/screen_painter.h"
#include "host/media/signals.h"

extern char** environ;

namespace windowed {

namespace {

// The video runs at the VGA's own 70.086 Hz (25.175 MHz over 800 x 449 dots)
// so that every frame the PC showed has its own picture.
constexpr uint64_t kRateNum = 25175000;
constexpr uint64_t kRateDen = 800 * 449;

uint64_t slotAt(machine::Tick t) {
    // The first picture period that starts at or after t.
    unsigned __int128 n = (unsigned __int128)t * kRateNum;
    unsigned __int128 d = (unsigned __int128)kRateDen * machine::kPitHz;
    return uint64_t((n + d - 1) / d);
}

std::string lowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int moveHigh(int fd) {
    // Out of the way of 3 and 4, where ffmpeg's end of the pipes goes.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

}  // namespace

std::string Recorder::containerFor(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "mkv") return "matroska";
    if (ext == "mp4" || ext == "m4v") return "mp4";
    if (ext == "mov") return "mov";
    if (ext == "webm") return "webm";
    return {};
}

std::string Recorder::findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

Recorder::~Recorder() {
    if (child_ > 0) abandon();
    if (messages_ >= 0) ::close(messages_);
    painter_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

bool Recorder::start(const std::string& path, std::string& error, machine::Tick origin) {
    path_ = path;
    origin_ = origin;
    std::string container = containerFor(path);
    if (container.empty()) {
        error = "--record cannot tell the kind of video from the name " + path +
                ": end it in .mkv, .mp4, .mov or .webm";
        return false;
    }
    std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        error = "--record needs the ffmpeg program, and there is none on PATH (on Debian: apt-get install ffmpeg)";
        return false;
    }
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, kVideoSize.w, kVideoSize.h, 32, SDL_PIXELFORMAT_RGB888);
    renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (!renderer_) {
        error = std::string("cannot set up the video's pictures: ") + SDL_GetError();
        return false;
    }
    painter_ = std::make_unique<ScreenPainter>(renderer_);

    int video[2], audio[2];
    if (::pipe(video) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    if (::pipe(audio) != 0) {
        ::close(video[0]);
        ::close(video[1]);
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    for (int* fd : {&video[0], &video[1], &audio[0], &audio[1]}) *fd = moveHigh(*fd);

    // Whether the place can take the file is known before the run begins.
    if (!out_.open(path, error)) return false;
    // A regular file is written by ffmpeg under the temporary name, which it
    // may seek in; anything else takes the stream through our descriptor.
    const bool seekable = out_.seekable();
    char size[32], rate[48];
    std::snprintf(size, sizeof size, "%dx%d", kVideoSize.w, kVideoSize.h);
    std::snprintf(rate, sizeof rate, "%llu/%llu", (unsigned long long)kRateNum, (unsigned long long)kRateDen);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", rate,
                                     "-thread_queue_size", "512", "-i", "pipe:3",
                                     "-f", "s16le", "-ar", std::to_string(kAudioRate), "-ac", "2",
                                     "-thread_queue_size", "512", "-i", "pipe:4",
                                     "-map", "0:v", "-map", "1:a"};
    if (container == "webm") {
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-crf", "30",
                                 "-b:v", "0", "-c:a", "libopus"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"});
        if (container == "matroska") args.insert(args.end(), {"-c:a", "flac"});
        else
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags",
                                     seekable ? "+faststart" : "+frag_keyframe+empty_moov"});
    }
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-f", container, seekable ? out_.writingTo() : "pipe:5"});

    // The output's descriptor out of the way of 3, 4 and 5 as well, until
    // the child has it as 5.
    int outFd = seekable ? -1 : fcntl(out_.fd(), F_DUPFD_CLOEXEC, 10);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 5);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // What ffmpeg says goes to a file of its own, said here when the
    // recording ends: at -loglevel error it says something only when
    // something failed, and it does not always exit with a failure then (a
    // full disk at the Matroska trailer exits 0).
    messages_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (messages_ >= 0) messages_ = moveHigh(messages_);
    if (messages_ >= 0) posix_spawn_file_actions_adddup2(&actions, messages_, 2);
    posix_spawn_file_actions_adddup2(&actions, video[0], 3);
    posix_spawn_file_actions_adddup2(&actions, audio[0], 4);
    // A group of its own: Ctrl+C is for this program, which finishes the video.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (outFd >= 0) ::close(outFd);
    ::close(video[0]);
    ::close(audio[0]);
    if (rc != 0) {
        ::close(video[1]);
        ::close(audio[1]);
        out_.discard();
        error = "cannot start " + ffmpeg + ": " + std::strerror(rc);
        return false;
    }
    // A dead ffmpeg must show up as a failed write, not end this program
    // (where the program handles SIGPIPE itself, that is already so).
    struct sigaction pipe {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    child_ = pid;
    host::endChildOnSignal(pid);
    lastProgress_ = std::chrono::steady_clock::now();
    video_.fd = video[1];
    audio_.fd = audio[1];
    for (Outlet* o : {&video_, &audio_}) {
        fcntl(o->fd, F_SETFL, fcntl(o->fd, F_GETFL) | O_NONBLOCK);
        fcntl(o->fd, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default is fine too
    }
    picture_.assign(size_t(kVideoSize.w) * kVideoSize.h * 3, 0);
    heldPainted_ = true;  // black until the first frame
    return true;
}

bool Recorder::writeSome(Outlet& o) {
    while (o.waiting() > 0) {
        ssize_t w = ::write(o.fd, o.queue.data() + o.sent, o.waiting());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (w <= 0) {
            if (error_.empty()) error_ = "ffmpeg stopped taking the recording (see its messages above)";
            return false;
        }
        o.sent += size_t(w);
        lastProgress_ = std::chrono::steady_clock::now();
    }
    if (o.sent == o.queue.size() || o.sent > (4u << 20)) {
        o.queue.erase(o.queue.begin(), o.queue.begin() + std::ptrdiff_t(o.sent));
        o.sent = 0;
    }
    return true;
}

void Recorder::send(Outlet& o, const void* data, size_t bytes) {
    if (o.fd < 0 || !error_.empty()) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    o.queue.insert(o.queue.end(), p, p + bytes);
    pump(false);
}

void Recorder::pump(bool drain) {
    for (;;) {
        if (!error_.empty()) return;
        if (!writeSome(video_) || !writeSome(audio_)) return;
        if (drain) {
            // A pipe that is done is closed at once: its end of file lets
            // ffmpeg go on with the other.
            for (Outlet* o : {&video_, &audio_}) {
                if (o->fd >= 0 && o->waiting() == 0) {
                    ::close(o->fd);
                    o->fd = -1;
                }
            }
        }
        size_t queued = video_.waiting() + audio_.waiting();
        if (drain ? queued == 0 : queued <= kQueueLimit) return;
        // Waiting is safe only while both pipes have something for ffmpeg:
        // whichever one it reads next moves. With one of them empty, the
        // data it may be waiting for is still to come from the run.
        if (!drain && (video_.waiting() == 0 || audio_.waiting() == 0)) return;
        // A signal during the run ends it at the next retrace, which the
        // wait must not hold up; the finish drains what is left.
        if (!drain && host::caughtSignal()) return;
        if (std::chrono::steady_clock::now() - lastProgress_ > kStall) {
            error_ = "ffmpeg took nothing of the recording for " + std::to_string(kStall.count()) +
                     " s: it is stuck, and the recording is given up";
            // Said at once: the run goes on without the recording, for as
            // long as it goes.
            std::fprintf(stderr, "kestel2: %s\n", error_.c_str());
            saidAlready_ = true;
            return;
        }
        pollfd fds[2];
        int n = 0;
        for (Outlet* o : {&video_, &audio_})
            if (o->waiting() > 0) fds[n++] = pollfd{o->fd, POLLOUT, 0};
        if (::poll(fds, nfds_t(n), kLookMs) < 0 && errno != EINTR) {
            error_ = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents & (POLLERR | POLLHUP)) {
                error_ = "ffmpeg stopped taking the recording (see its messages above)";
                return;
            }
        }
    }
}

void Recorder::writeSlotsUpTo(uint64_t slot) {
    if (slotsWritten_ >= slot || !error_.empty()) return;
    if (!heldPainted_) {
        std::string why;
        host::Size size;
        const host::OverlayContent* overlay = heldOverlay_.mode == host::OverlayMode::Off ? nullptr : &heldOverlay_;
        if (!painter_->paint(held_, why, nullptr, overlay) || !painter_->readPixels(picture_, size, why)) error_ = why;
        heldPainted_ = true;
    }
    while (slotsWritten_ < slot && error_.empty()) {
        send(video_, picture_.data(), picture_.size());
        ++slotsWritten_;
    }
}

void Recorder::frame(const machine::Frame& f, const host::OverlayContent& overlay) {
    if (child_ <= 0) return;
    // The picture before this one stays on until this one's retrace; a second
    // frame within one picture period replaces the first.
    writeSlotsUpTo(slotAt(f.time - std::min(f.time, origin_)));
    held_ = f;
    heldOverlay_ = overlay;
    heldPainted_ = false;
}

void Recorder::audio(const int16_t* lr, size_t frames) {
    if (child_ <= 0 || frames == 0) return;
    send(audio_, lr, frames * 4);
}

bool Recorder::closePipes() {
    for (Outlet* o : {&video_, &audio_}) {
        if (o->fd >= 0) ::close(o->fd);
        o->fd = -1;
        o->queue.clear();
        o->sent = 0;
    }
    pid_t pid = child_;
    child_ = -1;
    // With its inputs at their end ffmpeg finishes the file in a moment; one
    // that does not is stopped, and then made to.
    int status = 0;
    auto waited = [&](std::chrono::milliseconds bound) {
        auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    bool exited = waited(kFinishing);
    if (!exited) {
        if (error_.empty())
            error_ = "ffmpeg did not finish the recording within " + std::to_string(kFinishing.count() / 1000) +
                     " s of its end: it is stuck, and the recording is given up";
        // Its group: ffmpeg and whatever it started.
        ::kill(-pid, SIGTERM);
        if (!waited(std::chrono::milliseconds(2000))) {
            ::kill(-pid, SIGKILL);
            waited(std::chrono::milliseconds(5000));
        }
    }
    host::forgetChild(pid);
    return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg's messages, on standard error where they would have gone; whether
// there were any.
bool Recorder::sayMessages() {
    if (messages_ < 0) return false;
    bool any = false;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(messages_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        any = true;
        if (std::fwrite(buffer, 1, size_t(n), stderr) != size_t(n)) break;
        at += n;
    }
    ::close(messages_);
    messages_ = -1;
    return any;
}

bool Recorder::finish(machine::Tick end, std::string& error) {
    if (child_ <= 0) {
        error = error_.empty() ? "the recording was not started" : error_;
        return false;
    }
    writeSlotsUpTo(slotAt(end - std::min(end, origin_)));
    pump(true);
    // A recording already given up (ffmpeg stuck) is not waited for.
    if (failed()) ::kill(-child_, SIGTERM);
    bool exited = closePipes();
    bool said = sayMessages();
    if (error_.empty() && (!exited || said)) error_ = "ffmpeg could not make " + path_ + " (see its messages above)";
    if (error_.empty()) {
        std::string why;
        if (!out_.commit(why)) error_ = why;
    }
    if (!error_.empty()) {
        out_.discard();
        error = saidAlready_ ? "" : error_;
        return false;
    }
    return true;
}

void Recorder::abandon() {
    if (child_ <= 0) return;
    ::kill(-child_, SIGTERM);
    closePipes();
    // Stopped on purpose: what it says of that is no news.
    if (messages_ >= 0) ::close(messages_);
    messages_ = -1;
    out_.discard();
}

}  // namespace windowed
