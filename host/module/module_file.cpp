/*
 * Reads as much of a file as its module header accounts for, and notes whether more follows. The
 * header is read first because its sample lengths and pattern count set how much else to ask for,
 * so a long or endless input is not read to its end. A file that ends early still counts as read;
 * examine reports what it lacks.
 */
#include "host/module/module_file.h"

#include <algorithm>

#include "host/media/files.h"
#include "player/module_layout.h"

namespace modcheck {

// Reads a whole kModuleHeaderBytes header, so a shorter one must be filled up by the caller first.
uint64_t describedModuleBytes(const uint8_t* header) {
    kestel::ModuleLayout l = kestel::readModuleLayout(header);
    uint64_t bytes = l.patternsEnd();
    for (int s = 0; s < l.sampleCount; ++s) bytes += kestel::sampleFileBytes(header, s);
    return bytes;
}

std::string ModuleFile::beyondItsEnd() const {
    if (!goesOn) return {};
    // With the file's size known the surplus can be given: 5000 bytes with 4800 described are 200
    // more. Otherwise only that there is more.
    if (fileBytes)
        return "it holds " + host::byteCount(*fileBytes - describedBytes) + " more than the " +
               std::to_string(describedBytes) + " its header describes";
    return "it goes on past the " + host::byteCount(describedBytes) + " its header describes";
}

bool readModuleFile(const std::string& path, ModuleFile& file, std::string& error) {
    file = ModuleFile{};
    host::InputFile in;
    if (!in.open(path, error)) return false;
    file.name = in.name();
    file.fileBytes = in.size();
    if (!in.readMore(file.bytes, kestel::kModuleHeaderBytes, error)) return false;
    // Zeros stand in for what a short file lacks, as in examine, so both see the same layout.
    uint8_t header[kestel::kModuleHeaderBytes] = {};
    std::copy(file.bytes.begin(), file.bytes.end(), header);
    file.describedBytes = describedModuleBytes(header);
    if (file.describedBytes > file.bytes.size() &&
        !in.readMore(file.bytes, size_t(file.describedBytes - file.bytes.size()), error))
        return false;
    if (file.bytes.size() > file.describedBytes) {
        // A header read in full but a module shorter than that: the rest is
        // past its end too.
        file.bytes.resize(size_t(file.describedBytes));
        file.goesOn = true;
        return true;
    }
    if (file.bytes.size() < file.describedBytes) return true;  // cut off: examine says so
    std::string probe;
    file.goesOn = !in.atEnd(probe);
    // A failed read is told through `probe`, so the answer of atEnd counts only while that stays
    // empty.
    if (!probe.empty()) {
        error = probe;
        return false;
    }
    return true;
}

}  // namespace modcheck
