#include "host/media/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

std::string because(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a link leads, followed to the end: the name that is finally written.
// A link to a name that does not exist yet leads to that name.
bool followLinks(const std::string& path, std::string& target, std::string& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            error = because("cannot write", path, errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        std::string to(size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) {
            error = because("cannot write", path, errno);
            return false;
        }
        to.resize(size_t(n));
        target = !to.empty() && to[0] == '/' ? to : folderOf(target) + "/" + to;
    }
    error = because("cannot write", path, ELOOP);
    return false;
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The temporary file's name beside `target`: NAME.part-XXXXXX, with NAME
// shortened so that a name that fits a folder still has a temporary that does.
std::string temporaryFor(const std::string& target) {
    constexpr size_t kSuffix = sizeof ".part-XXXXXX" - 1;
    size_t slash = target.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(base);
    if (name.size() + kSuffix > NAME_MAX) name.resize(NAME_MAX - kSuffix);
    return target.substr(0, base) + name + ".part-XXXXXX";
}

// ------------------------------------------------ temporaries a signal removes

// A fixed table, so that a signal handler can walk it without allocating or
// locking: each slot is free, being filled, holding a live temporary, or
// removed by removeTemporaryFiles().
enum SlotState : int { kFree, kFilling, kLive, kRemoved };
constexpr int kSlots = 64;
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX]{};
};
// constinit: all zeros, left to the loader, instead of a start-up pass that
// touches each of its 64 pages.
constinit Slot gSlots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(kLive);
        return i;
    }
    // More outputs open at once than the table holds: this one is left to
    // its owner alone.
    return -1;
}

// Whether the slot's temporary is still there, and the slot freed either way.
bool releaseSlot(int slot) {
    if (slot < 0) return true;
    int was = gSlots[slot].state.exchange(kFree);
    return was != kRemoved;
}

bool slotRemoved(int slot) { return slot >= 0 && gSlots[slot].state.load() == kRemoved; }

}  // namespace

void removeTemporaryFiles() {
    for (Slot& s : gSlots) {
        int expected = kLive;
        if (s.state.compare_exchange_strong(expected, kRemoved)) ::unlink(s.path);
    }
}

std::string byteCount(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// ------------------------------------------------ inputs

InputFile::~InputFile() {
    if (fd_ >= 0 && ownFd_) ::close(fd_);
}

bool InputFile::open(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "an empty name is no file to read";
        return false;
    }
    if (path == "-") {
        fd_ = STDIN_FILENO;
        ownFd_ = false;
        name_ = "standard input";
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = because("cannot open", path, errno);
            return false;
        }
        ownFd_ = true;
        name_ = path;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error = because("cannot read", name_, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = name_ + " is a folder, not a file";
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        size_ = uint64_t(st.st_size) - uint64_t(at > 0 && at <= st.st_size ? at : 0);
    }
    return true;
}

bool InputFile::readMore(std::vector<uint8_t>& into, size_t bytes, std::string& error) {
    if (bytes > 0 && peeked_) {
        into.push_back(*peeked_);
        peeked_.reset();
        --bytes;
    }
    size_t at = into.size();
    // A regular file says what it holds: room for that (and the one byte
    // more whose read finds the end) at once, rather than growing, copying
    // and clearing 64 KB at a time.
    struct stat st {};
    if (bytes > 0 && !ended_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos >= 0 && st.st_size >= pos) into.reserve(at + std::min(bytes, size_t(st.st_size - pos) + 1));
    }
    // Grown as the bytes come, never to more than the input turns out to hold.
    while (bytes > 0 && !ended_) {
        size_t chunk = std::min<size_t>(bytes, 1 << 16);
        if (into.capacity() > at) chunk = std::min(chunk, into.capacity() - at);  // no reallocation
        into.resize(at + chunk);
        ssize_t n = ::read(fd_, into.data() + at, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            into.resize(at);
            error = because("cannot read", name_, errno);
            return false;
        }
        if (n == 0) ended_ = true;
        at += size_t(n);
        bytes -= size_t(n);
        into.resize(at);
    }
    return true;
}

bool InputFile::atEnd(std::string& error) {
    if (peeked_) return false;
    if (ended_) return true;
    std::vector<uint8_t> one;
    if (!readMore(one, 1, error)) return false;
    if (one.empty()) return true;
    peeked_ = one[0];
    return false;
}

