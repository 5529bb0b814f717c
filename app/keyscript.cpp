/*
 * Turns a key script into a list of presses and then puts them on the machine's schedule.
 * parseKeyScript cuts the text at its commas and stops at the first bad item, so the caller gets
 * either the complete list or a message that names the item. scheduleKeys registers one callback
 * per press, and that callback registers its own release.
 */
#include "app/keyscript.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "machine/machine.h"

namespace app {

namespace {
const std::map<std::string, uint8_t> kKeys = {{"esc", 0x01}, {"enter", 0x1C}, {"space", 0x39}};
}

std::optional<std::vector<KeyPress>> parseKeyScript(const std::string& script, std::string& error) {
    std::vector<KeyPress> keys;
    if (script.empty()) return keys;
    size_t start = 0;
    int item = 0;
    // The bound is <=, so a trailing comma gives one more, empty item: "1:esc," is refused at item
    // 2 for its missing colon.
    while (start <= script.size()) {
        size_t comma = script.find(',', start);
        std::string entry = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ++item;
        auto bad = [&](const std::string& why) {
            error = "key script item " + std::to_string(item) + " ('" + entry + "'): " + why;
            return std::nullopt;
        };
        size_t colon = entry.find(':');
        if (colon == std::string::npos) return bad("expected TIME:KEY, like 12.5:space or f900:esc");
        std::string time = entry.substr(0, colon), key = entry.substr(colon + 1);
        KeyPress press;
        if (!time.empty() && time[0] == 'f') {
            std::string digits = time.substr(1);
            char* end = nullptr;
            // strtoull reports overflow through errno but does not clear it, so an old value would
            // condemn a good number.
            errno = 0;
            unsigned long long f = std::strtoull(digits.c_str(), &end, 10);
            if (digits.empty() || digits[0] == '-' || errno || *end) return bad("the frame number after 'f' is not a whole number");
            press.atFrame = true;
            press.frame = f;
        } else {
            char* end = nullptr;
            errno = 0;
            double s = std::strtod(time.c_str(), &end);
            if (time.empty() || errno || *end || !std::isfinite(s) || s < 0 || s > 1e6)
                return bad("the time is not a number of seconds (or f and a frame number)");
            press.seconds = s;
        }
        auto it = kKeys.find(key);
        if (it == kKeys.end()) return bad("unknown key '" + key + "' (known: esc, enter, space)");
        press.scanCode = it->second;
        keys.push_back(press);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
}

void scheduleKeys(machine::Machine& m, const std::vector<KeyPress>& keys) {
    constexpr machine::Tick hold = machine::secondsToTicks(kPressSeconds);
    for (const KeyPress& k : keys) {
        uint8_t code = k.scanCode;
        // The callback runs after this loop has ended, so it copies the code; it holds the machine
        // by reference. The release is booked from inside the press because the tick of a press
        // given by frame number is not known here.
        auto press = [&m, code] {
            m.keyboard().press(code);
            m.callAt(m.now() + hold, [&m, code] { m.keyboard().release(code); });
        };
        if (k.atFrame) m.callAtFrame(k.frame, press);
        else m.callAt(machine::secondsToTicks(k.seconds), press);
    }
}

}  // namespace app
