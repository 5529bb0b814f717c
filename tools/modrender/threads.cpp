#include "tools/modrender/threads.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace modrender {

void Blocks::add(const int32_t* lr, size_t n, double rateHz) {
    if (roomAt_ != SIZE_MAX) {
        const size_t at = roomAt_;
        roomAt_ = SIZE_MAX;
        if (lr == wide.data() + at && wide.size() - at == 2 * n) {
            blocks.push_back({true, at, n, rateHz});
            frames += n;
            return;
        }
        wide.resize(at);
    }
    blocks.push_back({true, wide.size(), n, rateHz});
    wide.insert(wide.end(), lr, lr + 2 * n);
    frames += n;
}

namespace {

// Asks for the cache lines of [from, to) to be made this core's own, for
// writing: the batches are read on another core, and a store to a line it
// holds waits for the line to come back.
inline void claim(const void* from, const void* to) {
#if defined(__GNUC__) && defined(__x86_64__)
    for (const char* p = static_cast<const char*>(from); p < static_cast<const char*>(to); p += 64)
        asm volatile("prefetchw %0" : : "m"(*p));
#else
    (void)from;
    (void)to;
#endif
}

}  // namespace

int32_t* Blocks::room(size_t n) {
    if (roomAt_ != SIZE_MAX) wide.resize(roomAt_);
    roomAt_ = wide.size();
    wide.resize(roomAt_ + 2 * n);
    // The next blocks' room, a few kilobytes ahead, while this one is made.
    constexpr size_t kAhead = 1024;  // samples
    const size_t end = std::min(wide.capacity(), wide.size() + kAhead);
    if (claimed_ < wide.size()) claimed_ = wide.size();
    if (claimed_ < end) {
        claim(wide.data() + claimed_, wide.data() + end);
        claimed_ = end;
    }
    if (blocks.size() + 8 <= blocks.capacity()) claim(blocks.data() + blocks.size() + 4, blocks.data() + blocks.size() + 8);
    return wide.data() + roomAt_;
}

void Blocks::add(const int16_t* lr, size_t n, double rateHz) {
    if (roomAt_ != SIZE_MAX) {
        wide.resize(roomAt_);
        roomAt_ = SIZE_MAX;
    }
    blocks.push_back({false, narrow.size(), n, rateHz});
    narrow.insert(narrow.end(), lr, lr + 2 * n);
    frames += n;
}

void Blocks::prepare(bool wideFrames, size_t frames, size_t count) {
    clear();
    if (wideFrames) {
        wide.resize(2 * frames);
        std::fill(wide.begin(), wide.end(), 0);
    } else {
        narrow.resize(2 * frames);
    }
    blocks.resize(count);
    clear();
}

void Blocks::clear() {
    wide.clear();
    roomAt_ = SIZE_MAX;
    claimed_ = 0;
    narrow.clear();
    blocks.clear();
    frames = 0;
}

Conveyor::Conveyor(std::function<void(const Blocks&)> take, bool wideFrames)
    : take_(std::move(take)), wideFrames_(wideFrames) {
    thread_ = std::thread([this] { body(); });
}

