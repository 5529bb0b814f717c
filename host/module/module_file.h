// A module file as a user names it (a file, a FIFO, a device, "-" for
// standard input): read once, and never further than its header says the
// module goes. A MOD's header gives the size of everything after it (the
// patterns its order list names, the samples' lengths), at most some 4.6 MB,
// so neither /dev/zero nor a module followed by gigabytes of something else
// takes more than that to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modcheck {

// The most any header can describe: 31 samples of 128 KB and 256 patterns
// of 8 channels behind a 31-sample header.
inline constexpr uint64_t kLargestModuleBytes = 1084 + 256ull * 64 * 4 * 8 + 31ull * 65535 * 2;

struct ModuleFile {
    std::string name;              // as messages name it: its path, or "standard input"
    std::vector<uint8_t> bytes;    // from its start to the end its header describes, or to its own end
    uint64_t describedBytes = 0;   // the header's idea of the module's size
    bool goesOn = false;           // the input holds more after that
    std::optional<uint64_t> fileBytes;  // a regular file's whole size

    // What follows the module, said for the person, or "": "it holds
    // 2147483648 bytes more than the 125494 its header describes", or "it
    // goes on past ..." where the input's size is not known.
    std::string beyondItsEnd() const;
};

// The module's bytes from `path`; false with the reason when it cannot be
// read at all (whether it is a module is modcheck::examine's to say).
bool readModuleFile(const std::string& path, ModuleFile& file, std::string& error);

// The size of the module the header describes, `header` holding its first
// 1084 bytes (zeros past the end of a shorter file).
uint64_t describedModuleBytes(const uint8_t* header);

}  // namespace modcheck
