/*
 * Walks argv with one cursor: next() classifies the argument under it and splits off an inline
 * value, then flag() and option() compare its name with those the caller knows. option() may move
 * the cursor on to take a value, so the loop must go back to next() after a match. Mistakes met on
 * the way are stored, not printed, and the caller has to look at failed(). The number parsers at
 * the end stand apart and report only success or failure.
 */
#include "host/cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KESTEL2_VERSION
#define KESTEL2_VERSION "0"
#endif

namespace cli {

CommandLine::CommandLine(const char* program, int argc, const char* const* argv, bool takesFiles)
    : program_(program), argc_(argc), argv_(argv), takesFiles_(takesFiles) {}

bool CommandLine::next() {
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_];
    name_ = arg_;
    inline_.clear();
    hasInline_ = false;
    option_ = false;
    if (takesFiles_ && !optionsEnded_ && arg_ == "--") {
        optionsEnded_ = true;
        return next();
    }
    // A lone "-" fails the size test and stays an operand.
    if (!takesFiles_ || (!optionsEnded_ && arg_.size() > 1 && arg_[0] == '-')) {
        option_ = true;
        // Only names with two dashes are split, at the first '=': "--a=b=c" gives "--a" and "b=c",
        // while "-o=F" stays whole.
        if (size_t eq = arg_.find('='); arg_.rfind("--", 0) == 0 && eq != std::string::npos) {
            name_ = arg_.substr(0, eq);
            inline_ = arg_.substr(eq + 1);
            hasInline_ = true;
        }
    }
    return true;
}

bool CommandLine::matches(std::initializer_list<const char*> names) const {
    if (!option_) return false;
    for (const char* n : names)
        if (name_ == n) return true;
    return false;
}

bool CommandLine::flag(std::initializer_list<const char*> names) {
    if (!matches(names)) return false;
    // Still true after a mistake, so the caller does not go on to treat the option as unknown.
    if (hasInline_) fail(name_ + " takes no value");
    return true;
}

bool CommandLine::option(std::initializer_list<const char*> names, std::string& value, const std::string& what,
                         bool emptyAllowed) {
    if (!matches(names)) return false;
    if (hasInline_) {
        value = inline_;
    } else if (i_ + 1 < argc_) {
        // The following argument is taken whatever it looks like: "--wav --trace" makes "--trace"
        // the value, and next() then passes over it.
        value = argv_[++i_];
    } else {
        needs(what);
        return true;
    }
    if (value.empty() && !emptyAllowed) needs(what);
    return true;
}

int CommandLine::usageError(const std::string& why) const { return cli::usageError(program_, why); }

std::optional<int> CommandLine::helpOrVersion(const char* help) {
    bool isHelp = flag({"--help", "-h"});
    if (!isHelp && !flag({"--version", "-V"})) return std::nullopt;
    // A mistake recorded for an earlier argument also wins over the help text.
    if (failed()) return usageError();
    if (isHelp) {
        std::fputs(help, stdout);
    } else {
        std::puts(versionLine(program_).c_str());
    }
    return kDone;
}

int CommandLine::failure(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n", program_, why.c_str());
    return kFailed;
}

int usageError(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, why.c_str(), program);
    return kBadUsage;
}

std::string versionLine(const char* program) {
    if (std::strcmp(program, "kestel2") == 0) return std::string("kestel2 ") + KESTEL2_VERSION;
    return std::string(program) + " (kestel2) " + KESTEL2_VERSION;
}

bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

bool parseWhole(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseUnsigned(const std::string& text, uint64_t& out, int base) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    // With base 0 a leading zero means octal: "010" gives 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || !end || *end != '\0') return false;
    out = v;
    return true;
}

}  // namespace cli
