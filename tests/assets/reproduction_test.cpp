// The committed assets and module are what the generator and the composer
// make, byte for byte, and the build carries exactly the committed assets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "assets/assets.h"
#include "tools/compose-module/song.h"
#include "tools/make-assets/assets.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string kAssets = std::string(K2_SOURCE_DIR) + "/assets/";

TEST(Reproduction, GeneratorMakesTheCommittedAssetsByteForByte) {
    makeassets::AssetSet made = makeassets::generateAssets();
    for (const auto& f : makeassets::assetFiles()) {
        std::vector<uint8_t> committed = readFile(kAssets + f.fileName);
        ASSERT_FALSE(committed.empty()) << f.fileName << " is missing";
        EXPECT_TRUE(made.*f.field == committed)
            << "assets/" << f.fileName << " differs from what tools/make-assets makes; run make-assets --out assets";
    }
}

TEST(Reproduction, ProgramCarriesTheCommittedAssets) {
    namespace a = kestel::assets;
    struct Embedded {
        const char* file;
        std::span<const uint8_t> bytes;
    };
    for (const Embedded& e : {Embedded{"opening.pic", a::openingPicture()}, Embedded{"opening.pal", a::openingPalette()},
                              Embedded{"pager.pic", a::pagerPicture()}, Embedded{"pager.pal", a::pagerPalette()},
                              Embedded{"font.raw", a::fontStrip()}, Embedded{"pager-text.raw", a::pagerText()},
                              Embedded{"scroller-text.raw", a::scrollerText()}, Embedded{"logo.raw", a::scrollerLogo()},
                              Embedded{"scroller.pal", a::scrollerPalette()}}) {
        std::vector<uint8_t> committed = readFile(kAssets + e.file);
        EXPECT_TRUE(std::equal(e.bytes.begin(), e.bytes.end(), committed.begin(), committed.end())) << e.file;
    }
}

TEST(Reproduction, ComposerMakesTheCommittedModuleByteForByte) {
    std::vector<uint8_t> committed = readFile(kAssets + "kestel2.mod");
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(composer::composeModuleFile() == committed)
        << "assets/kestel2.mod differs from what tools/compose-module makes; run compose-module --out assets/kestel2.mod";
}

}  // namespace
