// The files a user names on a command line: read whole, with a reason when
// they cannot be, and written so that whatever the name turns out to be, it
// ends up holding the output or stays as it was.
//
// An output name is taken for what it is. A regular file (or a name not yet
// taken) is written under a temporary name beside it and renamed over it once
// it is whole, keeping its permissions; a symbolic link is followed and its
// target written the same way, the link left as it is; a device or a FIFO is
// written in place, since renaming over it would replace it with a plain file;
// "-" is standard output. A name that is one of the inputs is refused: the
// output would destroy what it is made from.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The whole of `path`; false with the reason (a folder, a missing file, a read
// error) in `error`.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Whether two names are one file (the same inode, through links of both kinds).
bool sameFile(const std::string& a, const std::string& b);

class OutputFile {
public:
    OutputFile() = default;
    // A file not committed is discarded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` for writing as the header says. `inputs` are the files the
    // output is made from. A file that is new gets `newMode` (less the umask);
    // one that exists keeps its own mode.
    bool open(const std::string& path, std::string& error, const std::vector<std::string>& inputs = {},
              mode_t newMode = 0666);

    // Everything, or false with the reason.
    bool write(const void* data, size_t bytes, std::string& error);
    // Bytes at a position already written, for headers whose sizes are known
    // only at the end: only where the output can be rewritten (see seekable).
    bool writeAt(const void* data, size_t bytes, uint64_t offset, std::string& error);
    // A regular file: a header can be brought up to date. A device, a FIFO or
    // standard output take the bytes once, in order.
    bool seekable() const { return seekable_; }

    // The output takes its name (a regular file is renamed over it). With
    // `durable` the bytes reach the disk first.
    bool commit(std::string& error, bool durable = false);
    // The output is dropped: the temporary file goes, the old file stays.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    // The open descriptor, for a writer that takes one (a child process).
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Where the bytes go until the commit: the temporary file, or the output.
    const std::string& writingTo() const { return writingTo_; }
    // The output is a regular file written under a temporary name.
    bool renamed() const { return !target_.empty(); }

private:
    std::string path_;       // as the user gave it
    std::string target_;     // what the temporary file becomes: the link's target, or path_
    std::string writingTo_;
    int fd_ = -1;
    bool ownFd_ = false;     // standard output stays open
    bool seekable_ = false;
};

}  // namespace host
