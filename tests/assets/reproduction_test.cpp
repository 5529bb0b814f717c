// The committed assets and module are what the generator and the composer
// make, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/compose-module/song.h"
#include "tools/make-assets/assets.h"
#include "tools/make-assets/icon.h"

namespace {

// Reads the whole file into memory. A path that cannot be opened gives an empty vector, just as an
// empty file does, so callers check for empty before they compare.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes; formatted reading would skip those that look
    // like white space.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Ends in a slash, so file names are appended directly.
const std::string kAssets = std::string(K2_SOURCE_DIR) + "/assets/";

TEST(Reproduction, GeneratorMakesTheCommittedAssetsByteForByte) {
    makeassets::AssetSet made = makeassets::generateAssets();
    for (const auto& f : makeassets::assetFiles()) {
        std::vector<uint8_t> committed = readFile(kAssets + f.fileName);
        // A missing file ends the test here, while a differing one below lets the loop go on to
        // the next asset.
        ASSERT_FALSE(committed.empty()) << f.fileName << " is missing";
        // The table's `field` is a pointer to member that picks this file's bytes out of the one
        // generated set. Comparing inside EXPECT_TRUE keeps a failure from printing the vectors'
        // contents.
        EXPECT_TRUE(made.*f.field == committed)
            << "assets/" << f.fileName << " differs from what tools/make-assets makes; run make-assets --out assets";
    }
}

TEST(Reproduction, GeneratorMakesTheCommittedIconsByteForByte) {
    for (const makeassets::IconFile& f : makeassets::iconFiles(makeassets::makeIcons())) {
        std::vector<uint8_t> committed = readFile(kAssets + "icons/" + f.name);
        ASSERT_FALSE(committed.empty()) << "assets/icons/" << f.name << " is missing";
        EXPECT_TRUE(f.bytes == committed) << "assets/icons/" << f.name
                                          << " differs from what tools/make-assets draws; run make-assets --icons assets/icons";
    }
}

TEST(Reproduction, ComposerMakesTheCommittedModuleByteForByte) {
    std::vector<uint8_t> committed = readFile(kAssets + "kestel2.mod");
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(composer::composeModuleFile() == committed)
        << "assets/kestel2.mod differs from what tools/compose-module makes; run compose-module --out assets/kestel2.mod";
}

}  // namespace
