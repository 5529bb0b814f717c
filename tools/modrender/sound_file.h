// The files modrender writes: a format named by the file's extension (or by
// --format where the name says nothing, as for standard output), 16 or 24
// bits. WAV at 16 bits is the host's own writer, as kestel2 captures; the
// rest goes through libsndfile, onto the same kind of output file: written
// under a temporary name and given its own only once whole.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/modrender/sound_output.h"

namespace modrender {

enum class Format { Wav, Flac, Ogg, Opus };

// "wav", "flac", "ogg", "opus".
const char* formatName(Format f);
std::optional<Format> formatNamed(const std::string& name);
// By the name's extension, in any case; nothing for another or none.
std::optional<Format> formatOfPath(const std::string& path);
// The extension a file of the format gets: ".wav" ...
std::string extensionOf(Format f);
// What the format can hold: "" when it can, else why not ("Opus takes 8000,
// 12000, 16000, 24000 or 48000 Hz").
std::string formatRefuses(Format f, int bits, int rate);

// Opens `path` ("-" for standard output) for sound of the format. `inputs`
// are files it must not overwrite.
std::unique_ptr<SoundWriter> openSoundFile(const std::string& path, Format format, int bits, std::string& error,
                                           const std::vector<std::string>& inputs = {});

}  // namespace modrender
