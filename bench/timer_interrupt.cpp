// The player's timer interrupt by its port accesses, which are what it costs
// on a real PC: each is an ISA bus cycle of about a microsecond, however fast
// the processor, while the handler's own instructions are a few hundred
// cycles. The emulated PC runs the whole song (the first page stands, so the
// foreground only polls) and every call of the handler is counted: how many
// accesses the calls make at most and on average, and the busiest second,
// against the millisecond between two interrupts. The figures are the basis
// for what the DOS build needs of a real 386.
//
// The module comes from the kestel2 executable built beside this benchmark
// (../kestel2, or the path in K2_EXECUTABLE), where the build appended it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/media/files.h"
#include "host/module/append.h"
#include "host/run/executable.h"
#include "machine/machine.h"
#include "startup/program.h"

namespace {

// The program's PC, passed through, with its port accesses counted; the
// handler it defines is counted call by call.
class CountingPc final : public pc::Pc {
public:
    CountingPc(pc::Pc& pc, std::vector<uint32_t>& calls) : pc_(pc), calls_(calls) {}

    uint8_t inb(uint16_t port) override { return ++accesses_, pc_.inb(port); }
    uint16_t inw(uint16_t port) override { return ++accesses_, pc_.inw(port); }
    void outb(uint16_t port, uint8_t value) override { ++accesses_, pc_.outb(port, value); }
    void outw(uint16_t port, uint16_t value) override { ++accesses_, pc_.outw(port, value); }
    uint64_t inbUntil(uint16_t port, uint8_t mask, uint8_t want) override {
        uint64_t reads = pc_.inbUntil(port, mask, want);
        accesses_ += reads;
        return reads;
    }
    void idle() override { pc_.idle(); }
    void cli() override { pc_.cli(); }
    void sti() override { pc_.sti(); }
    void interrupt(uint8_t vector, pc::Regs& regs) override { pc_.interrupt(vector, regs); }
    uint8_t readb(uint16_t s, uint16_t o) override { return pc_.readb(s, o); }
    uint16_t readw(uint16_t s, uint16_t o) override { return pc_.readw(s, o); }
    void writeb(uint16_t s, uint16_t o, uint8_t v) override { pc_.writeb(s, o, v); }
    void writew(uint16_t s, uint16_t o, uint16_t v) override { pc_.writew(s, o, v); }
    void writed(uint16_t s, uint16_t o, uint32_t v) override { pc_.writed(s, o, v); }
    uint8_t* ram(uint16_t s, uint16_t o, uint32_t n) override { return pc_.ram(s, o, n); }
    pc::EntryState entryState() const override { return pc_.entryState(); }
    void defineHandler(pc::FarPtr where, std::function<void()> body) override {
        pc_.defineHandler(where, [this, body = std::move(body)] {
            // The foreground counts an access before making it: what the
            // handler adds while it runs is its own.
            uint64_t before = accesses_;
            body();
            calls_.push_back(uint32_t(accesses_ - before));
        });
    }

private:
    pc::Pc& pc_;
    std::vector<uint32_t>& calls_;
    uint64_t accesses_ = 0;
};

std::string executablePath() {
    const char* given = std::getenv("K2_EXECUTABLE");
    return given ? given : (std::filesystem::path(host::ownExecutablePath()).parent_path().parent_path() / "kestel2").string();
}

}  // namespace

int main() {
    const std::string path = executablePath();
    std::vector<uint8_t> file;
    std::string error;
    appendmodule::Record record;
    if (!host::readWholeFile(path, file, error) || !appendmodule::findRecord(file, record, error) || !record.length) {
        std::fprintf(stderr, "bench_timer_interrupt: %s carries no module (%s)\n", path.c_str(), error.c_str());
        return 1;
    }
    kestel::BuildSettings settings = kestel::defaultBuildSettings();
    settings.moduleFileOffset = record.offset;
    machine::Executable exe = host::presentationExecutable(settings);
    // Calls counted into a list of ours: the counting PC lives on the
    // program's own stack, which the run's end leaves.
    std::vector<uint32_t> calls;
    auto entry = exe.entry;
    exe.entry = [&](pc::Pc& pc) {
        CountingPc c(pc, calls);
        entry(c);
    };
    machine::MachineOptions options;
    options.drive[kestel::kOwnFileName] = path;
    machine::Machine m(options);
    // The song lasts 2:10; the player runs from the start-up's end on.
    constexpr double kSeconds = 150;
    m.powerOffAt(machine::secondsToTicks(kSeconds));
    m.run(exe);
    if (calls.empty()) {
        std::fprintf(stderr, "bench_timer_interrupt: the handler never ran\n");
        return 1;
    }
    std::vector<uint32_t> sorted = calls;
    std::sort(sorted.begin(), sorted.end());
    uint64_t total = 0;
    for (uint32_t c : calls) total += c;
    // The busiest second: 1000 calls in a row.
    uint64_t window = 0, busiest = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        window += calls[i];
        if (i >= 1000) window -= calls[i - 1000];
        busiest = std::max(busiest, window);
    }
    std::map<uint32_t, uint64_t> histogram;
    for (uint32_t c : calls) ++histogram[c];
    std::printf("timer interrupt: %zu calls in %.0f s of virtual time; port accesses per call: mean %.2f, median %u, "
                "99.9th percentile %u, most %u; the busiest second %llu (%.1f%% of a second at 1 us each)\n",
                calls.size(), kSeconds, double(total) / double(calls.size()), sorted[sorted.size() / 2],
                sorted[sorted.size() * 999 / 1000], sorted.back(), static_cast<unsigned long long>(busiest),
                double(busiest) / 1e4);
    std::printf("accesses: calls\n");
    for (const auto& [accesses, n] : histogram)
        std::printf("  %4u: %llu\n", accesses, static_cast<unsigned long long>(n));
    return 0;
}
