#include "tools/modrender/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/media/files.h"
#include "host/media/wav_writer.h"
#include "tools/modrender/late_library.h"

namespace modrender {

namespace {

// 16-bit WAV: the host's writer, which keeps its header up to date as it goes
// and streams to a pipe.
class WavFile final : public SoundWriter {
public:
    // Rendering runs far ahead of anyone listening: the file takes the sound
    // in blocks of 256 KB (a second and more), fewer writes for the system.
    WavFile() : wav_(65536) {}
    bool open(const std::string& path, std::string& error, const std::vector<std::string>& inputs) {
        return wav_.open(path, error, inputs);
    }
    bool start(int rate, std::string& error) override { return wav_.start(rate, error); }
    bool started() const override { return wav_.started(); }
    bool write(const int16_t* lr, size_t frames) override {
        if (wav_.write(lr, frames)) return true;
        if (failure_.empty()) failure_ = wav_.error().empty() ? "cannot write " + wav_.path() : wav_.error();
        return false;
    }
    bool close(std::string& error) override { return wav_.close(error); }
    void discard() override { wav_.discard(); }
    uint64_t frames() const override { return wav_.framesWritten(); }
    int rate() const override { return wav_.rate(); }
    std::string failure() const override { return failure_; }

private:
    host::WavWriter wav_;
    std::string failure_;
};

// libsndfile's functions, from its library loaded only when a file needs it:
// a render to 16-bit WAV starts sooner without it and the six codec
// libraries it brings (about half a millisecond of every run).
struct SndFile {
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error_number) errorNumber = nullptr;
    decltype(&sf_writef_short) writefShort = nullptr;
    decltype(&sf_writef_int) writefInt = nullptr;
    std::string error;  // why it did not load; empty once it did

    SndFile() {
        LateLibrary lib;
        if (lib.open("libsndfile.so.1", "libsndfile")) {
            lib.take(openFd, "sf_open_fd");
            lib.take(close, "sf_close");
            lib.take(command, "sf_command");
            lib.take(strerror, "sf_strerror");
            lib.take(errorNumber, "sf_error_number");
            lib.take(writefShort, "sf_writef_short");
            lib.take(writefInt, "sf_writef_int");
        }
        error = lib.error();
    }
};

// Loaded once for the process, kept loaded as a linked library is; -j
// renders may ask from several threads at once.
const SndFile& sndFile() {
    static const SndFile lib;
    return lib;
}

// Why libsndfile failed: where a write to the file failed, the system's own
// words ("No space left on device"), as the other outputs say it; libsndfile
// names those only as a "System error", and for Ogg not even that.
std::string sndfileReason(SNDFILE* file, int systemError) {
    switch (systemError) {
    case ENOSPC: case EFBIG: case EDQUOT: case EIO: case EPIPE: case EROFS: case ENXIO:
        return std::strerror(systemError);
    default:
        return sndFile().strerror(file);
    }
}

// Everything else: libsndfile, writing to the output file's descriptor.
class LibSndFile final : public SoundWriter {
public:
    LibSndFile(Format format, int bits) : format_(format), bits_(bits) {}
    ~LibSndFile() override { discard(); }
    bool open(const std::string& path, std::string& error, const std::vector<std::string>& inputs) {
        return out_.open(path, error, inputs);
    }
    int bits() const override { return bits_; }
    bool start(int rate, std::string& error) override {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        int sub = bits_ == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
        switch (format_) {
        case Format::Wav: info.format = SF_FORMAT_WAV | sub; break;
        case Format::Flac: info.format = SF_FORMAT_FLAC | sub; break;
        case Format::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
        case Format::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
        }
        file_ = sf_.openFd(out_.fd(), SFM_WRITE, &info, SF_FALSE);
        if (!file_) {
            error = "cannot write " + out_.path() + " as " + formatName(format_) + ": " + sf_.strerror(nullptr);
            out_.discard();
            return false;
        }
        // The encoders' own defaults are for speech and streaming: music
        // gets their better settings.
        if (format_ == Format::Ogg || format_ == Format::Opus) {
            double quality = 0.7;
            sf_.command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
        }
        rate_ = rate;
        return true;
    }
    bool started() const override { return rate_ > 0; }
    bool write(const int16_t* lr, size_t frames) override {
        if (!file_ || !failure_.empty()) return false;
        if (bits_ == 24) {
            wide_.resize(frames * 2);
            for (size_t i = 0; i < frames * 2; ++i) wide_[i] = int32_t(lr[i]) * 256;
            return write(wide_.data(), frames);
        }
        errno = 0;
        return written(sf_.writefShort(file_, lr, sf_count_t(frames)), frames);
    }
    bool write(const int32_t* lr, size_t frames) override {
        if (!file_ || !failure_.empty()) return false;
        // libsndfile takes ints at full 32-bit scale.
        scaled_.resize(frames * 2);
        for (size_t i = 0; i < frames * 2; ++i) scaled_[i] = int(uint32_t(lr[i]) << 8);
        errno = 0;
        return written(sf_.writefInt(file_, scaled_.data(), sf_count_t(frames)), frames);
    }
    bool close(std::string& error) override {
        if (file_) {
            errno = 0;
            int e = sf_.close(file_);
            int system = errno;
            file_ = nullptr;
            if (e != 0 && failure_.empty()) {
                std::string why = sndfileReason(nullptr, system);
                failure_ = "cannot write " + out_.name() + ": " + (why == sf_.strerror(nullptr) ? sf_.errorNumber(e) : why);
            }
        }
        if (!failure_.empty()) {
            error = failure_;
            out_.discard();
            return false;
        }
        return out_.commit(error);
    }
    void discard() override {
        if (file_) sf_.close(file_);
        file_ = nullptr;
        out_.discard();
    }
    uint64_t frames() const override { return frames_; }
    int rate() const override { return rate_; }
    std::string failure() const override { return failure_; }

private:
    bool written(sf_count_t got, size_t frames) {
        int system = errno;
        if (got > 0) frames_ += uint64_t(got);
        if (got == sf_count_t(frames)) return true;
        failure_ = "cannot write " + out_.name() + ": " + sndfileReason(file_, system);
        return false;
    }

