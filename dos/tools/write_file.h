// A file written whole or not at all: into a temporary beside it, renamed
// into place once complete, removed on any failure. For the DOS build's host
// tools, which the build runs and which must leave nothing that looks good.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace dostools {

inline bool writeWholeFile(const std::string& path, const void* bytes, size_t n) {
    std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(n));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace dostools
