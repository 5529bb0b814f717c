/*
 * Reads key scripts into timed key presses, puts those on a machine's event queue, and writes
 * single items back as text. Parsing splits the script into items, then checks each one's time and
 * key, and gives up at the first bad item with a message that quotes it. The writer uses the same
 * key names as the parser, so what it writes can be read in again.
 */
#include "host/run/keyscript.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/run/options.h"
#include "machine/machine.h"

namespace host {

namespace {

// The short names of the keys the presentation reads.
struct Named {
    const char* name;
    uint8_t code;
};
constexpr Named kShortNames[] = {{"esc", 0x01}, {"enter", 0x1C}, {"space", 0x39}};

// A key with no KeyboardEvent.code (SysRq) goes by its scan code: Set1_54,
// or Set1_E0_54 behind the prefix.
constexpr const char* kSet1 = "Set1_";
constexpr const char* kSet1Extended = "Set1_E0_";

std::optional<PcKey> keyNamed(const std::string& name) {
    for (const Named& n : kShortNames)
        if (name == n.name) return PcKey{n.code};
    if (name.empty()) return std::nullopt;
    if (name.rfind(kSet1, 0) == 0) {
        // A name with the longer prefix also starts with the shorter one, so this test decides how
        // much to cut: 8 characters from Set1_E0_54, 5 from Set1_54, leaving "54" both times.
        bool extended = name.rfind(kSet1Extended, 0) == 0;
        std::string hex = name.substr(extended ? 8 : 5);
        char* end = nullptr;
        unsigned long code = std::strtoul(hex.c_str(), &end, 16);
        // Exactly two digits, 01 to 7F: in scan code set 1 the top bit marks a key going up, so it
        // cannot be part of a key's own code.
        if (hex.size() != 2 || *end || code == 0 || code >= 0x80) return std::nullopt;
        return PcKey{uint8_t(code), extended};
    }
    return pcKeyForCode(name);
}

// The items of a script: what lies between commas and white space, comments
// taken out.
std::vector<std::string> itemsOf(const std::string& script) {
    std::vector<std::string> items;
    std::string item;
    // `separated` is true while nothing has followed the last comma, or the start of the script.
    bool comment = false, separated = true;
    auto end = [&] {
        items.push_back(item);
        item.clear();
    };
    for (char c : script) {
        if (comment) {
            // The newline that ends a comment is not skipped: it goes on to the white space test
            // below, so in "5:esc# note" it also ends the item before the "#".
            if (c == '\n') comment = false;
            else continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        if (c == ',') {
            // A comma always ends an item, an empty one too: "5:space," is a mistake.
            end();
            separated = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // Runs of white space make no empty items, and after a comma they leave `separated`
            // set, so "5:space,  " still counts as ending in a comma.
            if (!item.empty()) {
                end();
                separated = false;
            }
            continue;
        }
        item += c;
        separated = false;
    }
    // The last item has nothing after it to end it. After a trailing comma an empty item is added
    // for the parser to refuse, while a script that is blank or all comments gives no items.
    if (!item.empty() || (separated && !items.empty())) end();
    return items;
}

// An item as a message shows it: bytes that are not printable ASCII as \xNN
// (a NUL would end the message, and control bytes act on the terminal), and
// a long one cut.
std::string shown(const std::string& item) {
    constexpr size_t kLongest = 40;
    std::string out;
    for (size_t i = 0; i < item.size() && i < kLongest; ++i) {
        unsigned char c = static_cast<unsigned char>(item[i]);
        // The backslash is written as \x5C too, so that a \x in the message always stands for an
        // escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (item.size() > kLongest) out += "... (" + std::to_string(item.size()) + " bytes)";
    return out;
}

}  // namespace

std::optional<std::vector<KeyPress>> parseKeyScript(const std::string& script, std::string& error) {
    std::vector<KeyPress> keys;
    int item = 0;
    for (const std::string& entry : itemsOf(script)) {
        ++item;
        auto bad = [&](const std::string& why) {
            error = "key script item " + std::to_string(item) + " ('" + shown(entry) + "'): " + why;
            return std::nullopt;
        };
        size_t colon = entry.find(':');
        if (colon == std::string::npos) return bad("expected TIME:KEY, like 12.5:space or f900:esc");
        std::string time = entry.substr(0, colon), key = entry.substr(colon + 1);
        KeyPress press;
        if (!time.empty() && time[0] == 'f') {
            std::string digits = time.substr(1);
            char* end = nullptr;
            errno = 0;
            unsigned long long f = std::strtoull(digits.c_str(), &end, 10);
            // strtoull would skip white space and accept a sign, turning "-1" into a huge number,
            // so the first character has to be a digit.
            if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])) || *end)
                return bad("the frame number after 'f' is not a whole number");
            // On overflow strtoull sets errno, which is why it is cleared before the call.
            if (errno || f > kMostFrames)
                return bad("the frame number " + shown(digits) + " is past " + std::to_string(kMostFrames) +
                           ", the most frames a run can have");
            press.atFrame = true;
            press.frame = f;
        } else {
            char* end = nullptr;
            errno = 0;
            double s = std::strtod(time.c_str(), &end);
            // Overflow gives infinity and is left to the next check, so 1e999 is reported as too
            // long rather than as no number. NaN needs its own test because it compares false with
            // everything.
            if (time.empty() || *end || std::isnan(s) || (errno && std::isfinite(s)) || s < 0)
                return bad("the time is not a number of seconds (or f and a frame number)");
            if (!std::isfinite(s) || s > kLongestRunSeconds)
                return bad("the time " + shown(time) + " s is past " + std::to_string(int(kLongestRunSeconds)) +
                           " s, the longest a run can be");
            press.seconds = s;
        }
        if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
            press.kind = key[0] == '+' ? KeyPress::Kind::Down : KeyPress::Kind::Up;
            key = key.substr(1);
        }
        auto k = keyNamed(key);
        if (!k)
            return bad("unknown key '" + shown(key) + "' (known: esc, enter, space, and the KeyboardEvent.code of any key, like KeyA or ArrowUp, or Set1_XX for its scan code)");
        press.key = *k;
        keys.push_back(press);
    }
    return keys;
}

