// Reads the module appended to the executable: the header into the image's
// buffer, every pattern into one DOS block, every sample into card memory.
#include <algorithm>
#include <cstring>

#include "gus/driver.h"
#include "player/module_layout.h"
#include "player/player.h"
#include "player/tables.h"
#include "startup/program.h"
#include "startup/services.h"

namespace kestel {

namespace {

constexpr uint32_t kBankBytes = 256u * 1024u;
constexpr uint16_t kStagingParagraphs = 4096;

uint16_t bigEndian(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// The open module file, read strictly front to back from moduleFileOffset. The
// position is counted here so that data the loader passes over can be skipped
// with a seek from the start of the file.
struct ModuleFile {
    Presentation& p;
    uint32_t position = 0;
    bool lost = false;  // a seek failed: nothing more can be trusted to come from the file

    void seek(uint32_t to) {
        position = to;
        if (!services::seekFile(p.pc, p.module.fileHandle, to)) lost = true;
    }
    void skip(uint32_t bytes) {
        if (bytes) seek(position + bytes);
    }
    // Whatever the file does not give (it ended early, or the read failed)
    // arrives as zeros: the buffers never keep what they held before.
    void read(pc::FarPtr to, uint16_t count) {
        if (count == 0) return;  // the rest of a pattern store of whole 64 KB pieces
        uint16_t got = 0;
        if (!lost && !services::readFile(p.pc, p.module.fileHandle, to, count, got)) got = 0;
        got = std::min(got, count);
        position += count;
        if (got == count) return;
        if (uint8_t* bytes = p.pc.ram(to.segment, to.offset, count)) {
            std::memset(bytes + got, 0, size_t(count - got));
        } else {
            for (uint32_t i = got; i < count; ++i) p.pc.writeb(to.segment, uint16_t(to.offset + i), 0);
        }
        // The next read must not come from where the short one stopped.
        if (!lost) seek(position);
    }
};

// How much memory the card has, in whole 256 KB banks, by writing a byte to the
// start of each bank above the first and reading it back. Bank 0 is there: the
// probe found the card. A bank that answers at address 0 instead is no bank.
void pokeByte(Presentation& p, uint32_t address, uint8_t value) {
    pokeCardByte(p, uint16_t(address), uint8_t(address >> 16), value);
}

uint8_t peekByte(Presentation& p, uint32_t address) { return peekCardByte(p, uint16_t(address), uint8_t(address >> 16)); }

uint32_t measureCardMemory(Presentation& p) {
    pokeByte(p, 0, 0x00);
    uint32_t bytes = kBankBytes;
    for (uint32_t bank = 1; bank < 4; ++bank) {
        uint32_t at = bank * kBankBytes;
        pokeByte(p, at, 0xAA);
        pokeByte(p, at + 1, 0x55);  // so that a floating bus does not hold 0xAA
        if (peekByte(p, at) != 0xAA || peekByte(p, 0) != 0x00) break;
        bytes += kBankBytes;
    }
    return bytes;
}

void setPan(Presentation& p) {
    const uint8_t* pans = p.module.channelCount == 8   ? panTable8.data()
                          : p.module.channelCount == 6 ? panTable6.data()
                                                       : panTable4.data();
    for (uint16_t k = 0; k < p.module.channelCount; ++k) {
        selectVoice(p, uint8_t(k));
        writeVoiceByte(p, gusreg::kPan, pans[k]);
    }
}

void readPatterns(ModuleFile& file, uint16_t segment, uint32_t size) {
    // One DOS read moves at most 65,535 bytes: each whole 64 KB goes in two reads.
    uint32_t whole = size >> 16;
    for (uint32_t k = 0; k < whole; ++k) {
        uint16_t piece = uint16_t(segment + k * 0x1000);
        file.read(pc::FarPtr{0, piece}, 0xFFFF);
        file.read(pc::FarPtr{0xFFFF, piece}, 1);
    }
    file.read(pc::FarPtr{0, uint16_t(segment + whole * 0x1000)}, uint16_t(size & 0xFFFF));
}

void uploadSample(Presentation& p, const uint8_t* bytes, uint32_t start, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) pokeByte(p, start + i, bytes[i]);
    // The card blends each byte with the next: a copy of the last byte keeps the
    // sample's end from blending into the next sample's start.
    pokeByte(p, start + length, bytes[length - 1]);
}

void readSamples(Presentation& p, ModuleFile& file, const uint8_t* header, int sampleCount) {
    ModuleModel& m = p.module;
    SampleTable& t = m.sampleTable;
    const uint8_t* staging = p.pc.ram(m.stagingBuffer, 0, 0x10000);
    uint32_t next = 0;
    bool cardFull = false;
    for (int s = 0; s < sampleCount; ++s) {
        const uint8_t* record = sampleRecord(header, s);
        uint32_t dataBytes = sampleFileBytes(header, s);
        uint32_t words = dataBytes / 2;
        t.sampleLength[size_t(s)] = 0;
        t.cardStart[size_t(s)] = 0;
        uint32_t length = 0;
        if (words > 2) {
            // Longer than one read can carry: keep what fits and pass over the
            // rest, so that the samples after it still find their own data.
            uint32_t keep = std::min(dataBytes, kLongestSample);
            // A sample that does not fit, and every one after it, stays silent
            // rather than wrapping onto the samples already loaded.
            if (!cardFull && next + keep + 1 > m.cardMemoryBytes) cardFull = true;
            if (!cardFull) {
                file.read(pc::FarPtr{0, m.stagingBuffer}, uint16_t(keep));
                uploadSample(p, staging, next, keep);
                t.cardStart[size_t(s)] = next;
                length = keep;
                next += keep + 1;
            } else {
                file.skip(keep);
            }
            file.skip(dataBytes - keep);
        } else {
            file.skip(dataBytes);
        }
        t.sampleLength[size_t(s)] = uint16_t(length);
        // Only four bits of finetune mean anything; the rest of the byte is noise.
        t.finetune[size_t(s)] = record[24] & 0x0F;
        t.sampleVolume[size_t(s)] = record[25];
        uint32_t loopStart = bigEndian(record + 26);
        uint32_t loopLength = bigEndian(record + 28);
        if (m.thirtyOneSamples) {
            loopStart *= 2;
            loopLength *= 2;
        }
        if (loopStart >= length) {
            // A loop that would begin past the end is no loop at all.
            loopStart = 0;
            loopLength = 0;
        } else if (loopStart + loopLength > length) {
            loopLength = length - loopStart;
        }
        t.loopStart[size_t(s)] = uint16_t(loopStart);
        t.loopLength[size_t(s)] = uint16_t(loopLength);
    }
    m.nextCardAddressLow = uint16_t(next);
    m.nextCardAddressHigh = uint8_t(next >> 16);
}

bool parseModule(Presentation& p, ModuleFile& file) {
    ModuleModel& m = p.module;
    p.player.masterVolume = 64;
    m.channelCount = 4;
    uint8_t* header = p.at(p.layout.moduleHeader);
    file.read(p.far(p.layout.moduleHeader), kModuleHeaderBytes);

    ModuleLayout layout = readModuleLayout(header);
    if (layout.thirtyOneSamples) {
        m.thirtyOneSamples = 1;
        m.channelCount = layout.channelCount;
    } else {
        file.seek(p.player.moduleFileOffset);
        std::memset(header, 0, kModuleHeaderBytes);
        file.read(p.far(p.layout.moduleHeader), uint16_t(layout.headerBytes));
        m.thirtyOneSamples = 0;
    }
    m.songLength = layout.songLength;
    m.restartPosition = layout.restartPosition;
    m.orderList = layout.orderList;
    if (layout.unplayable != Unplayable::None) {
        m.loadStatus = kNotPlayable;
        setPan(p);
        return false;
    }

    uint32_t size = layout.patternBytes();
    uint16_t segment = 0;
    if (!services::allocateBlock(p.pc, uint16_t(size / 16), segment)) {
        m.loadStatus = kNoMemory;
        setPan(p);
        return false;
    }
    m.patternStore = segment;
    m.patternStoreBytes = size;
    m.patterns = p.pc.ram(segment, 0, size);
    readPatterns(file, segment, size);

    m.cardMemoryBytes = measureCardMemory(p);
    if (!services::allocateBlock(p.pc, kStagingParagraphs, m.stagingBuffer)) {
        // No buffer to read samples through: give the patterns back too, since
        // nothing will play them and the scroller needs the memory later.
        services::freeBlock(p.pc, m.patternStore);
        m.patternStore = 0;
        m.patterns = nullptr;
        m.patternStoreBytes = 0;
        m.stagingBuffer = 0;
        m.loadStatus = kNoMemory;
        setPan(p);
        return false;
    }
    readSamples(p, file, header, layout.sampleCount);
    services::freeBlock(p.pc, m.stagingBuffer);
    m.stagingBuffer = 0;
    m.loadStatus = kLoaded;
    setPan(p);
    return true;
}

}  // namespace

bool loadModule(Presentation& p, pc::FarPtr fileName) {
    if (!services::openFile(p.pc, fileName, p.module.fileHandle)) {
        p.module.loadStatus = kNoFile;
        return false;
    }
    ModuleFile file{p};
    file.seek(p.player.moduleFileOffset);
    bool loaded = parseModule(p, file);
    services::closeFile(p.pc, p.module.fileHandle);
    return loaded;
}

void freeModule(Presentation& p) {
    if (p.module.patternStore) services::freeBlock(p.pc, p.module.patternStore);
    p.module.patternStore = 0;
    p.module.patterns = nullptr;
    p.module.patternStoreBytes = 0;
}

}  // namespace kestel
