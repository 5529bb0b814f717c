#include <cstdio>

#include "tools/make-assets/output.h"

namespace makeassets {

bool writeEmbedding(const std::string& path, const AssetSet& set, std::string& error) {
    std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) {
        error = partial + ": cannot create";
        return false;
    }
    std::fprintf(out,
                 "// Made by tools/make-assets from the files in assets/; do not edit.\n"
                 "#include \"assets/assets.h\"\n\nnamespace kestel::assets {\n\nnamespace {\n\n");
    for (const AssetFile& f : assetFiles()) {
        const Bytes& b = set.*f.field;
        std::fprintf(out, "// %s\nconst uint8_t %sBytes[%zu] = {", f.fileName, f.symbol, b.size());
        for (size_t i = 0; i < b.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", unsigned(b[i]));
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out, "}  // namespace\n\n");
    for (const AssetFile& f : assetFiles())
        std::fprintf(out, "std::span<const uint8_t> %s() { return %sBytes; }\n", f.symbol, f.symbol);
    std::fprintf(out, "\n}  // namespace kestel::assets\n");
    bool ok = std::ferror(out) == 0;
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        error = path + ": cannot write";
        return false;
    }
    return true;
}

}  // namespace makeassets
