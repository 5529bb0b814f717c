// The sound comparison of the DOSBox tests tells the same music, heard later,
// a little slower and louder, from the same music at another place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dos/reference.h"
#include "tests/dos/sound.h"

namespace {

namespace fs = std::filesystem;

// The run's sound from `from` seconds on, `rate` times as slow, `gainDb` louder,
// after `lead` seconds of silence: what DOSBox's writer makes of it.
std::vector<int16_t> heardAs(const std::vector<int16_t>& s, int rate, double from, double lead, double slower,
                             double gainDb) {
    std::vector<int16_t> out(size_t(lead * rate) * 2, 0);
    double gain = std::pow(10.0, gainDb / 20);
    for (double t = from * rate;; t += 1.0 / slower) {
        size_t i = size_t(t) * 2;
        if (i + 1 >= s.size()) break;
        for (int c = 0; c < 2; ++c)
            out.push_back(int16_t(std::clamp(double(s[i + size_t(c)]) * gain, -32768.0, 32767.0)));
    }
    return out;
}

TEST(DosBoxSound, TheComparisonTellsTheSameMusicFromOther) {
    fs::path dir = k2test::freshDir("dos-sound", "comparison");
    k2test::CommandResult r = k2test::runCommand(dir, "KESTEL2 --headless --autoplay --seconds 60 --wav run.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0;
    std::vector<int16_t> run = k2dos::wavSamples(dir / "run.wav", rate);
    ASSERT_EQ(rate, 48000);
    k2dos::Loudness reference(run, rate);
    double onset = reference.firstAbove(30);

    // The same music from its start, 2 s later in the file, 0.4% slow, 5 dB up.
    k2dos::Loudness same(heardAs(run, rate, 0, 2, 1.004, 5), rate);
    double start = same.firstAbove(30);
    k2dos::Agreement a = k2dos::bestAgreement(reference, same, start, 30, onset - start, 1.0, 0.02);
    EXPECT_GT(a.correlation, 0.95);
    EXPECT_NEAR(a.rate, 1 / 1.004, 0.0005);  // reference seconds to each second heard
    EXPECT_NEAR(a.levelDb, 5, 0.2);
    for (double c : k2dos::pieceCorrelations(reference, same, start, 30, a, 8, 0.1)) EXPECT_GT(c, 0.95);

    // The music from 20 s on, where an onset guess would put it at the start.
    k2dos::Loudness other(heardAs(run, rate, onset + 20, 2, 1, 0), rate);
    start = other.firstAbove(30);
    k2dos::Agreement b = k2dos::bestAgreement(reference, other, start, 30, onset - start, 1.0, 0.02);
    EXPECT_LT(b.correlation, 0.6);
}

}  // namespace
