#include "host/media/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = because("cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + " is a folder, not a file";
        return false;
    }
    bytes.clear();
    if (S_ISREG(st.st_mode)) bytes.reserve(size_t(st.st_size));
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = because("cannot read", path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error, const std::vector<std::string>& inputs,
                      mode_t newMode) {
    discard();
    path_ = path;
    if (path.empty()) {
        error = "an empty name is no file to write";
        return false;
    }
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        ownFd_ = false;
        seekable_ = false;
        writingTo_ = "standard output";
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
    std::string temp = target + ".part-XXXXXX";
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = because("cannot write", path, errno);
        return false;
    }
    ownFd_ = true;
    seekable_ = true;
    target_ = target;
    writingTo_ = temp;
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
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = because("cannot write", path_ == "-" ? writingTo_ : path_, n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

bool OutputFile::writeAt(const void* data, size_t bytes, uint64_t offset, std::string& error) {
    if (!seekable_) {
        error = "cannot go back in " + writingTo_;
        return false;
    }
    if (::pwrite(fd_, data, bytes, off_t(offset)) != ssize_t(bytes)) {
        error = because("cannot write", path_, errno);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error, bool durable) {
    if (fd_ < 0) {
        error = "cannot write " + path_ + ": it is not open";
        return false;
    }
    bool ok = true;
    if (durable && seekable_ && ::fsync(fd_) != 0) {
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
    if (!target_.empty()) {
        if (::rename(writingTo_.c_str(), target_.c_str()) != 0) {
            error = because("cannot write", path_, errno);
            discard();
            return false;
        }
        target_.clear();
    }
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0 && ownFd_) ::close(fd_);
    fd_ = -1;
    if (!target_.empty()) ::unlink(writingTo_.c_str());
    target_.clear();
}

}  // namespace host
