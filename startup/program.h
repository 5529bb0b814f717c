// The whole presentation as one object: the state of every subsystem, built
// fresh for each run, and the program's view of its own image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gus/driver.h"
#include "platform/pc.h"
#include "player/player.h"
#include "scenes/scenes.h"
#include "startup/image.h"
#include "vga/vga.h"

namespace kestel {

struct Presentation;

// The program's own file as DOS knows it (the loader opens it for the music),
// and the stack its EXE header asks DOS for.
inline constexpr char kOwnFileName[] = "KESTEL2.EXE";
inline constexpr uint16_t kStackBytes = 2304;

// The executable's module record: this tag, then the appended module's file
// offset and length as little-endian 32-bit words (startup/module_slot.cpp
// holds it; append-module finds it by the tag and writes them in).
inline constexpr char kModuleRecordTag[] = "kestel2/module@@";
inline constexpr size_t kModuleRecordTagBytes = sizeof kModuleRecordTag - 1;

// What is fixed when the executable is built: the banner's text and the file
// offset at which the appended module begins.
struct BuildSettings {
    std::string banner;
    uint32_t moduleFileOffset = 0;
    // Sees the program's state once it exists (tools and tests watch the music).
    std::function<void(Presentation&)> observer;
};

// The banner and module offset that this executable was built with.
BuildSettings defaultBuildSettings();
std::string defaultBanner();
uint32_t appendedModuleOffset();

// The start-up data of the entry.
struct StartupState {
    uint16_t pspSegment = 0;
    uint16_t blockParagraphs = 0;
    uint16_t gusBasePort = 0x210;
    uint8_t gusMissing = 0;
    bool interruptsMasked = false;  // the start-up's mask is in force
};

struct Presentation {
    Presentation(pc::Pc& pc, BuildSettings settings);

    pc::Pc& pc;
    BuildSettings settings;
    ImageLayout layout;
    uint16_t loadSegment = 0;
    uint8_t* image = nullptr;  // the program's image in conventional memory

    StartupState startup;
    GusDriver gus;
    ModuleModel module;
    PlayerState player;
    VgaState vga;
    SceneState scenes;

    // A far pointer to, and the bytes at, an offset of the image.
    pc::FarPtr far(uint32_t imageOffset) const {
        return pc::FarPtr{uint16_t(imageOffset & 15), uint16_t(loadSegment + (imageOffset >> 4))};
    }
    uint8_t* at(uint32_t imageOffset) const { return image + imageOffset; }
};

// Lays the image out as DOS will load it and runs the program from its entry.
void programEntry(pc::Pc& pc, const BuildSettings& settings);

// The first steps of the entry, for tools and tests that run parts of the
// program: the program's state with its timer code defined at its address.
std::unique_ptr<Presentation> bringUpProgram(pc::Pc& pc, const BuildSettings& settings);
// The entry's shrink: the block keeps prefix, image and stack, the rest goes
// back to DOS. The result is not examined.
void shrinkProgramBlock(Presentation& p);

}  // namespace kestel