bool readInput(const std::string& path, size_t limit, const std::string& what, std::vector<uint8_t>& bytes,
               std::string& error) {
    InputFile in;
    bytes.clear();
    if (!in.open(path, error)) return false;
    if (in.size() && *in.size() > limit) {
        error = in.name() + " is larger than " + what + " (" + byteCount(*in.size()) + ", at most " + byteCount(limit) + ")";
        return false;
    }
    if (!in.readMore(bytes, limit, error)) return false;
    std::string readError;
    if (!in.atEnd(readError)) {
        error = readError.empty() ? in.name() + " is larger than " + what + " (more than " + byteCount(limit) + ")"
                                  : readError;
        bytes.clear();
        return false;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    InputFile in;
    bytes.clear();
    if (!in.open(path, error)) return false;
    if (in.size()) bytes.reserve(size_t(*in.size()));
    // A file that is not regular has no size to stop at: none of the
    // project's own files is one, and /dev/zero would never end.
    if (!in.size()) {
        error = path + " is not a regular file";
        return false;
    }
    return in.readMore(bytes, size_t(*in.size()), error);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ------------------------------------------------ outputs

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error, const std::vector<std::string>& inputs,
                      mode_t newMode) {
    discard();
    path_ = path;
    base_ = 0;
    if (path.empty()) {
        error = "an empty name is no file to write";
        return false;
    }
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        ownFd_ = false;
        writingTo_ = "standard output";
        // Standard output sent to a file (> out.wav) can have its header
        // brought up to date as well, from where the output begins in it;
        // appended to (>>), every write lands at the end.
        struct stat st {};
        int flags = ::fcntl(fd_, F_GETFL);
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && at >= 0;
        if (seekable_) base_ = uint64_t(at);
        return true;
    }
    for (const std::string& in : inputs)
        if (sameFile(path, in)) {
            error = path + " is the input " + in + ": writing it would destroy it; give another name";
            return false;
        }
    std::string target;
    if (!followLinks(path, target, error)) return false;
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = path + " is a folder; give the name of a file in it";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO takes the bytes where it is.
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = because("cannot write", path, errno);
            return false;
        }
        ownFd_ = true;
        seekable_ = false;
        writingTo_ = path;
        return true;
    }
    std::string temp = temporaryFor(target);
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = because("cannot write", path, errno);
        return false;
    }
    ownFd_ = true;
    seekable_ = true;
    target_ = target;
    replacing_ = exists;
    writingTo_ = temp;
    slot_ = claimSlot(temp);
    mode_t mode = exists ? (st.st_mode & 07777) : (newMode & ~currentUmask() & 07777);
    // A file replaced keeps its owner where this user may give it one.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Not being allowed to is no reason to stop: the file is this user's then.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) errno = 0;
    }
    if (::fchmod(fd_, mode) != 0) {
        error = because("cannot write", temp, errno);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t bytes, std::string& error) {
    if (fd_ < 0) {
        error = "cannot write " + name() + ": it is not open";
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = because("cannot write", name(), n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        bytes -= size_t(n);
        unwritten_ += uint64_t(n);
    }
    writeBehind();
    return true;
}

// A file that replaces another is sent on to the disk as it grows: the file
// system would otherwise do all of it in the rename that replaces the old
// file (ext4 does, so that a crash leaves one of the two whole), at the very
// end of the run. Begun a few megabytes at a time, the work goes on beside
// the writing, and nothing else changes. A new file is left to the kernel's
// own writing back: nothing waits for it there, while a disk kept busy with
// the files of many renders at once makes the asking wait.
void OutputFile::writeBehind() {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
    constexpr uint64_t kEvery = uint64_t(4) << 20;
    if (!replacing_ || unwritten_ < kEvery) return;
    unwritten_ = 0;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool OutputFile::writeAt(const void* data, size_t bytes, uint64_t offset, std::string& error) {
    if (!seekable_ || fd_ < 0) {
        error = "cannot go back in " + writingTo_;
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    offset += base_;
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = because("cannot write", name(), n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        bytes -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool OutputFile::commit(std::string& error, bool durable) {
    if (fd_ < 0) {
        error = "cannot write " + name() + ": it is not open";
        return false;
    }
    bool ok = true;
    if (durable && renamed() && ::fsync(fd_) != 0) {
        error = because("cannot write", path_, errno);
        ok = false;
    }
    if (ownFd_ && ::close(fd_) != 0 && ok) {
        error = because("cannot write", path_, errno);
        ok = false;
    }
    fd_ = -1;
    if (!ok) {
        discard();
        return false;
    }
    if (renamed()) {
        if (slotRemoved(slot_)) {
            error = "cannot write " + path_ + ": its temporary file was removed, as the program was told to stop";
            discard();
            return false;
        }
        if (::rename(writingTo_.c_str(), target_.c_str()) != 0) {
            error = because("cannot write", path_, errno);
            discard();
            return false;
        }
        releaseSlot(slot_);
        slot_ = -1;
        target_.clear();
    }
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0 && ownFd_) ::close(fd_);
    fd_ = -1;
    if (renamed() && releaseSlot(slot_)) ::unlink(writingTo_.c_str());
    slot_ = -1;
    target_.clear();
    replacing_ = false;
}

}  // namespace host
