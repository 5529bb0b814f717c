/*
 * Builds a PC whose drive holds the module under the program's own file name, and a program that
 * loads it from there and hands over to the rig's callback. Both sides take the card port from the
 * rig, so make the machine and the executable from the same one.
 */
#include "host/module/player_rig.h"

#include "gus/driver.h"
#include "player/player.h"
#include "startup/program.h"
#include "startup/services.h"

namespace host {

machine::MachineOptions playerMachine(const PlayerRig& rig) {
    machine::MachineOptions o;
    o.gusPresent = true;
    o.gus.basePort = rig.cardPort;
    o.gus.memoryBytes = rig.cardMemoryBytes;
    if (rig.moduleBytes) o.driveBytes[kestel::kOwnFileName] = rig.moduleBytes;
    else o.drive[kestel::kOwnFileName] = rig.modulePath;
    return o;
}

machine::Executable playerExecutable(const PlayerRig& rig) {
    kestel::BuildSettings settings;
    settings.banner = rig.banner;
    // The program's own file is the module file: the module starts at its first byte.
    settings.moduleFileOffset = 0;
    machine::Executable exe;
    exe.name = kestel::kOwnFileName;
    exe.stackBytes = kestel::kStackBytes;
    exe.image = kestel::buildImage(settings.banner);
    exe.entryOffset = kestel::ImageLayout::kEntryOffset;
    // Everything the entry needs is captured by value, so the executable does not depend on the
    // rig staying alive.
    exe.entry = [settings, port = rig.cardPort, play = rig.play](pc::Pc& pc) {
        auto program = kestel::bringUpProgram(pc, settings);
        kestel::Presentation& p = *program;
        kestel::shrinkProgramBlock(p);
        p.startup.gusBasePort = port;
        p.player.port = port;
        p.player.moduleFileOffset = settings.moduleFileOffset;
        kestel::initCard(p);
        kestel::resetSongState(p);
        bool loaded = kestel::loadModule(p, p.far(p.layout.ownFileName));
        int code = play ? play(p, loaded) : 0;
        if (loaded) kestel::freeModule(p);
        kestel::services::exitProgram(pc, code);
    };
    return exe;
}

// `done` is a reference read before each idle step; if it is already set, the player starts and
// stops with no idling between.
void playUntil(kestel::Presentation& p, const bool& done) {
    kestel::startPlayer(p);
    while (!done) p.pc.idle();
    kestel::stopPlayer(p);
}

}  // namespace host
