// The sound of two runs compared as a listener would hear the difference:
// the loudness over 100 ms pieces, one run's against the other's at the
// offset where they agree best, and the overall level. Neither run's timing
// is the other's (DOSBox keeps its own), so samples are never compared one
// to one.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace k2dos {

// Interleaved 16-bit stereo, reduced to running sums of the mono mix's
// squares, so that any piece's loudness costs two lookups.
class Loudness {
public:
    Loudness(const std::vector<int16_t>& stereo, int rate) : rate_(rate) {
        sums_.reserve(stereo.size() / 2 + 1);
        sums_.push_back(0);
        for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
            double m = (double(stereo[i]) + double(stereo[i + 1])) / 2;
            sums_.push_back(sums_.back() + m * m);
        }
    }
    double seconds() const { return double(sums_.size() - 1) / rate_; }
    // Root mean square of the mono mix from `at` for `length` seconds.
    double rms(double at, double length) const {
        long a = long(std::lround(at * rate_)), b = long(std::lround((at + length) * rate_));
        long n = long(sums_.size()) - 1;
        if (a < 0 || b > n || b <= a) return 0;
        return std::sqrt((sums_[size_t(b)] - sums_[size_t(a)]) / double(b - a));
    }
    // The first and last moments at which a 100 ms piece is louder than
    // `floor`: where the music starts and ends.
    double firstAbove(double floor) const {
        for (double t = 0; t + 0.1 <= seconds(); t += 0.01)
            if (rms(t, 0.1) > floor) return t;
        return -1;
    }
    double lastAbove(double floor) const {
        for (double t = seconds() - 0.1; t >= 0; t -= 0.01)
            if (rms(t, 0.1) > floor) return t + 0.1;
        return -1;
    }

private:
    int rate_;
    std::vector<double> sums_;
};

inline std::vector<double> envelope(const Loudness& l, double from, int pieces) {
    std::vector<double> e;
    for (int k = 0; k < pieces; ++k) e.push_back(l.rms(from + 0.1 * k, 0.1));
    return e;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Agreement {
    double correlation = -1;
    double offset = 0;   // the reference's time at the start of the compared piece, minus the other's
    double rate = 1;     // reference seconds per second of the other
    double levelDb = 0;  // the other's level over the reference's, over the compared time
};

// `heard` from `from` for `seconds`, against `reference` at every offset
// within `search` seconds of `guess` (10 ms apart) and every rate within
// `rateError` of 1 (0.02% apart): DOSBox makes its sound at the pace its audio
// device takes it, which is not quite the wall clock's.
inline Agreement bestAgreement(const Loudness& reference, const Loudness& heard, double from, double seconds,
                               double guess, double search, double rateError) {
    int pieces = int(seconds * 10);
    std::vector<double> mine = envelope(heard, from, pieces);
    Agreement best;
    std::vector<double> theirs(static_cast<size_t>(pieces));
    for (double rate = 1 - rateError; rate <= 1 + rateError + 1e-9; rate += 0.0002) {
        for (double o = guess - search; o <= guess + search + 1e-9; o += 0.01) {
            double at = from + o;
            if (at < 0 || at + seconds * rate > reference.seconds()) continue;
            for (int k = 0; k < pieces; ++k) theirs[size_t(k)] = reference.rms(at + 0.1 * k * rate, 0.1 * rate);
            double c = correlation(theirs, mine);
            if (c > best.correlation) {
                best.correlation = c;
                best.offset = o;
                best.rate = rate;
            }
        }
    }
    double r = reference.rms(from + best.offset, seconds * best.rate), h = heard.rms(from, seconds);
    best.levelDb = r > 0 && h > 0 ? 20 * std::log10(h / r) : -999;
    return best;
}

// The same in pieces of `piece` seconds, each at its own best offset within
// `search` of where `whole` puts it: DOSBox's pace wavers with the host's
// load (its writer is a thread that sleeps), which one rate cannot follow.
inline std::vector<double> pieceCorrelations(const Loudness& reference, const Loudness& heard, double from,
                                             double seconds, const Agreement& whole, double piece, double search) {
    std::vector<double> all;
    for (double at = from; at + piece <= from + seconds + 1e-9; at += piece) {
        double there = whole.offset + (at - from) * (whole.rate - 1);
        all.push_back(bestAgreement(reference, heard, at, piece, there, search, 0).correlation);
    }
    return all;
}

}  // namespace k2dos
