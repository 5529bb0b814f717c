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

static_assert(sizeof(ModuleSlot::tag) == kModuleRecordTagBytes);

// The tag copied at compile time: the executable holds its bytes here alone.
constexpr ModuleSlot emptySlot() {
    ModuleSlot slot{};
    for (size_t i = 0; i < kModuleRecordTagBytes; ++i) slot.tag[i] = kModuleRecordTag[i];
    return slot;
}

extern "C" {
extern const volatile ModuleSlot kestel2ModuleSlot;
__attribute__((used)) const volatile ModuleSlot kestel2ModuleSlot = emptySlot();
}

uint32_t appendedModuleOffset() { return kestel2ModuleSlot.offset; }

}  // namespace kestel
