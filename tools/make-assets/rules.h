// The properties the scenes rely on, checked over a set of assets. The build
// runs these over the committed files and stops when one fails, so a broken
// picture or text never reaches the program.
#pragma once

#include <string>
#include <vector>

#include "tools/make-assets/assets.h"

namespace makeassets {

// Every broken property, each as one line that names the asset, says what is
// wrong and what it would do on screen. Empty when the set is sound.
std::vector<std::string> checkAssets(const AssetSet& set);

// The characters each text may hold: those the glyph table draws, less any
// the text has no use for.
bool pagerTextCharacter(uint8_t c);
bool scrollerTextCharacter(uint8_t c);

}  // namespace makeassets
