// What the generator writes besides the assets themselves: the C++ source
// that builds them into the program, and PNG previews for people.
#pragma once

#include <string>

#include "tools/make-assets/assets.h"

namespace makeassets {

// A C++ source defining every accessor of assets/assets.h over the bytes of
// the set. Written to a temporary name and renamed into place.
bool writeEmbedding(const std::string& path, const AssetSet& set, std::string& error);

// One PNG per picture (title, pager, logo, glyph strip) and a few views of
// how the scenes show them (a pager page revealed, the scroller over the
// logo). `scale` repeats pixels; `aspect` stretches rows to the 4:3 shape a
// monitor gives mode 13h.
bool writePreviews(const std::string& dir, const AssetSet& set, int scale, bool aspect, std::string& error);

}  // namespace makeassets
