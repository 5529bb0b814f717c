/*
 * Takes the program from its DOS entry to its exit, with one Presentation carrying the machine,
 * the settings, the image layout and the run's state through every step. programEntry builds it
 * and shrinks the memory block, then startUp checks the display, finds the card and loads the
 * module before it masks interrupts and starts the player. The gusMissing flag links these steps:
 * once set, the module, the player and the final fade are skipped. shutDown runs the closing part,
 * opens the interrupt lines again and leaves through DOS.
 */
#include "startup/startup.h"

#include <memory>

#include "gus/driver.h"
#include "player/player.h"
#include "scenes/scenes.h"
#include "startup/program.h"
#include "startup/services.h"
#include "vga/vga.h"

#ifndef KESTEL2_BANNER
#define KESTEL2_BANNER "kestel2"
#endif

namespace kestel {

namespace {
constexpr uint16_t kPicMask = 0x21;
// Keyboard (1) and lines 3-6 masked; timer (0), cascade (2) and 7 open.
constexpr uint8_t kScenesMask = 0x7A;
}  // namespace

std::string defaultBanner() { return KESTEL2_BANNER; }

BuildSettings defaultBuildSettings() {
    BuildSettings s;
    s.banner = defaultBanner();
    s.moduleFileOffset = appendedModuleOffset();
    return s;
}

// The layout is computed from the settings member, since the parameter has been moved from by
// then. Members initialise in declaration order, so settings must stay declared before layout.
Presentation::Presentation(pc::Pc& machine, BuildSettings buildSettings)
    : pc(machine), settings(std::move(buildSettings)), layout(layoutImage(settings.banner)) {
    loadSegment = pc.entryState().cs;
    image = pc.ram(loadSegment, 0, layout.size);
}

std::unique_ptr<Presentation> bringUpProgram(pc::Pc& pc, const BuildSettings& settings) {
    auto program = std::make_unique<Presentation>(pc, settings);
    Presentation* p = program.get();
    // The handler holds a bare pointer. Returning the unique_ptr does not move the object, but the
    // Presentation must live as long as timer interrupts can arrive.
    pc.defineHandler(pc::FarPtr{ImageLayout::kTimerInterruptOffset, p->loadSegment}, [p] { timerInterrupt(*p); });
    return program;
}

void shrinkProgramBlock(Presentation& p) {
    pc::EntryState entry = p.pc.entryState();
    p.startup.pspSegment = entry.ds;
    // Counts paragraphs from the PSP up to and including the one the stack pointer falls in. With
    // the PSP at 0x1000, SS 0x1500 and SP 0x0400 that is 0x1500 + 0x40 - 0x1000 + 1 = 0x541.
    p.startup.blockParagraphs = uint16_t(entry.ss + (entry.sp >> 4) - p.startup.pspSegment + 1);
    services::resizeBlock(p.pc, p.startup.pspSegment, p.startup.blockParagraphs);
}

void programEntry(pc::Pc& pc, const BuildSettings& settings) {
    auto program = bringUpProgram(pc, settings);
    Presentation& p = *program;
    if (p.settings.observer) p.settings.observer(p);
    // Everything above the stack goes back to DOS for the module and the
    // scroller.
    shrinkProgramBlock(p);
    startUp(p);
    openingPictureWipe(p);
}

void startUp(Presentation& p) {
    services::printString(p.pc, p.far(p.layout.banner));
    checkVga(p);
    setUpSound(p);
    if (!p.startup.gusMissing) {
        // The module is read before the mask goes on: the mask would hold the
        // diskette controller's line too.
        if (!loadModule(p, p.far(p.layout.ownFileName))) {
            // Without a module the scenes must not wait for a song position
            // that never comes: the run goes on as without a card.
            p.startup.gusMissing = 1;
            // Only statuses 2 and 3 have texts of their own; any other failure is shown as a
            // missing file.
            uint32_t why = p.module.loadStatus == 2   ? p.layout.musicNotPlayable
                           : p.module.loadStatus == 3 ? p.layout.musicNoMemory
                                                      : p.layout.musicNoFile;
            services::printString(p.pc, p.far(why));
            waitFrames(p, 50);
        }
    }
    p.pc.outb(kPicMask, kScenesMask);
    p.startup.interruptsMasked = true;
    if (!p.startup.gusMissing) startPlayer(p);
}

void checkVga(Presentation& p) {
    uint8_t code = services::displayCombination(p.pc);
    // Code 0, from a BIOS that does not know the call, falls outside the range too. The refusal
    // path never returns, so startUp goes on only with an accepted display.
    if (code >= 7 && code <= 12) {
        services::printString(p.pc, p.far(p.layout.vgaFound));
        waitFrames(p, 50);
        return;
    }
    services::printString(p.pc, p.far(p.layout.vgaMissing));
    services::exitProgram(p.pc, 0);
}

void setUpSound(Presentation& p) {
    if (findCard(p)) {
        p.player.port = p.startup.gusBasePort;
        p.player.moduleFileOffset = p.settings.moduleFileOffset;
        initCard(p);
        resetSongState(p);
        services::printString(p.pc, p.far(p.layout.cardFound));
        waitFrames(p, 50);
        return;
    }
    p.startup.gusMissing = 1;
    services::printString(p.pc, p.far(p.layout.cardMissing));
    waitFrames(p, 50);
}

void shutDown(Presentation& p) {
    closingScroller(p);
    fadeOutMusic(p);
    p.pc.outb(kPicMask, 0x00);
    p.startup.interruptsMasked = false;
    setVideoMode(p, 0x03);
    services::exitProgram(p.pc, 0);
}

void fadeOutMusic(Presentation& p) {
    if (p.startup.gusMissing) return;
    for (;;) {
        waitForRetrace(p);
        // Read as signed, so a value of 0x8000 or more counts as negative and ends the fade at
        // once. Otherwise the volume drops by one per retrace: from 3 it takes three steps, and
        // the fourth pass finds 0 and leaves.
        int16_t volume = int16_t(p.player.masterVolume);
        if (volume <= 0) break;
        p.player.masterVolume = uint16_t(volume - 1);
    }
    // The player stops before the module it plays from is freed.
    stopPlayer(p);
    freeModule(p);
}

}  // namespace kestel
