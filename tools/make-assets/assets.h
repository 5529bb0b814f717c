// The presentation's data blocks as the generator makes them, and where each
// one lives in the assets folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace makeassets {

using Bytes = std::vector<uint8_t>;

struct AssetSet {
    Bytes openingPicture, openingPalette;
    Bytes pagerPicture, pagerPalette;
    Bytes fontStrip;
    Bytes pagerText, scrollerText;
    Bytes scrollerLogo, scrollerPalette;
};

struct AssetFile {
    const char* fileName;  // in the assets folder
    const char* symbol;    // the accessor in kestel::assets
    Bytes AssetSet::*field;
};

// Every asset, in the order the program's image holds them.
const std::array<AssetFile, 9>& assetFiles();

// The whole set, made from nothing but this program's code.
AssetSet generateAssets();

// Each of these makes one asset (or a picture with its palette).
void makeTitle(Bytes& picture, Bytes& palette);
void makePager(Bytes& picture, Bytes& palette);
void makeLogo(Bytes& logo, Bytes& palette);
Bytes makeFontStrip();
Bytes makePagerText();
Bytes makeScrollerText();

// Reads every file of the set from `dir`; on failure names the file and why.
bool readAssets(const std::string& dir, AssetSet& set, std::string& error);
// Writes every file, each first to a temporary name and then renamed, so an
// interrupted run never leaves a half-written asset behind.
bool writeAssets(const std::string& dir, const AssetSet& set, std::string& error);

}  // namespace makeassets