    const SndFile& sf_ = sndFile();
    Format format_;
    int bits_;
    host::OutputFile out_;
    SNDFILE* file_ = nullptr;
    int rate_ = 0;
    uint64_t frames_ = 0;
    std::vector<int32_t> wide_;
    std::vector<int> scaled_;
    std::string failure_;
};

}  // namespace

const char* formatName(Format f) {
    switch (f) {
    case Format::Wav: return "wav";
    case Format::Flac: return "flac";
    case Format::Ogg: return "ogg";
    case Format::Opus: return "opus";
    }
    return "wav";
}

std::optional<Format> formatNamed(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (Format f : {Format::Wav, Format::Flac, Format::Ogg, Format::Opus})
        if (n == formatName(f)) return f;
    if (n == "oga") return Format::Ogg;
    return std::nullopt;
}

std::optional<Format> formatOfPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) return std::nullopt;
    return formatNamed(ext.substr(1));
}

std::string extensionOf(Format f) { return std::string(".") + formatName(f); }

std::string formatRefuses(Format f, int bits, int rate) {
    if (bits == 24 && (f == Format::Ogg || f == Format::Opus))
        return std::string(f == Format::Ogg ? "Ogg Vorbis" : "Opus") + " has no bit depth; --bits 24 is for WAV and FLAC";
    if (f == Format::Opus && rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
        return "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz; give --rate 48000";
    if (f == Format::Flac && rate > 655350) return "FLAC takes at most 655350 Hz";
    return "";
}

std::unique_ptr<SoundWriter> openSoundFile(const std::string& path, Format format, int bits, std::string& error,
                                           const std::vector<std::string>& inputs) {
    if (format == Format::Wav && bits == 16) {
        auto w = std::make_unique<WavFile>();
        if (!w->open(path, error, inputs)) return nullptr;
        return w;
    }
    if (const std::string& why = sndFile().error; !why.empty()) {
        error = "cannot write " + path + " as " + formatName(format) + ": " + why;
        return nullptr;
    }
    auto w = std::make_unique<LibSndFile>(format, bits);
    if (!w->open(path, error, inputs)) return nullptr;
    return w;
}

}  // namespace modrender
