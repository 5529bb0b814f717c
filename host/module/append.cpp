/*
 * Keeps an appended module and the record inside the executable in step, working on byte vectors
 * in memory rather than on files. The other operations rest on findRecord: it locates the record
 * and decides where the executable proper ends, and only then may bytes be cut, patched or added.
 * appendModule cuts at that end, writes the new offset and length into the record, then adds the
 * module. appendNamedModule puts the modcheck verdict in front of this and reads the record back
 * afterwards for its caller.
 */
#include "host/module/append.h"

#include <algorithm>
#include <cstring>

#include "host/media/files.h"
#include "host/module/module_check.h"

namespace appendmodule {

namespace {
// Each byte is widened before the shift: a plain uint8_t becomes an int, and a top byte of 0x80 or
// more shifted by 24 would land in its sign bit. The bytes 00 10 00 00 give 4096 on any host.
uint32_t get32(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24; }
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Only a tag that lies wholly before `end` counts; one that straddles it is not found.
std::vector<size_t> occurrences(const std::vector<uint8_t>& file, size_t end) {
    std::vector<size_t> at;
    const uint8_t* tag = reinterpret_cast<const uint8_t*>(kestel::kModuleRecordTag);
    auto from = file.begin();
    auto last = file.begin() + std::ptrdiff_t(std::min(end, file.size()));
    for (;;) {
        auto it = std::search(from, last, tag, tag + kTagBytes);
        if (it == last) break;
        at.push_back(size_t(it - file.begin()));
        // One byte on, not a whole tag, so that overlapping matches are counted too.
        from = it + 1;
    }
    return at;
}
}  // namespace

bool findRecord(const std::vector<uint8_t>& file, Record& record, std::string& error) {
    std::vector<size_t> all = occurrences(file, file.size());
    if (all.empty()) {
        error = "it has no module record: this is not a kestel2 executable";
        return false;
    }
    // The executable's own record comes first; an earlier module begins where
    // it says, and whatever that module holds does not count.
    size_t first = all.front();
    // Finding the tag does not promise the eight bytes after it, and get32 below reads them
    // unchecked.
    if (first + kRecordBytes > file.size()) {
        error = "its module record is cut off at the end of the file";
        return false;
    }
    uint32_t offset = get32(&file[first + kTagBytes]);
    // The offset bounds the search only if it lies between the record's end and the file's end.
    // With 9000 in a 12000-byte file, a second tag at 10000 belongs to the module and is ignored.
    // An offset of 0, or one out of range, has the whole file searched.
    size_t proper = offset != 0 && offset >= first + kRecordBytes && offset <= file.size() ? offset : file.size();
    std::vector<size_t> own = occurrences(file, proper);
    // The first tag lies before `proper` in either case, so a wrong count here means two or more.
    if (own.size() != 1) {
        error = "it has " + std::to_string(own.size()) + " module records where there must be exactly one";
        return false;
    }
    record.at = first;
    record.offset = offset;
    record.length = get32(&file[first + kTagBytes + 4]);
    // The two differ just when a nonzero offset failed the range test above.
    if (offset != 0 && proper != offset) {
        error = "its module record says a module starts at " + std::to_string(offset) + ", beyond the file's " +
                std::to_string(file.size()) + " bytes: the file is damaged";
        return false;
    }
    return true;
}

bool appendModule(std::vector<uint8_t>& file, const std::vector<uint8_t>& module, std::string& error) {
    Record r;
    if (!findRecord(file, r, error)) return false;
    // A module appended before goes: the executable proper ends where it began.
    if (r.offset != 0) file.resize(r.offset);
    // With the sum within 32 bits, the offset and the length each fit their word as well.
    if (file.size() + module.size() > 0xFFFFFFFFull) {
        error = "the executable and the module together would pass 4 GB, more than the record can say";
        return false;
    }
    // The size is taken before the insert, as that is where the module will start: 40000 bytes of
    // executable and 10000 of module record 40000 and 10000. The cut above leaves r.at valid,
    // since the record lies before the offset.
    put32(&file[r.at + kTagBytes], uint32_t(file.size()));
    put32(&file[r.at + kTagBytes + 4], uint32_t(module.size()));
    file.insert(file.end(), module.begin(), module.end());
    return true;
}

bool detachModule(std::vector<uint8_t>& file, std::string& error) {
    Record r;
    if (!findRecord(file, r, error)) return false;
    if (r.offset != 0) file.resize(r.offset);
    // An offset of 0 is what findRecord takes for no module, so the next search covers the whole
    // file.
    put32(&file[r.at + kTagBytes], 0);
    put32(&file[r.at + kTagBytes + 4], 0);
    return true;
}

bool appendNamedModule(std::vector<uint8_t>& exe, const std::string& exeName, const std::vector<uint8_t>& module,
                       const std::string& moduleName, bool force, const std::string& notModuleHint, Record& record,
                       std::string& error, std::vector<std::string>* warnings) {
    std::vector<std::string> notes;
    modcheck::Report report = modcheck::examine(module);
    std::string verdict = modcheck::refusal(report, module.size(), moduleName);
    // Asked before `force` is looked at: an empty module is refused even then.
    if (module.empty()) {
        error = verdict;
        return false;
    }
    if (!verdict.empty()) {
        if (!force) {
            error = verdict + notModuleHint;
            return false;
        }
        notes.push_back(verdict);
        if (!report.playable())
            notes.push_back("kestel2 will say \"Music NOT loaded: not a playable module!\" and run without music");
    }
    // Outside the block above, because a module that ends early can still pass the verdict and
    // goes in without `force`.
    if (!report.cutOff.empty()) notes.push_back(moduleName + " is cut off: " + report.cutOff);
    if (!appendModule(exe, module, error)) {
        error = exeName + ": " + error;
        return false;
    }
    // Handed over only once the module is in, so a refused call adds no warnings.
    if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
    std::string unused;
    return findRecord(exe, record, unused);
}

std::string carriesLine(const std::string& exeName, const std::string& moduleName, const Record& record) {
    return exeName + " carries " + moduleName + " (" + host::byteCount(record.length) + " from offset " +
           std::to_string(record.offset) + ")";
}

}  // namespace appendmodule
