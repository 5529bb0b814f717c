// Puts a module at the end of a kestel2 executable and records where it
// starts in the executable's module record, replacing any module appended
// before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/program.h"

namespace appendmodule {

// The record: the program's tag (kestel::kModuleRecordTag), then the offset
// and the length (little-endian 32-bit words).
inline constexpr size_t kTagBytes = kestel::kModuleRecordTagBytes;
inline constexpr size_t kRecordBytes = kTagBytes + 8;

struct Record {
    size_t at = 0;  // where the tag begins
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The executable's one module record. The executable proper ends at the
// offset of a module appended before, and only a record there counts: a
// module's own bytes may hold anything. False, with the reason, unless there
// is exactly one.
bool findRecord(const std::vector<uint8_t>& file, Record& record, std::string& error);

// The executable with `module` appended in place of any earlier one, its
// record pointing at it. False, with the reason, when that cannot be.
bool appendModule(std::vector<uint8_t>& file, const std::vector<uint8_t>& module, std::string& error);

// The executable as the linker made it: any module appended before cut off
// and the record empty again, so that tools which rewrite the file's sections
// (strip, dwz) see no bytes after them. False, with the reason, when the
// record cannot be found.
bool detachModule(std::vector<uint8_t>& file, std::string& error);

// What append-module makes of the two files, wherever they come from (the
// command line, a file dropped on the browser page): the module must hold
// something and, unless `force`, be one that kestel2's loader plays (the
// loader's own check, host/module/module_check.h); then it goes in and
// `record` says where. False, with the reason for the person, otherwise;
// `notModuleHint` follows the reason when the module is refused. What the
// person should know of a module taken anyway (with `force`, or cut off) goes
// to `warnings`, a line each.
bool appendNamedModule(std::vector<uint8_t>& exe, const std::string& exeName, const std::vector<uint8_t>& module,
                       const std::string& moduleName, bool force, const std::string& notModuleHint, Record& record,
                       std::string& error, std::vector<std::string>* warnings = nullptr);

// The line that says it is done: "OUT carries MODULE (N bytes from offset X)".
std::string carriesLine(const std::string& exeName, const std::string& moduleName, const Record& record);

}  // namespace appendmodule
