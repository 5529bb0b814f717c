// Writes small ProTracker modules for tests and tools: a few samples, a few
// patterns, each cell set by hand. Nothing is checked: a test that wants a
// broken module writes one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace k2test {

struct ModCell {
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct ModSample {
    std::string name;                       // up to 22 characters
    std::vector<int8_t> data;               // written to the file as given
    std::optional<uint16_t> lengthWords;    // default: data.size() / 2
    uint8_t finetune = 0;
    uint8_t volume = 64;
    uint16_t loopStart = 0;   // in the file's own units (words, or bytes in a 15-sample module)
    uint16_t loopLength = 1;
};

inline ModSample sampleOf(std::vector<int8_t> data, uint8_t finetune = 0, uint8_t volume = 64) {
    ModSample s;
    s.data = std::move(data);
    s.finetune = finetune;
    s.volume = volume;
    return s;
}

struct ModFile {
    std::string title;                // up to 20 characters
    std::string signature = "M.K.";  // empty: the 15-sample layout, which has none
    int channels = 4;
    uint8_t songLength = 1;
    uint8_t restart = 127;
    std::array<uint8_t, 128> orders{};
    std::vector<ModSample> samples;            // sample 1 first; the rest of the records are empty
    std::vector<std::vector<ModCell>> patterns;  // as many as the order list needs, each 64 rows

    int sampleRecords() const { return signature.empty() ? 15 : 31; }
    int patternCount() const { return int(*std::max_element(orders.begin(), orders.end())) + 1; }

    ModCell& at(int pattern, int row, int channel) {
        if (int(patterns.size()) <= pattern) patterns.resize(size_t(pattern) + 1);
        auto& cells = patterns[size_t(pattern)];
        cells.resize(size_t(64 * channels));
        return cells[size_t(row * channels + channel)];
    }
    void set(int pattern, int row, int channel, ModCell cell) { at(pattern, row, channel) = cell; }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(20, 0);
        std::copy_n(title.begin(), std::min<size_t>(title.size(), 20), out.begin());
        auto word = [&out](uint16_t v) {
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
        };
        for (int s = 0; s < sampleRecords(); ++s) {
            ModSample smp = s < int(samples.size()) ? samples[size_t(s)] : ModSample{};
            for (size_t i = 0; i < 22; ++i) out.push_back(i < smp.name.size() ? uint8_t(smp.name[i]) : 0);
            word(smp.lengthWords ? *smp.lengthWords : uint16_t(smp.data.size() / 2));
            out.push_back(smp.finetune);
            out.push_back(smp.volume);
            word(smp.loopStart);
            word(smp.loopLength);
        }
        out.push_back(songLength);
        out.push_back(restart);
        out.insert(out.end(), orders.begin(), orders.end());
        if (!signature.empty()) out.insert(out.end(), signature.begin(), signature.begin() + 4);
        for (int n = 0; n < patternCount(); ++n) {
            for (int i = 0; i < 64 * channels; ++i) {
                ModCell c;
                if (n < int(patterns.size()) && size_t(i) < patterns[size_t(n)].size()) c = patterns[size_t(n)][size_t(i)];
                out.push_back(uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                out.push_back(uint8_t(c.period));
                out.push_back(uint8_t((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
                out.push_back(c.param);
            }
        }
        for (int s = 0; s < sampleRecords() && s < int(samples.size()); ++s)
            for (int8_t b : samples[size_t(s)].data) out.push_back(uint8_t(b));
        return out;
    }
};

// A sample of `bytes` bytes whose byte i is `first` + i (wrapping), so that a
// test can tell every byte's place.
inline std::vector<int8_t> rampBytes(size_t bytes, uint8_t first = 1) {
    std::vector<int8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = int8_t(uint8_t(first + i));
    return v;
}

// A square wave of the given period in bytes, for samples that should sound.
inline std::vector<int8_t> squareWave(size_t bytes, size_t period = 32, int8_t level = 96) {
    std::vector<int8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = (i % period) < period / 2 ? level : int8_t(-level);
    return v;
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector has no data pointer to hand fwrite.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace k2test
