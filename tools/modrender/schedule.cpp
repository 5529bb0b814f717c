#include "tools/modrender/schedule.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <filesystem>
#include <numeric>

#include "host/module/module_file.h"
#include "player/commands.h"
#include "player/module_layout.h"

namespace modrender {

double guessSeconds(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return 0;  // refused before it plays
    std::array<uint8_t, kestel::kModuleHeaderBytes> header{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
    const kestel::ModuleLayout l = kestel::readModuleLayout(header.data());
    if (l.unplayable != kestel::Unplayable::None) return 0;
    const size_t rowBytes = 4u * l.channelCount;
    // The song has come round, as a render counts it, when a row it played
    // comes again.
    const int entries = std::max<int>(l.songLength, 1);
    std::bitset<128 * kestel::kPatternRows> played;
    int speed = 6, tempo = 125, order = 0, row = 0;
    double seconds = 0;
    while (!played[size_t(order) * kestel::kPatternRows + size_t(row)]) {
        played[size_t(order) * kestel::kPatternRows + size_t(row)] = true;
        size_t at = l.headerBytes + size_t(l.orderList[size_t(order)]) * kestel::kPatternRows * rowBytes + size_t(row) * rowBytes;
        int nextOrder = order + 1, breakRow = 0, delay = 0;
        bool ends = row == int(kestel::kPatternRows) - 1;  // the pattern, after this row
        for (int ch = 0; ch < l.channelCount; ++ch, at += 4) {
            if (at + 4 > bytes.size()) break;  // cut off: empty rows
            uint8_t command = bytes[at + 2] & 0x0F, param = bytes[at + 3];
            switch (command) {
            case kestel::kSpeed:
                if (param == 0) break;
                if (param < 32) speed = param;
                else tempo = param;
                break;
            case kestel::kPositionJump:
                nextOrder = param;
                ends = true;
                break;
            case kestel::kPatternBreak:
                breakRow = std::min((param >> 4) * 10 + (param & 0x0F), int(kestel::kPatternRows) - 1);
                ends = true;
                break;
            case kestel::kExtended:
                if (param >> 4 == kestel::kPatternDelay) delay = param & 0x0F;
                break;
            default: break;
            }
        }
        // Ticks come at tempo x 2 / 5 a second.
        seconds += double(speed * (1 + delay)) * 2.5 / double(tempo);
        if (!ends) {
            ++row;
            continue;
        }
        // Past its end the song goes on from the restart entry (a restart
        // byte of 120 or more, as most are, means the start).
        if (nextOrder >= entries) nextOrder = l.restartPosition < 120 && l.restartPosition < entries ? l.restartPosition : 0;
        order = nextOrder;
        row = breakRow;
    }
    return seconds;
}

double guessSecondsOfFile(const std::string& path) {
    std::error_code e;
    if (path == "-" || !std::filesystem::is_regular_file(path, e)) return -1;
    modcheck::ModuleFile file;
    std::string error;
    if (!modcheck::readModuleFile(path, file, error)) return -1;
    return guessSeconds(file.bytes);
}

Schedule schedule(const std::vector<double>& cost, size_t cores) {
    Schedule s;
    const size_t n = cost.size();
    double longest = 0, total = 0;
    for (double c : cost) longest = std::max(longest, c);
    std::vector<double> c(cost);
    for (double& x : c) {
        if (x < 0) x = longest;
        total += x;
    }
    s.order.resize(n);
    std::iota(s.order.begin(), s.order.end(), size_t(0));
    std::stable_sort(s.order.begin(), s.order.end(), [&](size_t a, size_t b) { return c[a] > c[b]; });
    // A module longer than the cores' even share of the whole would still be
    // playing, on its one core, when the rest are done (and with fewer
    // modules than cores, each is). Its stages' threads
    // come on top of the other renders' and share the cores with them: the
    // waits of one stage are another render's time, where cores kept for the
    // stages would stand idle in them.
    s.staged.assign(n, 0);
    const double share = total / double(std::max<size_t>(cores, 1));
    if (cores > 1)
        for (size_t i = 0; i < n; ++i) s.staged[i] = c[i] > share;
    return s;
}

}  // namespace modrender
