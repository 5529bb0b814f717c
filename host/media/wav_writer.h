// A 16-bit stereo WAV file, written as the samples come through an OutputFile
// (host/media/files.h): a regular file under a temporary name that takes the
// real one when the file is closed whole. A write that fails (a full disk)
// drops the file: the name keeps what it held before, and the failure is
// said. The header goes out first and its sizes are brought up to date with
// every block of samples, so that the temporary file of a process killed
// outright still plays up to its last block.
//
// Where the output cannot be rewritten (a pipe, a FIFO, a device) the header
// says "as long as the data goes" (0xFFFFFFFF), as ffmpeg writes a streamed
// WAV, and goes out together with the first block of samples: a reader that
// looks at its first read to tell the kind of file (sox) then has the whole
// header and more in it. Standard output sent to a file is rewritten like a
// file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/media/files.h"

namespace host {

class WavWriter {
public:
    static constexpr size_t kHeaderBytes = 44;
    // About a quarter of a second at 48000 Hz: what an abrupt end can lose.
    static constexpr size_t kBlockFrames = 12000;

    // A writer that no one listens to as it goes (a renderer) may take larger
    // blocks: fewer, larger writes cost the system less.
    explicit WavWriter(size_t blockFrames = kBlockFrames) : blockFrames_(std::max<size_t>(blockFrames, 1)) {}
    // A file not closed is dropped.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Opens the output and writes the header for `rate`. `inputs` are files
    // the output must not overwrite.
    bool open(const std::string& path, int rate, std::string& error, const std::vector<std::string>& inputs = {});
    // The same in two steps, for a rate known only once the sound comes.
    bool open(const std::string& path, std::string& error, const std::vector<std::string>& inputs = {});
    bool start(int rate, std::string& error);

    // Interleaved left/right frames.
    bool write(const int16_t* leftRight, size_t frames);
    // Everything written so far reaches the file, and the header says so.
    bool flush();
    // Flushes, closes and gives the file its name; says why in `error` when
    // any write failed, and then the file is dropped.
    bool close(std::string& error);
    // The file is not wanted: nothing takes the name.
    void discard();

    bool isOpen() const { return out_.isOpen(); }
    bool started() const { return rate_ > 0; }
    int rate() const { return rate_; }
    uint64_t framesWritten() const { return framesWritten_ + buffer_.size() / 4; }
    const std::string& path() const { return out_.path(); }
    // The first failure, once one came.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why);

    size_t blockFrames_;
    OutputFile out_;
    std::vector<uint8_t> buffer_;
    uint8_t header_[kHeaderBytes] = {};
    bool headerSent_ = false;
    int rate_ = 0;
    uint64_t framesWritten_ = 0;  // in the file
    bool full_ = false;         // the format's 4 GB are reached
    bool writeFailed_ = false;  // the file is not whole
    std::string error_;
};

}  // namespace host
