#include "tools/modrender/play.h"
namespace modrender {
int playModules(const Settings&) { return 1; }
}
