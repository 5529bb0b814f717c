// The order in which several modules are rendered at once, and which of them
// get the stage threads (tools/modrender/threads.h). A collection's wall time
// is bounded by its longest module as much as by its total: the long ones
// begin first, so that the short ones fill the cores around them at the end,
// and a module too long to finish within its share of the cores is rendered
// in stages, on more than one core. Only the speed depends on this: the files
// and the messages are the same whatever the order and the threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modrender {

// The song's length once through in seconds, read from its patterns alone
// (speed and tempo commands, breaks, jumps and row delays), with no
// emulation: a cheap guess at how long its render takes. 0 for bytes that
// are no module kestel2 plays.
double guessSeconds(const std::vector<uint8_t>& bytes);
// The same of a module file; -1 where it cannot be read ahead without being
// consumed (standard input, a FIFO, a device) or not at all.
double guessSecondsOfFile(const std::string& path);

struct Schedule {
    std::vector<size_t> order;  // the modules' indices, in the order they begin
    std::vector<char> staged;   // by index: rendered in stages, on several cores
};

// `cost[i]` is module i's guess (-1: not known, taken as the longest, since
// it may well be); the renders have `cores` cores (-j), one module on each
// where there are as many modules.
Schedule schedule(const std::vector<double>& cost, size_t cores);

}  // namespace modrender
