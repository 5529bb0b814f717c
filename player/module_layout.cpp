#include "player/module_layout.h"

#include <algorithm>
#include <cstring>

namespace kestel {

namespace {

struct Signature {
    uint8_t bytes[4];
    uint16_t channels;
};
// Compared in this order; anything else is a 15-sample module.
constexpr Signature kSignatureTable[] = {
    {{'M', '.', 'K', '.'}, 4}, {{'F', 'L', 'T', '4'}, 4}, {{'6', 'C', 'H', 'N'}, 6},
    {{'8', 'C', 'H', 'N'}, 8}, {{'O', 'C', 'T', 'A'}, 8},
};

}  // namespace

ModuleLayout readModuleLayout(const uint8_t* header) {
    ModuleLayout l;
    for (const Signature& s : kSignatureTable) {
        if (std::memcmp(header + 1080, s.bytes, 4) == 0) {
            l.thirtyOneSamples = true;
            l.channelCount = s.channels;
            l.sampleCount = 31;
            l.headerBytes = kModuleHeaderBytes;
            l.songLengthAt = 950;
            break;
        }
    }
    const uint8_t* at = header + l.songLengthAt;
    l.songLength = at[0];
    l.restartPosition = at[1];
    std::memcpy(l.orderList.data(), at + 2, l.orderList.size());
    for (size_t i = 0; i < l.orderList.size(); ++i) {
        l.highestPattern = std::max(l.highestPattern, l.orderList[i]);
        // A pattern number of 128 or more cannot be a real pattern; at 255 the
        // 8-bit pattern count would even come out as 0 and read no pattern.
        if (l.orderList[i] >= 128 && l.unplayable == Unplayable::None) {
            l.unplayable = Unplayable::OrderEntry;
            l.unplayableAt = int(i);
        }
    }
    if (l.songLength > 128) {
        l.unplayable = Unplayable::SongLength;
        l.unplayableAt = 0;
    }
    return l;
}

}  // namespace kestel
