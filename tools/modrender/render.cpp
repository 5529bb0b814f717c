/*
 * Runs a module on an emulated PC and turns what the player does into sound, tick reports and a
 * summary. render() checks the bytes, builds a machine whose play callback hooks the player's tick
 * observer, and runs it; the observer and a time limit share one flag, `done`, that ends the
 * playing. Sound passes only while that callback plays. Afterwards the ticks counted per tempo
 * become the times from which tempoWarning() words its message.
 */
#include "tools/modrender/render.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/media/signals.h"
#include "host/module/module_file.h"
#include "host/module/player_rig.h"
#include "machine/machine.h"
#include "player/passes.h"
#include "player/player.h"
#include "startup/program.h"

namespace modrender {

namespace {

// Hands the card's output on only once the player runs: the load before it is
// not part of the music.
class GatedSink final : public machine::AudioSink {
public:
    explicit GatedSink(machine::AudioSink* to) : to_(to) {}
    void audio(const int16_t* lr, size_t frames, double rate) override {
        if (open && to_) to_->audio(lr, frames, rate);
    }
    // Independent of `open`: the answer depends on the receiver alone, so it is the same during
    // the load as after it.
    bool wantsWideAudio() const override { return to_ && to_->wantsWideAudio(); }
    void wideAudio(const int32_t* lr, size_t frames, double rate) override {
        if (open) to_->wideAudio(lr, frames, rate);
    }
    int32_t* wideRoom(size_t frames) override { return open ? to_->wideRoom(frames) : nullptr; }
    bool open = false;

private:
    machine::AudioSink* to_;
};

}  // namespace

// The longest head is 50 characters and the longest channel 18 (" | 65535 65535 255"), so the
// limits of 64 and 24 never cut anything and `n` stays the true length: 50 + 8 x 18 = 194 at most.
size_t formatTrace(const TickState& s, char* out) {
    int n = std::snprintf(out, 64, "T %llu O %u R %u S %u B %u", static_cast<unsigned long long>(s.tick), s.order,
                          s.row, s.speed, s.tempo);
    for (int k = 0; k < s.channels; ++k) {
        const TickState::Channel& c = s.channel[size_t(k)];
        n += std::snprintf(out + n, 24, " | %u %u %u", c.period, c.volume, c.sample);
    }
    return size_t(n);
}

// `played` turns true only after a clean exit; each earlier return leaves it false with `error`
// set.
Result render(const Request& q) {
    Result res;
    std::shared_ptr<const std::vector<uint8_t>> bytes = q.bytes;
    if (!bytes) {
        modcheck::ModuleFile file;
        if (!modcheck::readModuleFile(q.modulePath, file, res.error)) return res;
        bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file.bytes));
    }
    res.report = modcheck::examine(*bytes);
    res.error = modcheck::refusal(res.report, bytes->size(), q.modulePath);
    if (!res.error.empty()) return res;
    if (!res.report.cutOff.empty()) res.warning = q.modulePath + " is cut off: " + res.report.cutOff;

    host::PlayerRig rig;
    rig.modulePath = q.modulePath;
    rig.moduleBytes = bytes;
    rig.cardPort = q.cardPort;
    rig.cardMemoryBytes = q.cardMemoryBytes;
    rig.banner = "modrender";
    machine::Machine m(host::playerMachine(rig));
    GatedSink sink(q.audio);
    m.setAudioSink(&sink);

    bool done = false;
    machine::Tick startedAt = 0, stoppedAt = 0;
    std::bitset<128 * 64> visited;
    uint32_t rowsSeen = 0;
    TickState state;
    std::array<uint64_t, 256> ticksAt{};
    machine::Gf1& card = *m.gus();
    card.setMutedVoices(q.muted);

    // The observer and the timer below hold references to render()'s locals, which outlive the
    // run.
    rig.play = [&](kestel::Presentation& p, bool loaded) {
        if (!loaded) {
            res.loadStatus = p.module.loadStatus;
            return 1;
        }
        state.channels = p.module.channelCount;
        p.player.tickObserver = [&](kestel::Presentation& pr) {
            const kestel::PlayerState& s = pr.player;
            state.order = s.playingOrder;
            state.row = s.lastRow;
            state.speed = s.speed;
            state.tempo = s.tempo;
            for (int k = 0; k < state.channels; ++k) {
                const kestel::ChannelState& c = s.channels[size_t(k)];
                state.channel[size_t(k)] = {c.period, c.volume, c.sampleNumber};
            }
            // Only a newly read row is looked up; the further ticks of the same row would
            // otherwise count as its return.
            if (s.rowsRead != rowsSeen) {
                rowsSeen = s.rowsRead;
                // Every row is a state of the sequence: once one comes again the
                // song has come round, and from here on it repeats.
                size_t key = size_t(s.playingOrder & 127) * 64 + (s.lastRow & 63);
                // With a fixed length, repeats are ignored. Otherwise the first row to return
                // closes a round, and the cleared set starts again from that row, so an intro
                // played once is not waited for. On the last round the early return leaves this
                // tick uncounted and unreported: it belongs to the next round.
                if (visited[key] && !q.seconds) {
                    visited.reset();
                    if (++res.loopsCompleted >= q.loops) {
                        done = true;
                        return;
                    }
                }
                visited[key] = true;
            }
            ++ticksAt[s.tempo & 255];
            if (q.liveMute) card.setMutedVoices(q.liveMute->load(std::memory_order_relaxed));
            state.seconds = machine::ticksToSeconds(m.now() - startedAt);
            if (q.onTick) q.onTick(state);
            if (q.onTickWatch) q.onTickWatch(state, pr, card);
            // Counted after the callbacks, so they see 0 at the first tick and the final value is
            // the number of ticks.
            ++state.tick;
            if ((q.stop && q.stop->load(std::memory_order_relaxed)) || (q.stopOnSignal && host::caughtSignal() != 0)) {
                res.stopped = true;
                done = true;
            }
        };
        double limit = q.seconds ? *q.seconds : q.maxSeconds;
        sink.open = true;
        startedAt = m.now();
        // The limit is in emulated time from the player's start. Reaching it is noted as a cut
        // only when no length was asked for.
        m.callAt(startedAt + machine::secondsToTicks(limit), [&] {
            if (!q.seconds) res.hitMaxSeconds = true;
            done = true;
        });
        host::playUntil(p, done);
        stoppedAt = m.now();
        sink.open = false;
        return 0;
    };
    machine::Executable exe = host::playerExecutable(rig);
    machine::RunResult run = m.run(exe);
    if (run.end != machine::RunEnd::Kind::Exited) {
        res.error = "the emulated PC stopped: " + run.message;
        return res;
    }
    if (run.exitCode != 0) {
        static const char* why[] = {"", "the file did not open", "it is not a playable module (its song length or order list is out of range)",
                                    "there is not enough memory for its patterns"};
        res.error = q.modulePath + " was not loaded: " + (res.loadStatus < 4 ? why[res.loadStatus] : "unknown reason");
        return res;
    }
    res.played = true;
    res.ticks = state.tick;
    res.seconds = machine::ticksToSeconds(stoppedAt - startedAt);
    res.outputRateHz = m.gus()->outputRateHz();
    for (int t = 0; t < 256; ++t) {
        // Tempo 0 has no written duration: the division by `t` below needs it left out.
        if (t == 0 || ticksAt[size_t(t)] == 0) continue;
        TempoTime tt;
        tt.tempo = t;
        tt.ticks = ticksAt[size_t(t)];
        // The interrupt adds the step to a 32-bit phase every millisecond and
        // ticks when it wraps: 2^32 / step milliseconds a tick, on average.
        uint32_t step = kestel::tickStepFor(uint16_t(2 * t / 5));
        tt.writtenSeconds = double(tt.ticks) * 2.5 / t;
        tt.playedSeconds = step ? double(tt.ticks) * 4294967296.0 / double(step) / 1000.0 : 0;
        res.tempos.push_back(tt);
    }
    return res;
}

