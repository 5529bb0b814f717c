// The desktop's icon and the page's favicon: the pager's kestrel, head and
// breast, on a night tile in the pager frame's bronze. Each size is reduced
// from one of two large drawings (the small sizes closer to the head), so
// they all show the same bird in the same light.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/make-assets/assets.h"

namespace makeassets {

struct IconImage {
    int size = 0;  // pixels across and down
    Bytes rgba;    // row by row, 4 bytes a pixel, alpha not premultiplied
};

// The sizes of the hicolor theme the icon comes in, smallest first.
const std::vector<int>& iconSizes();

// The icon at every size of iconSizes().
std::vector<IconImage> makeIcons();

// A Windows icon file holding the 16, 32 and 48 pixel images as PNG, which
// every browser takes as a favicon.
Bytes makeFavicon(const std::vector<IconImage>& icons);

// Where each file goes under the icons folder: hicolor/NxN/apps/kestel2.png
// for each size, and favicon.ico.
std::string iconFileName(int size);
inline constexpr const char* kFaviconFileName = "favicon.ico";

// The files of the icons folder, each with its bytes (the PNGs encoded here).
struct IconFile {
    std::string name;
    Bytes bytes;
};
std::vector<IconFile> iconFiles(const std::vector<IconImage>& icons);

// Writes them into `dir`, each whole or not at all, making the folders.
bool writeIcons(const std::string& dir, const std::vector<IconImage>& icons, std::string& error);

}  // namespace makeassets
