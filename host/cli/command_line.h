// How every tool reads its command line, so that they all take options alike:
// options before, between or after the file names; "--name value" and
// "--name=value" both; "--" ends the options; "-" is a file name (standard
// input or output). A mistake is said in one form, with the pointer to
// --help, and ends the tool with exit status 2.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#ifndef KESTEL2_VERSION
#define KESTEL2_VERSION "0"
#endif

namespace cli {

// The exit statuses of every tool.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // a file could not be read or written, or is not what it should be
inline constexpr int kBadUsage = 2;

class CommandLine {
public:
    CommandLine(const char* program, int argc, char** argv) : program_(program), argc_(argc), argv_(argv) {}

    // Moves to the next argument; false after the last.
    bool next() {
        if (++i_ >= argc_) return false;
        arg_ = argv_[i_];
        name_ = arg_;
        inline_.clear();
        hasInline_ = false;
        option_ = false;
        if (!optionsEnded_ && arg_ == "--") {
            optionsEnded_ = true;
            return next();
        }
        if (!optionsEnded_ && arg_.size() > 1 && arg_[0] == '-') {
            option_ = true;
            if (size_t eq = arg_.find('='); arg_.rfind("--", 0) == 0 && eq != std::string::npos) {
                name_ = arg_.substr(0, eq);
                inline_ = arg_.substr(eq + 1);
                hasInline_ = true;
            }
        }
        return true;
    }

    // An option without a value: "--trace". "--trace=x" is a mistake.
    bool flag(std::initializer_list<const char*> names) {
        if (!matches(names)) return false;
        if (hasInline_) fail(name_ + " takes no value");
        return true;
    }

    // An option with a value: "--wav F", "--wav=F" or "-o F". Without one it
    // is a mistake, which `what` describes ("the name of the WAV file").
    bool option(std::initializer_list<const char*> names, std::string& value, const char* what) {
        if (!matches(names)) return false;
        if (hasInline_) {
            value = inline_;
        } else if (i_ + 1 < argc_) {
            value = argv_[++i_];
        } else {
            fail(name_ + " needs " + what);
            return true;
        }
        if (value.empty()) fail(name_ + " needs " + what);
        return true;
    }

    // The argument is a file name, not an option.
    bool isOperand() const { return !option_; }
    const std::string& arg() const { return arg_; }
    // What the user wrote for the option matched last, without its value.
    const std::string& name() const { return name_; }

    // Records a mistake; the first one counts.
    void fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }
    bool failed() const { return !error_.empty(); }
    // The mistake recorded, said in the one form; returns the exit status.
    int usageError() const { return usageError(error_); }
    int usageError(const std::string& why) const {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_, why.c_str(), program_);
        return kBadUsage;
    }
    int unknownOption() const { return usageError("unknown option '" + name_ + "'"); }

    // "modrender (kestel2) 0.1.0", the form help2man reads.
    int version() const {
        std::printf("%s (kestel2) %s\n", program_, KESTEL2_VERSION);
        return kDone;
    }

    // -h/--help (the text `help`) and -V/--version, which every tool takes
    // alike: the exit status once one of them was given, else nothing.
    std::optional<int> helpOrVersion(const char* help) {
        bool isHelp = flag({"--help", "-h"});
        if (!isHelp && !flag({"--version", "-V"})) return std::nullopt;
        if (failed()) return usageError();
        if (!isHelp) return version();
        std::fputs(help, stdout);
        return kDone;
    }

    // A failure that is no mistake of the command line, said in the tool's
    // name; returns the exit status.
    int failure(const std::string& why) const {
        std::fprintf(stderr, "%s: %s\n", program_, why.c_str());
        return kFailed;
    }
    const char* program() const { return program_; }

private:
    bool matches(std::initializer_list<const char*> names) const {
        if (!option_) return false;
        for (const char* n : names)
            if (name_ == n) return true;
        return false;
    }

    const char* program_;
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string arg_, name_, inline_, error_;
    bool hasInline_ = false;
    bool option_ = false;
    bool optionsEnded_ = false;
};

// A decimal number, all of the text.
inline bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

// A whole number from lo to hi, all of the text.
inline bool parseWhole(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace cli
