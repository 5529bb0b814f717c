/*
 * Serialises a Module into one byte vector, front to back, with no seeking or back-patching. The
 * title comes first, then 31 sample headers, the order table, the four-byte tag, the pattern cells
 * and finally the sample data. Each value is checked before it is written, and a failed check
 * throws, so the caller never receives a partial file.
 */
#include "tools/compose-module/module.h"

#include <stdexcept>

namespace composer {

namespace {

void putText(std::vector<uint8_t>& out, const std::string& s, size_t width, const char* what) {
    if (s.size() > width) throw std::invalid_argument(std::string(what) + " \"" + s + "\" is longer than " + std::to_string(width));
    for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

// High byte first, as the format stores its words. Only the low 16 bits are kept; the longest
// sample allowed, 131070 bytes, is 65535 words and just fits.
void putWord(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

std::vector<uint8_t> encode(const Module& m) {
    if (m.samples.size() > 31) throw std::invalid_argument("more than 31 samples");
    if (m.order.empty() || m.order.size() > 128) throw std::invalid_argument("the order list needs 1..128 entries");
    if (m.restart >= m.order.size()) throw std::invalid_argument("the restart position must lie within the order list");
    std::vector<uint8_t> out;
    putText(out, m.title, 20, "title");
    for (size_t i = 0; i < 31; ++i) {
        // The format has a header for all 31 slots, so those past the end of the list are written
        // from a default Sample: blank name, length 0, volume 64.
        Sample none;
        const Sample& s = i < m.samples.size() ? m.samples[i] : none;
        std::string what = "sample " + std::to_string(i + 1);
        if (s.data.size() % 2 || s.data.size() > 131070) throw std::invalid_argument(what + ": length must be even and at most 131070");
        if (s.volume > 64) throw std::invalid_argument(what + ": volume above 64");
        if (s.loopStart % 2 || s.loopLength % 2 || s.loopStart + s.loopLength > s.data.size())
            throw std::invalid_argument(what + ": the loop must be whole words within the sample");
        putText(out, s.name, 22, "sample name");
        putWord(out, uint32_t(s.data.size() / 2));
        out.push_back(0);  // finetune: every sample is tuned in its data
        out.push_back(s.volume);
        putWord(out, s.loopStart / 2);
        // A sample that plays once is written with a loop length of one word, not zero.
        putWord(out, s.loopLength ? s.loopLength / 2 : 1);
    }
    out.push_back(uint8_t(m.order.size()));
    out.push_back(m.restart);
    for (size_t i = 0; i < 128; ++i) {
        // Unused entries become pattern 0 and pass through the same check, so a module without
        // patterns is rejected.
        uint8_t p = i < m.order.size() ? m.order[i] : 0;
        if (p >= m.patterns.size()) throw std::invalid_argument("order entry " + std::to_string(i) + " names a missing pattern");
        out.push_back(p);
    }
    for (char c : std::string("M.K.")) out.push_back(uint8_t(c));
    for (const Pattern& p : m.patterns)
        for (const auto& row : p.rows)
            for (const Cell& c : row) {
                if (c.period > 0xFFF || c.sample > 31 || c.effect > 15)
                    throw std::invalid_argument("a pattern cell does not fit the format");
                // The sample number is split across two bytes. Sample 17, period 428 (0x1AC),
                // effect 0xC and param 0x20 give 11 AC 1C 20.
                out.push_back(uint8_t((c.sample & 0xF0) | (c.period >> 8)));
                out.push_back(uint8_t(c.period));
                out.push_back(uint8_t(((c.sample & 0x0F) << 4) | c.effect));
                out.push_back(c.param);
            }
    for (const Sample& s : m.samples)
        for (int8_t v : s.data) out.push_back(uint8_t(v));
    return out;
}

}  // namespace composer
