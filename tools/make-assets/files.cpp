/*
 * Ties each asset's file name, generated symbol and AssetSet field together in one table, and
 * moves whole sets between memory and a directory. Generation fills the fields directly, while
 * reading and writing walk the table through its member pointers. Both stop at the first failure,
 * return false and describe it in error.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/make-assets/assets.h"

namespace makeassets {

const std::array<AssetFile, 9>& assetFiles() {
    // The size is fixed by hand: raise it with each new row, since a count larger than the rows
    // leaves null names and field pointers at the end.
    static const std::array<AssetFile, 9> files = {{
        {"opening.pic", "openingPicture", &AssetSet::openingPicture},
        {"opening.pal", "openingPalette", &AssetSet::openingPalette},
        {"pager.pic", "pagerPicture", &AssetSet::pagerPicture},
        {"pager.pal", "pagerPalette", &AssetSet::pagerPalette},
        {"font.raw", "fontStrip", &AssetSet::fontStrip},
        {"pager-text.raw", "pagerText", &AssetSet::pagerText},
        {"scroller-text.raw", "scrollerText", &AssetSet::scrollerText},
        {"logo.raw", "scrollerLogo", &AssetSet::scrollerLogo},
        {"scroller.pal", "scrollerPalette", &AssetSet::scrollerPalette},
    }};
    return files;
}

AssetSet generateAssets() {
    AssetSet s;
    makeTitle(s.openingPicture, s.openingPalette);
    makePager(s.pagerPicture, s.pagerPalette);
    s.fontStrip = makeFontStrip();
    s.pagerText = makePagerText();
    s.scrollerText = makeScrollerText();
    makeLogo(s.scrollerLogo, s.scrollerPalette);
    return s;
}

namespace {

std::string joinPath(const std::string& dir, const char* name) {
    // An empty dir gives "logo.raw", not "/logo.raw", which would point at the root.
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

bool readAssets(const std::string& dir, AssetSet& set, std::string& error) {
    for (const AssetFile& f : assetFiles()) {
        std::string path = joinPath(dir, f.fileName);
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            error = path + ": cannot open (" + std::strerror(errno) + ")";
            return false;
        }
        Bytes& bytes = set.*f.field;
        // Drops old contents, as the loop below only appends.
        bytes.clear();
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        // fread returns 0 at the end and on error alike, so ask before the stream is closed.
        bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed) {
            error = path + ": read error";
            return false;
        }
    }
    return true;
}

bool writeAssets(const std::string& dir, const AssetSet& set, std::string& error) {
    for (const AssetFile& f : assetFiles()) {
        std::string path = joinPath(dir, f.fileName);
        std::string partial = path + ".part";
        std::FILE* out = std::fopen(partial.c_str(), "wb");
        if (!out) {
            error = partial + ": cannot create (" + std::strerror(errno) + ")";
            return false;
        }
        const Bytes& bytes = set.*f.field;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fclose comes first so that it runs even after a short write; it can also report a failed
        // flush.
        ok = (std::fclose(out) == 0) && ok;
        // Files renamed before a failure stay replaced, so the directory can hold a mixed set.
        if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
            std::remove(partial.c_str());
            error = path + ": cannot write";
            return false;
        }
    }
    return true;
}

}  // namespace makeassets