Conveyor::~Conveyor() {
    drain();
    {
        std::lock_guard<std::mutex> lock(m_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Conveyor::send() {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [this] { return waiting_.size() < kDepth; });
    waiting_.push_back(std::move(filling_));
    if (spare_.empty()) {
        filling_ = Blocks();
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

void Conveyor::takeReadied() {
    std::lock_guard<std::mutex> lock(m_);
    for (Blocks& b : spare_)
        if (b.wide.capacity() > 0 || b.narrow.capacity() > 0) {
            std::swap(filling_, b);
            return;
        }
}

void Conveyor::drain() {
    if (!filling_.blocks.empty()) send();
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void Conveyor::drop() {
    filling_.clear();
    std::unique_lock<std::mutex> lock(m_);
    while (!waiting_.empty()) {
        waiting_.front().clear();
        spare_.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return !busy_; });
}

void Conveyor::body() {
    // Batches for all but one of the places a batch can be at once
    // (filling, waiting, being taken; more than a render keeps under way),
    // each readied while no batch waits. A batch's frames and a little more
    // (a block goes past the mark), in blocks of 16 frames or more (the
    // card's are a millisecond's).
    constexpr size_t kReady = kDepth + 1, kFrames = kBatchFrames + kBatchFrames / 8, kBlocks = kBatchFrames / 16;
    size_t readied = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        while (readied < kReady && !ending_ && waiting_.empty()) {
            lock.unlock();
            Blocks spare;
            spare.prepare(wideFrames_, kFrames, kBlocks);
            lock.lock();
            spare_.push_back(std::move(spare));
            ++readied;
        }
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        Blocks batch = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        lock.unlock();
        changed_.notify_all();
        take_(batch);
        batch.clear();
        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(batch));
        changed_.notify_all();
    }
}

// Looking for work only pays where each thread of the render has a core of
// its own (the card's, the stage's, the file's and these): on fewer, it takes
// the time of the thread that would bring the work.
SumsBeside::SumsBeside(unsigned threads) : spin_(coresAllowed() >= threads + 3) {
    for (unsigned k = 1; k <= threads; ++k) threads_.emplace_back([this, k] { body(k); });
}

SumsBeside::~SumsBeside() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

unsigned coresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned SumsBeside::fitting() {
    constexpr unsigned kMost = 3;
    const unsigned cpus = coresAllowed();
    return std::clamp(cpus > 3 ? cpus - 3 : 1u, 1u, kMost);
}

namespace {

// How long a thread looks for what it waits for before it sleeps: the jobs
// of a batch come a few microseconds apart and take a few hundred, and
// waking a thread that sleeps costs tens of microseconds on either side.
constexpr auto kSpin = std::chrono::microseconds(60);

inline void pause() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

template <typename Ready>
bool spinFor(bool spin, Ready ready) {
    if (!spin) return ready();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            pause();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace

void SumsBeside::all(const std::function<void(unsigned)>& part) {
    {
        std::lock_guard<std::mutex> lock(m_);
        job_.store(&part, std::memory_order_relaxed);
        running_.store(unsigned(threads_.size()), std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
    }
    changed_.notify_all();
    part(0);
    auto done = [this] { return running_.load(std::memory_order_acquire) == 0; };
    if (!spinFor(spin_, done)) {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, done);
    }
    job_.store(nullptr, std::memory_order_relaxed);
}

void SumsBeside::body(unsigned part) {
    uint64_t done = 0;
    auto called = [&] { return ending_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != done; };
    for (;;) {
        if (!spinFor(spin_, called)) {
            std::unique_lock<std::mutex> lock(m_);
            changed_.wait(lock, called);
        }
        const uint64_t round = round_.load(std::memory_order_acquire);
        if (round == done) return;  // ending
        done = round;
        (*job_.load(std::memory_order_relaxed))(part);
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The caller may be about to sleep: the lock makes sure it either
            // sees the count or hears this.
            { std::lock_guard<std::mutex> lock(m_); }
            changed_.notify_all();
        }
    }
}

MixOnThread::MixOnThread(SoundOutput& to)
    : to_(to), wide_(to.wantsWideAudio()), sums_(SumsBeside::fitting()), conveyor_([this](const Blocks& b) {
          const std::vector<Blocks::Block>& blocks = b.blocks;
          for (size_t i = 0; i < blocks.size();) {
              const Blocks::Block& k = blocks[i];
              const bool stretches = to_.takesStretches();
              // The blocks after it at its rate, whose frames follow its own.
              size_t end = i + 1, frames = k.frames;
              while (k.wide && stretches && end < blocks.size() && blocks[end].wide && blocks[end].rateHz == k.rateHz &&
                     blocks[end].at == k.at + 2 * frames)
                  frames += blocks[end++].frames;
              if (end - i > 1 && to_.wideStretch(&b.wide[k.at], frames, k.rateHz)) {
                  i = end;
                  continue;
              }
              if (k.wide) to_.wideAudio(&b.wide[k.at], k.frames, k.rateHz);
              else to_.audio(&b.narrow[k.at], k.frames, k.rateHz);
              ++i;
          }
          to_.endOfBatch();
      }, wide_) {
    to_.inBatches(&sums_);
}

void MixOnThread::audio(const int16_t* lr, size_t frames, double rateHz) {
    conveyor_.filling().add(lr, frames, rateHz);
    conveyor_.sendIfFull();
}

void MixOnThread::wideAudio(const int32_t* lr, size_t frames, double rateHz) {
    conveyor_.filling().add(lr, frames, rateHz);
    conveyor_.sendIfFull();
}

WriteOnThread::WriteOnThread(SoundWriter& to)
    : to_(to), conveyor_([this](const Blocks& b) {
          for (const Blocks::Block& k : b.blocks) {
              if (failed_) return;
              bool ok = k.wide ? to_.write(&b.wide[k.at], k.frames) : to_.write(&b.narrow[k.at], k.frames);
              if (!ok) failed_ = true;
          }
      }, to.bits() == 24) {}

bool WriteOnThread::start(int rate, std::string& error) {
    conveyor_.drain();
    return to_.start(rate, error);
}

bool WriteOnThread::started() const {
    conveyor_.drain();
    return to_.started();
}

// A write that fails is known a batch or so later: until then the samples
// are taken as though they went, as a file's own buffer takes them.
bool WriteOnThread::write(const int16_t* lr, size_t frames) {
    if (failed_) return false;
    conveyor_.filling().add(lr, frames, 0);
    conveyor_.sendIfFull();
    return true;
}

bool WriteOnThread::write(const int32_t* lr, size_t frames) {
    if (failed_) return false;
    conveyor_.filling().add(lr, frames, 0);
    conveyor_.sendIfFull();
    return true;
}

bool WriteOnThread::close(std::string& error) {
    conveyor_.drain();
    return to_.close(error);
}

void WriteOnThread::discard() {
    conveyor_.drop();
    to_.discard();
}

uint64_t WriteOnThread::frames() const {
    conveyor_.drain();
    return to_.frames();
}

int WriteOnThread::rate() const {
    conveyor_.drain();
    return to_.rate();
}

std::string WriteOnThread::failure() const {
    conveyor_.drain();
    return to_.failure();
}

}  // namespace modrender
