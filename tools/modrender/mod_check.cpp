/*
 * Judges by the bytes alone whether a file can be taken for a module. A known signature settles it
 * at once; without one, the header is tested as a 15-sample module. The first test that fails
 * gives the reason returned.
 */
#include "tools/modrender/mod_check.h"

#include <algorithm>
#include <cstring>

namespace modrender {

namespace {
constexpr const char* kSignatures[] = {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"};

}  // namespace

int signatureChannels(const std::vector<uint8_t>& b) {
    // 1084 is 1080 plus the four signature bytes, so the comparison below stays inside the buffer.
    if (b.size() < 1084) return 0;
    static const int channels[] = {4, 4, 6, 8, 8};
    for (int i = 0; i < 5; ++i)
        if (std::memcmp(&b[1080], kSignatures[i], 4) == 0) return channels[i];
    return 0;
}

std::optional<std::string> notAModule(const std::vector<uint8_t>& b) {
    if (signatureChannels(b)) return std::nullopt;
    // No signature: a 15-sample module has 600 bytes of header whose fields
    // stay in their ranges, and at least its patterns after them.
    const std::string what = "it has none of the signatures M.K., FLT4, 6CHN, 8CHN, OCTA, and is not a 15-sample module either";
    if (b.size() < 600) return what + " (shorter than a 15-sample header)";
    uint8_t length = b[470];
    if (length == 0 || length > 128) return what + " (song length " + std::to_string(length) + ")";
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        if (b[472 + size_t(i)] >= 128) return what + " (order list names pattern " + std::to_string(b[472 + size_t(i)]) + ")";
        highest = std::max(highest, int(b[472 + size_t(i)]));
    }
    for (int s = 0; s < 15; ++s) {
        // Sample records are 30 bytes from byte 20 on; the fifteenth ends at 470, where the song
        // length stands.
        const uint8_t* r = &b[20 + 30 * size_t(s)];
        if (r[25] > 64) return what + " (sample " + std::to_string(s + 1) + " has volume " + std::to_string(r[25]) + ")";
        if (r[24] > 15) return what + " (sample " + std::to_string(s + 1) + " has finetune " + std::to_string(r[24]) + ")";
    }
    // Patterns count from 0: if the highest is 3, the file needs 600 + 4 * 1024 = 4696 bytes.
    if (b.size() < 600 + size_t(highest + 1) * 1024) return what + " (too short for its patterns)";
    return std::nullopt;
}

}  // namespace modrender
