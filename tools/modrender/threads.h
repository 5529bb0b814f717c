// The stages of a render on threads of their own: the emulated PC and card
// on the caller's thread, the gain, cut and resampler on a second (with
// helpers for parts of the resampler's sums), the file's encoding and writing
// on a third. The card's blocks reach the second stage as the very calls the
// card made, in their order and with their own lengths; the resampler makes
// a batch's output at its end (SoundOutput::inBatches), and the file gets it
// in that order: the sound written is the same, bit for bit, as with one
// thread. Batches go over under one lock each, so that a tick's small blocks
// cost no more than a copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/media/unset_allocator.h"
#include "machine/core.h"
#include "tools/modrender/sound_output.h"

namespace modrender {

// The cores this process may run on (taskset, a container's share), which
// may be fewer than the machine has.
unsigned coresAllowed();

// Blocks of sound as they came: 32-bit or 16-bit frames, each block with its rate.
struct Blocks {
    struct Block {
        bool wide;
        size_t at;      // the first frame's sample in `wide` or `narrow`
        size_t frames;
        double rateHz;
    };
    std::vector<int32_t, host::Unset<int32_t>> wide;
    std::vector<int16_t> narrow;
    std::vector<Block> blocks;
    size_t frames = 0;

    void add(const int32_t* lr, size_t n, double rateHz);
    void add(const int16_t* lr, size_t n, double rateHz);
    // Room for `frames` frames of one kind in `blocks` blocks, its pages
    // written once: the thread that fills it then takes no page faults.
    void prepare(bool wideFrames, size_t frames, size_t blocks);
    // Room for a wide block of `n` frames after the last, to be written in
    // place and then added by add() with the same pointer (or given back by
    // an add() of other samples).
    int32_t* room(size_t n);
    void clear();

private:
    size_t roomAt_ = SIZE_MAX;  // where the room starts in `wide`, while there is one
    size_t claimed_ = 0;        // samples of `wide` whose lines were claimed for writing
};

// Batches of blocks taken in order by a thread of its own.
class Conveyor {
public:
    // A batch is handed over once it holds this many frames: about four
    // seconds of the card's sound, so that waking the next stage (and its
    // helpers) costs little.
    static constexpr size_t kBatchFrames = 131072;
    // Batches waiting at most: the stage before waits beyond that.
    static constexpr size_t kDepth = 4;

    // The batches of wide or of 16-bit frames, as the stage before gives
    // them: its thread readies room for them while it waits for the first.
    Conveyor(std::function<void(const Blocks&)> take, bool wideFrames);
    // Every batch taken first.
    ~Conveyor();
    Conveyor(const Conveyor&) = delete;
    Conveyor& operator=(const Conveyor&) = delete;

    // The batch being filled; handed over as it fills.
    Blocks& filling() {
        // One not yet written to at all gives way to one readied.
        if (filling_.wide.capacity() == 0 && filling_.narrow.capacity() == 0 && filling_.blocks.capacity() == 0)
            takeReadied();
        return filling_;
    }
    void sendIfFull() {
        if (filling_.frames >= kBatchFrames) send();
    }
    // Whatever is filled goes, and every batch is taken.
    void drain();
    // Batches not yet taken are dropped; the one being taken ends first.
    void drop();

private:
    void send();
    void takeReadied();
    void body();

    std::function<void(const Blocks&)> take_;
    bool wideFrames_;
    Blocks filling_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<Blocks> waiting_;
    std::vector<Blocks> spare_;
    bool busy_ = false, ending_ = false;
    std::thread thread_;
};

// Threads that take parts of the resampler's long stretches.
class SumsBeside final : public host::Resampler::Helper {
public:
    explicit SumsBeside(unsigned threads);
    ~SumsBeside() override;
    unsigned threads() const override { return unsigned(threads_.size()); }
    void all(const std::function<void(unsigned)>& part) override;
    // As many as the processors this program may use leave free beside the
    // card's, the resampler's and the file's threads, one to three: a fourth
    // made a render no faster.
    static unsigned fitting();

private:
    void body(unsigned part);
    std::mutex m_;
    std::condition_variable changed_;
    std::atomic<const std::function<void(unsigned)>*> job_{nullptr};
    std::atomic<uint64_t> round_{0};    // the job's number; each thread takes each one once
    std::atomic<unsigned> running_{0};  // parts of the job not yet done
    std::atomic<bool> ending_{false};
    const bool spin_;  // threads look for their next job a while before they sleep
    std::vector<std::thread> threads_;
};

// The card's output, taken by `to` on a thread of its own, a batch at a time,
// with threads beside it for parts of the resampler's sums. drain() before
// anything asks `to` what it took.
class MixOnThread final : public machine::AudioSink {
public:
    explicit MixOnThread(SoundOutput& to);
    void audio(const int16_t* lr, size_t frames, double rateHz) override;
    bool wantsWideAudio() const override { return wide_; }
    void wideAudio(const int32_t* lr, size_t frames, double rateHz) override;
    int32_t* wideRoom(size_t frames) override { return conveyor_.filling().room(frames); }
    void drain() { conveyor_.drain(); }
    void drop() { conveyor_.drop(); }

private:
    SoundOutput& to_;
    bool wide_;
    SumsBeside sums_;
    Conveyor conveyor_;
};

// A sound file written on a thread of its own: the samples go in order, and
// everything else waits for them to be written first.
class WriteOnThread final : public SoundWriter {
public:
    explicit WriteOnThread(SoundWriter& to);
    int bits() const override { return to_.bits(); }
    bool start(int rate, std::string& error) override;
    bool started() const override;
    bool write(const int16_t* lr, size_t frames) override;
    bool write(const int32_t* lr, size_t frames) override;
    bool close(std::string& error) override;
    void discard() override;
    uint64_t frames() const override;
    int rate() const override;
    std::string failure() const override;

private:
    SoundWriter& to_;
    mutable Conveyor conveyor_;
    std::atomic<bool> failed_{false};
};

}  // namespace modrender
