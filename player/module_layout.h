// How the loader reads a module's header: the layout its signature selects,
// where the patterns and the samples lie, and whether the header's song can
// be played at all. The loader decides by it, and the tools ask it before
// they play or append a file, so that they take exactly what the program
// plays.
#pragma once

#include <array>
#include <cstdint>

namespace kestel {

inline constexpr uint32_t kModuleHeaderBytes = 1084;
inline constexpr int kSampleRecordBytes = 30;
inline constexpr uint32_t kPatternRows = 64;
// What one DOS read into the 64 KB staging buffer can carry of a sample: the
// rest of a longer one is passed over.
inline constexpr uint32_t kLongestSample = 65534;

// Why the loader refuses a header (loadStatus 2).
enum class Unplayable : uint8_t {
    None,
    SongLength,  // above 128
    OrderEntry,  // an order-list entry of 128 or more: no real pattern
};

struct ModuleLayout {
    bool thirtyOneSamples = false;
    uint16_t channelCount = 4;
    int sampleCount = 15;
    uint32_t headerBytes = 600;  // where the patterns begin
    uint32_t songLengthAt = 470;  // the song length; the restart byte and the order list follow
    uint8_t songLength = 0;
    uint8_t restartPosition = 0;
    std::array<uint8_t, 128> orderList{};
    uint8_t highestPattern = 0;  // the largest of all 128 entries, played or not

    Unplayable unplayable = Unplayable::None;
    int unplayableAt = 0;  // the order-list index of the first entry out of range

    uint32_t patternBytes() const { return (uint32_t(highestPattern) + 1) * kPatternRows * 4u * channelCount; }
    uint32_t patternsEnd() const { return headerBytes + patternBytes(); }
};

// `header` holds the module's first 1084 bytes, zeros past the end of a file
// shorter than that (the loader's reads give zeros there too).
ModuleLayout readModuleLayout(const uint8_t* header);

// The record of sample s (0-based) in the header.
inline const uint8_t* sampleRecord(const uint8_t* header, int s) { return header + 20 + kSampleRecordBytes * s; }
// The bytes of sample s's data in the file: its length word times 2.
inline uint32_t sampleFileBytes(const uint8_t* header, int s) {
    const uint8_t* r = sampleRecord(header, s);
    return uint32_t(r[22] << 8 | r[23]) * 2u;
}

}  // namespace kestel
