// The spine of the program: the entry, the start-up checks and their status
// lines, the music set-up, and the one shutdown path.
#pragma once

namespace kestel {

struct Presentation;

void startUp(Presentation& p);
void checkVga(Presentation& p);
void setUpSound(Presentation& p);
[[noreturn]] void shutDown(Presentation& p);
void fadeOutMusic(Presentation& p);

}  // namespace kestel
