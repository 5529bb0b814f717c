// The files a user names on a command line: read once, with a bound, with a
// reason when they cannot be, and written so that whatever the name turns out
// to be, it ends up holding the whole output or stays as it was.
//
// An output name is taken for what it is. A regular file (or a name not yet
// taken) is written under a temporary name beside it and renamed over it once
// it is whole, keeping its permissions; a symbolic link is followed and its
// target written the same way, the link left as it is; a device or a FIFO is
// written in place, since renaming over it would replace it with a plain file;
// "-" is standard output. A name that is one of the inputs is refused: the
// output would destroy what it is made from.
//
// A temporary file is removed whenever its output is not committed: on a
// failed write, when the output is dropped, and from a signal handler through
// removeTemporaryFiles() (host/media/signals.h does that for the signals a
// program says it handles). Only a process killed outright leaves one, under
// the name NAME.part-XXXXXX beside the output.
//
// An input name is a regular file, a FIFO, a device or "-" for standard
// input. Each is read once, from where it stands, front to back, and never
// past a bound the caller knows from the input's format: a FIFO or standard
// input cannot be read twice, and /dev/zero has no end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// An input opened for one pass.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // "-" is standard input, which stays open afterwards. A folder is refused.
    bool open(const std::string& path, std::string& error);
    // Up to `bytes` more bytes onto the end of `into`: fewer only at the end
    // of the input. False with the reason on a read error.
    bool readMore(std::vector<uint8_t>& into, size_t bytes, std::string& error);
    // Whether anything is left to read; reads one byte to know, which
    // readMore then hands on first.
    bool atEnd(std::string& error);
    // The whole size of a regular file, else nothing.
    std::optional<uint64_t> size() const { return size_; }
    // How the input is named in messages: its path, or "standard input".
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    bool ownFd_ = false;
    std::string name_;
    std::optional<uint64_t> size_;
    std::optional<uint8_t> peeked_;
    bool ended_ = false;
};

// A whole input of at most `limit` bytes, read once. An input that goes on
// past the limit is refused: "NAME is larger than WHAT (at most LIMIT
// bytes)", `what` saying what the input should be ("any key script").
bool readInput(const std::string& path, size_t limit, const std::string& what, std::vector<uint8_t>& bytes,
               std::string& error);

// The whole of a regular file, for the project's own files (the build's
// inputs, the page's program file): false with the reason (a folder, a
// missing file, a read error) in `error`.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Whether two names are one file (the same inode, through links of both kinds).
bool sameFile(const std::string& a, const std::string& b);

// "1 byte", "125494 bytes".
std::string byteCount(uint64_t n);

// Removes every temporary file of an output not yet committed. Safe in a
// signal handler (it only calls unlink); afterwards those outputs cannot be
// committed any more.
void removeTemporaryFiles();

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
    // Bytes at a position already written (counted from the output's first
    // byte), for headers whose sizes are known only at the end: only where
    // the output can be rewritten (see seekable).
    bool writeAt(const void* data, size_t bytes, uint64_t offset, std::string& error);
    // The output can be rewritten: a regular file, standard output too when
    // it is one (opened without O_APPEND). A device, a FIFO or a pipe take
    // the bytes once, in order.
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
    // How the output is named in messages: its path, or "standard output".
    const std::string& name() const { return path_ == "-" ? writingTo_ : path_; }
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
    uint64_t base_ = 0;      // where the output began in its file (standard output)
    int slot_ = -1;          // the temporary's place among those a signal removes
    uint64_t unwritten_ = 0; // bytes written since the disk was last asked to take them
    bool replacing_ = false; // the temporary file is renamed over one that was there
    void writeBehind();
};

}  // namespace host
