// The appended module's file offset, a constant of the executable: the
// append-module tool finds this record by its tag and writes the offset in.
#include <cstdint>

#include "startup/program.h"

namespace kestel {

struct ModuleSlot {
    char tag[16];
    uint32_t offset;
    uint32_t length;
};

extern "C" {
extern const volatile ModuleSlot kestel2ModuleSlot;
__attribute__((used)) const volatile ModuleSlot kestel2ModuleSlot = {
    {'k', 'e', 's', 't', 'e', 'l', '2', '/', 'm', 'o', 'd', 'u', 'l', 'e', '@', '@'}, 0, 0};
}

uint32_t appendedModuleOffset() { return kestel2ModuleSlot.offset; }

}  // namespace kestel