std::string tempoWarning(const std::vector<TempoTime>& tempos) {
    // Half a percent is a second in a song of three minutes, heard beside
    // another player; less than that passes for the same.
    constexpr double kAudible = 0.005;
    double written = 0, played = 0;
    std::string which;
    for (const TempoTime& t : tempos) {
        written += t.writtenSeconds;
        played += t.playedSeconds;
        if (t.writtenSeconds <= 0 || std::abs(t.playedSeconds / t.writtenSeconds - 1) < kAudible) continue;
        char b[160];
        // The tempo scaled by written over played time: 129 at 51 ticks a second instead of 51.6
        // comes out as 127.5, "1.2% slower".
        double at = t.tempo * t.writtenSeconds / t.playedSeconds;
        std::snprintf(b, sizeof b, "%stempo %d plays at %.1f (%.1f%% %s)", which.empty() ? "" : ", ", t.tempo, at,
                      std::abs(at / t.tempo - 1) * 100, at < t.tempo ? "slower" : "faster");
        which += b;
    }
    // The whole song must be off by as much too: ten seconds at a tempo 1.2% slow add 0.12 s,
    // which in three minutes is under 0.1%, so nothing is said. Tempos off in opposite directions
    // can also cancel out.
    if (which.empty() || written <= 0 || std::abs(played / written - 1) < kAudible) return "";
    char b[200];
    double d = played - written;
    std::snprintf(b, sizeof b, "; the song takes %.2f s %s than at its written tempos (%.1f%%)", std::abs(d),
                  d > 0 ? "longer" : "shorter", std::abs(d / written) * 100);
    return "the player's 1000 Hz clock ticks a whole number of times a second: " + which + b;
}

}  // namespace modrender
