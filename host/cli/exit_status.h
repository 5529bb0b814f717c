// The exit statuses of kestel2 and every tool: one table, which each
// program's --help says in its own words.
#pragma once

namespace cli {

inline constexpr int kDone = 0;
// A file could not be read or written, or is not what it should be; for
// kestel2, a capture file that could not be completed.
inline constexpr int kFailed = 1;
// A mistake in the command line (for kestel2 also a capture file that cannot
// be made before the run).
inline constexpr int kBadUsage = 2;
// kestel2: the emulated PC stopped on a fault.
inline constexpr int kCrashed = 70;
// kestel2: stopped by signal N, the status is kSignalled + N (Ctrl+C: 130).
inline constexpr int kSignalled = 128;

}  // namespace cli
