/*
 * Turns a host's name for a key into the set-1 code of that position, and plays the key into the
 * emulated keyboard. The lookups by usage and by browser code, and the way back to a name, scan
 * one constant table, so a row serves them all. Print Screen stands outside the table because it
 * takes two codes where a row holds one; each function tests for it first. Nothing is kept between
 * calls.
 */
#include "host/run/pckey.h"

namespace host {

namespace {

struct Entry {
    int usage;         // USB HID keyboard usage
    const char* code;  // KeyboardEvent.code, or null where browsers have no name of their own
    // Rows hold make codes, all below 80h; whether a key goes down or up is settled in sendToPc by
    // the method it calls.
    uint8_t set1;
    // Needed to tell keys apart: Home and Numpad7 both carry 47h and differ in this flag alone.
    bool extended;
};

constexpr int kPrintScreenUsage = 70;

// No usage appears twice, but a code may: usages 49 and 50 both give 2Bh. The scans stop at the
// first match, so a second row with the same usage would not be reached.
constexpr Entry kTable[] = {
    {41, "Escape", 0x01, false},
    {30, "Digit1", 0x02, false}, {31, "Digit2", 0x03, false}, {32, "Digit3", 0x04, false},
    {33, "Digit4", 0x05, false}, {34, "Digit5", 0x06, false}, {35, "Digit6", 0x07, false},
    {36, "Digit7", 0x08, false}, {37, "Digit8", 0x09, false}, {38, "Digit9", 0x0A, false},
    {39, "Digit0", 0x0B, false},
    {45, "Minus", 0x0C, false}, {46, "Equal", 0x0D, false},
    {42, "Backspace", 0x0E, false}, {43, "Tab", 0x0F, false},
    {20, "KeyQ", 0x10, false}, {26, "KeyW", 0x11, false}, {8, "KeyE", 0x12, false},
    {21, "KeyR", 0x13, false}, {23, "KeyT", 0x14, false}, {28, "KeyY", 0x15, false},
    {24, "KeyU", 0x16, false}, {12, "KeyI", 0x17, false}, {18, "KeyO", 0x18, false},
    {19, "KeyP", 0x19, false},
    {47, "BracketLeft", 0x1A, false}, {48, "BracketRight", 0x1B, false},
    {40, "Enter", 0x1C, false}, {224, "ControlLeft", 0x1D, false},
    {4, "KeyA", 0x1E, false}, {22, "KeyS", 0x1F, false}, {7, "KeyD", 0x20, false},
    {9, "KeyF", 0x21, false}, {10, "KeyG", 0x22, false}, {11, "KeyH", 0x23, false},
    {13, "KeyJ", 0x24, false}, {14, "KeyK", 0x25, false}, {15, "KeyL", 0x26, false},
    {51, "Semicolon", 0x27, false}, {52, "Quote", 0x28, false},
    {53, "Backquote", 0x29, false}, {225, "ShiftLeft", 0x2A, false},
    // The key beside Enter is one key whichever way the host names it.
    {49, "Backslash", 0x2B, false}, {50, nullptr, 0x2B, false},
    {29, "KeyZ", 0x2C, false}, {27, "KeyX", 0x2D, false}, {6, "KeyC", 0x2E, false},
    {25, "KeyV", 0x2F, false}, {5, "KeyB", 0x30, false}, {17, "KeyN", 0x31, false},
    {16, "KeyM", 0x32, false}, {54, "Comma", 0x33, false}, {55, "Period", 0x34, false},
    {56, "Slash", 0x35, false}, {229, "ShiftRight", 0x36, false},
    {85, "NumpadMultiply", 0x37, false}, {226, "AltLeft", 0x38, false},
    {44, "Space", 0x39, false}, {57, "CapsLock", 0x3A, false},
    {58, "F1", 0x3B, false}, {59, "F2", 0x3C, false}, {60, "F3", 0x3D, false},
    {61, "F4", 0x3E, false}, {62, "F5", 0x3F, false}, {63, "F6", 0x40, false},
    {64, "F7", 0x41, false}, {65, "F8", 0x42, false}, {66, "F9", 0x43, false},
    {67, "F10", 0x44, false},
    {83, "NumLock", 0x45, false}, {71, "ScrollLock", 0x46, false},
    {95, "Numpad7", 0x47, false}, {96, "Numpad8", 0x48, false}, {97, "Numpad9", 0x49, false},
    {86, "NumpadSubtract", 0x4A, false},
    {92, "Numpad4", 0x4B, false}, {93, "Numpad5", 0x4C, false}, {94, "Numpad6", 0x4D, false},
    {87, "NumpadAdd", 0x4E, false},
    {89, "Numpad1", 0x4F, false}, {90, "Numpad2", 0x50, false}, {91, "Numpad3", 0x51, false},
    {98, "Numpad0", 0x52, false}, {99, "NumpadDecimal", 0x53, false},
    {154, nullptr, 0x54, false},  // SysRq
    {100, "IntlBackslash", 0x56, false},
    {68, "F11", 0x57, false}, {69, "F12", 0x58, false},
    {135, "IntlRo", 0x73, false}, {137, "IntlYen", 0x7D, false},
    // The grey keys repeat codes of the keypad and the left-hand modifiers
    // behind E0h, which tells them apart.
    {88, "NumpadEnter", 0x1C, true}, {228, "ControlRight", 0x1D, true},
    {84, "NumpadDivide", 0x35, true}, {230, "AltRight", 0x38, true},
    {74, "Home", 0x47, true}, {82, "ArrowUp", 0x48, true}, {75, "PageUp", 0x49, true},
    {80, "ArrowLeft", 0x4B, true}, {79, "ArrowRight", 0x4D, true},
    {77, "End", 0x4F, true}, {81, "ArrowDown", 0x50, true}, {78, "PageDown", 0x51, true},
    {73, "Insert", 0x52, true}, {76, "Delete", 0x53, true},
    {227, "MetaLeft", 0x5B, true}, {231, "MetaRight", 0x5C, true}, {101, "ContextMenu", 0x5D, true},
};

// Code and flag hold the key's own E0 37. No row has that pair, so without printScreen set
// codeForPcKey would find no name for it.
constexpr PcKey kPrintScreen{0x37, true, true};

}  // namespace

// Usage 82 meets the ArrowUp row and gives 48h, extended; a number without a row, such as 0, gives
// nothing.
std::optional<PcKey> pcKeyForUsage(int usage) {
    if (usage == kPrintScreenUsage) return kPrintScreen;
    for (const Entry& e : kTable)
        if (e.usage == usage) return PcKey{e.set1, e.extended, false};
    return std::nullopt;
}

std::optional<PcKey> pcKeyForCode(std::string_view code) {
    if (code == "PrintScreen") return kPrintScreen;
    // Older browsers' names for the Windows keys.
    if (code == "OSLeft") code = "MetaLeft";
    if (code == "OSRight") code = "MetaRight";
    // Rows without a browser name are passed over before the comparison, since a string_view must
    // not be built from a null pointer. The match is exact, case included: "keya" finds nothing.
    for (const Entry& e : kTable)
        if (e.code && code == e.code) return PcKey{e.set1, e.extended, false};
    return std::nullopt;
}

// The view points into string literals, so it stays valid. It is empty where no named row fits, as
// for 54h. A key from usage 50 comes back as "Backslash", which pcKeyForCode turns into the same
// 2Bh.
std::string_view codeForPcKey(const PcKey& key) {
    if (key.printScreen) return "PrintScreen";
    for (const Entry& e : kTable)
        if (e.code && e.set1 == key.code && e.extended == key.extended) return e.code;
    return {};
}

void sendToPc(machine::Keyboard& kb, const PcKey& k, bool down) {
    if (k.printScreen) {
        if (down) {
            kb.press(0x2A, true);
            kb.press(0x37, true);
        } else {
            // Released in the reverse order of the press, so that 2Ah encloses 37h on both sides.
            kb.release(0x37, true);
            kb.release(0x2A, true);
        }
        return;
    }
    if (down) kb.press(k.code, k.extended);
    else kb.release(k.code, k.extended);
}

}  // namespace host
