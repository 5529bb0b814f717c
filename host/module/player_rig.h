// The player on its own, with no scenes: the program brought up as its entry
// brings it up (its image, its handlers, its block shrunk to what it needs),
// the card at its port set up, the song reset, and the module loaded by the
// program's own loader from the program's own file, which stands for the
// module file itself. The engine under modrender and the loader's fuzz
// target: what they do with the player once it is there is theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/gus/gf1.h"
#include "machine/machine.h"

namespace kestel {
struct Presentation;
}

namespace host {

struct PlayerRig {
    std::string modulePath;  // the host file that the program's own file stands for
    // Or the module's bytes, read once (host/module/module_file.h): the
    // loader reads these, and the path is not opened.
    std::shared_ptr<const std::vector<uint8_t>> moduleBytes;
    uint16_t cardPort = machine::kGf1DefaultPort;
    uint32_t cardMemoryBytes = machine::kGf1MaxMemoryBytes;
    std::string banner = "player";
    // With the player brought up and the module's load done: `loaded` false
    // when the loader refused it (p.module.loadStatus says why). Returns the
    // program's exit code; a module loaded is freed after it.
    std::function<int(kestel::Presentation& p, bool loaded)> play;
};

// The PC the rig runs on: the card at its port with its memory, the module
// file as the program's own file.
machine::MachineOptions playerMachine(const PlayerRig& rig);
// The program that brings the player up and hands it to `rig.play`.
machine::Executable playerExecutable(const PlayerRig& rig);
// The music until `done` is set (by an event of the machine's or a tick of
// the player's): the player started, the PC idle meanwhile, then stopped.
void playUntil(kestel::Presentation& p, const bool& done);

}  // namespace host