void scheduleKeys(machine::Machine& m, const std::vector<KeyPress>& keys) {
    constexpr machine::Tick hold = machine::secondsToTicks(kPressSeconds);
    for (const KeyPress& k : keys) {
        // The events run after this loop is over, so they hold a copy of the key, but the machine
        // by reference.
        PcKey key = k.key;
        std::function<void()> act;
        switch (k.kind) {
        case KeyPress::Kind::Press:
            act = [&m, key] {
                sendToPc(m.keyboard(), key, true);
                // The release is timed from the moment the press happens, so a press given by
                // frame is held as long as one given in seconds.
                m.callAt(m.now() + hold, [&m, key] { sendToPc(m.keyboard(), key, false); });
            };
            break;
        case KeyPress::Kind::Down: act = [&m, key] { sendToPc(m.keyboard(), key, true); }; break;
        case KeyPress::Kind::Up: act = [&m, key] { sendToPc(m.keyboard(), key, false); }; break;
        }
        if (k.atFrame) m.callAtFrame(k.frame, std::move(act));
        else m.callAt(machine::secondsToTicks(k.seconds), std::move(act));
    }
}

std::string keyScriptItem(uint64_t frame, const PcKey& key, bool down) {
    std::string name(codeForPcKey(key));
    if (name.empty()) {
        char code[8];
        // Always two digits, as keyNamed demands: code 0x54 becomes Set1_54.
        std::snprintf(code, sizeof code, "%02X", key.code);
        name = std::string(key.extended ? kSet1Extended : kSet1) + code;
    }
    return "f" + std::to_string(frame) + ":" + (down ? "+" : "-") + name;
}

}  // namespace host
