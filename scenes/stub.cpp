// Until the scenes are built the run goes from the start-up to the shutdown.
#include "scenes/scenes.h"

#include "startup/program.h"
#include "startup/startup.h"

namespace kestel {

void openingPictureWipe(Presentation& p) { shutDown(p); }
void figureRise(Presentation& p) { shutDown(p); }
void textPager(Presentation& p) { shutDown(p); }
void closingScroller(Presentation&) {}

}  // namespace kestel
