// How kestel2 and every tool read their command lines, so that they all take
// options alike: "--name value" and "--name=value" both; for a program that
// takes files, options before, between or after them, "--" ending the
// options and "-" a file name (standard input or output). A mistake is said
// in one form, with the pointer to --help, and ends the program with
// kBadUsage.
//
// A program reads its arguments one at a time and offers each to the parts it
// is made of, as mGBA's sub-parsers do: each part takes the options it knows
// (kestel2's groups are in host/run/options.h) and the program what is left.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "host/cli/exit_status.h"

namespace cli {

class CommandLine {
public:
    // With `takesFiles` false every argument is an option, "--" too: what is
    // not one the program knows is a mistake.
    CommandLine(const char* program, int argc, const char* const* argv, bool takesFiles = true);

    // Moves to the next argument; false after the last.
    bool next();

    // An option without a value: "--trace". "--trace=x" is a mistake.
    bool flag(std::initializer_list<const char*> names);
    // An option with a value: "--wav F", "--wav=F" or "-o F". Without one it
    // is a mistake, which `what` describes ("the name of the WAV file"); so
    // is an empty one, unless `emptyAllowed`.
    bool option(std::initializer_list<const char*> names, std::string& value, const std::string& what,
                bool emptyAllowed = false);
    // The value just taken is not one the option takes: "--scale needs WHAT".
    void needs(const std::string& what) { fail(name_ + " needs " + what); }
    // An option nobody took.
    void unknown() { fail("unknown option '" + name_ + "'"); }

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
    const std::string& error() const { return error_; }

    // The mistake recorded, or `why`, said in the one form; returns kBadUsage.
    int usageError() const { return usageError(error_); }
    int usageError(const std::string& why) const;
    int unknownOption() const { return usageError("unknown option '" + name_ + "'"); }
    // -h/--help (the text `help`) and -V/--version, which every tool takes
    // alike: the exit status once one of them was given, else nothing.
    std::optional<int> helpOrVersion(const char* help);
    // A failure that is no mistake of the command line, said in the
    // program's name; returns kFailed.
    int failure(const std::string& why) const;
    const char* program() const { return program_; }

private:
    bool matches(std::initializer_list<const char*> names) const;

    const char* program_;
    int argc_;
    const char* const* argv_;
    bool takesFiles_;
    int i_ = 0;
    std::string arg_, name_, inline_, error_;
    bool hasInline_ = false;
    bool option_ = false;
    bool optionsEnded_ = false;
};

// A mistake in a command line, said as every program says one: "PROGRAM:
// WHY" and "Try 'PROGRAM --help'." on standard error; returns kBadUsage.
int usageError(const char* program, const std::string& why);
// What --version prints, the form help2man reads: "modrender (kestel2)
// 0.1.0", and "kestel2 0.1.0" for kestel2 itself.
std::string versionLine(const char* program);

// A decimal number, all of the text.
bool parseNumber(const std::string& text, double& out);
// A whole number from lo to hi, all of the text.
bool parseWhole(const std::string& text, long lo, long hi, long& out);
// A whole number without a sign, all of the text, in `base` (0 reads 0x... as
// hexadecimal, as C does).
bool parseUnsigned(const std::string& text, uint64_t& out, int base = 10);

}  // namespace cli
