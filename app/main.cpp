/*
 * Parses the command line and picks the outcome: a parse error goes to standard error with status
 * 2, help and version print to standard output with status 0, and otherwise the headless run
 * supplies the exit status.
 */
#include <cstdio>

#include "app/headless.h"
#include "app/options.h"

#ifndef KESTEL2_VERSION
#define KESTEL2_VERSION "0"
#endif

int main(int argc, char** argv) {
    app::ParsedOptions parsed = app::parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "kestel2: %s\n", parsed.error.c_str());
        return 2;
    }
    const app::Options& o = parsed.options;
    if (o.help) {
        std::fputs(app::helpText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("kestel2 %s\n", KESTEL2_VERSION);
        return 0;
    }
    // The window front-end is not built yet: every run is headless.
    return app::runHeadless(o);
}
