// What the tools say about a module file before they play or append it. The
// verdict whether kestel2 plays it is the loader's own (player/module_layout.h);
// around it comes what a musician wants to know: whether the file is a module
// at all, what is missing from a file that ends early and how that plays, and
// which of its commands this player leaves without effect.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/module_layout.h"

namespace modcheck {

struct Report {
    kestel::ModuleLayout layout;
    std::array<uint8_t, kestel::kModuleHeaderBytes> header{};  // the file's first bytes, zeros past its end

    // The loader refuses it (loadStatus 2): why. kestel2 then runs silent.
    std::string refused;
    // Nothing says it is a module: no signature the loader knows, and a
    // 15-sample header out of its ranges. The loader would still read it, as
    // a 15-sample module, and play whatever came of it.
    std::string notAModule;
    // It ends before its data does: what is missing and how that plays.
    std::string cutOff;
    // Commands this player leaves without effect, in the patterns the song
    // plays: "E6x pattern loop (3 cells, the first at order 2, pattern 1, row 12,
    // channel 4)", one entry per kind.
    std::vector<std::string> withoutEffect;
    // Bytes of card memory the samples take (each with its guard byte).
    uint32_t cardBytes = 0;

    bool playable() const { return refused.empty(); }
};

Report examine(const std::vector<uint8_t>& file);

// Why the tools refuse a file, as each of them says it, or "" for a module
// kestel2 plays: "NAME is empty", "NAME is not a MOD file: ...", "NAME is not
// a module kestel2 plays: ...".
std::string refusal(const Report& r, size_t fileBytes, const std::string& name);

// The 20-byte title and the 22-byte sample names, printable.
std::string title(const Report& r);
std::string sampleName(const Report& r, int sample);

}  // namespace modcheck
