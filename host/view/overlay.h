// What the front-end draws over the PC's picture, at the resolution of its
// output: the tracker view of the music, or the help of the front-end's keys.
// It goes into the host's pixels only, never into the emulated VGA. Plain
// pixels in, plain pixels out: the window, the PNG frames, the recording and
// the browser page draw it alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/view/geometry.h"
#include "host/view/tracker_view.h"

namespace host {

enum class OverlayMode : uint8_t { Off, Tracker, Help };

// What F1 turns to next: the tracker, the key help, neither.
OverlayMode nextOverlayMode(OverlayMode mode);

enum class Ink : uint8_t { Dim, Text, Note, Sample, Effect, Meter, Title };

// One line of the overlay: its characters and the ink of each.
struct OverlayLine {
    std::string text;
    std::vector<Ink> ink;  // one per character
    bool current = false;  // the row being played, on a lighter bar
    bool operator==(const OverlayLine&) const = default;
};

// Meter characters: 1 to 4 of a cell's four pixel columns lit.
inline constexpr char kMeterQuarter = '\x01';
inline constexpr char kMeterFull = '\x04';

// The overlay's lines for a canvas `columns` characters wide.
std::vector<OverlayLine> overlayLines(const TrackerView& view, OverlayMode mode, int columns);

// What the overlay shows over one frame: the music at its retrace, and how.
struct OverlayContent {
    OverlayMode mode = OverlayMode::Off;
    TrackerView view;
};

// Pixels to draw on: 0x00RRGGBB words, RGB bytes or RGBA bytes, row by row.
struct Canvas {
    enum class Layout : uint8_t { Xrgb32, Rgb24, Rgba32 };
    Size size;               // the whole picture the overlay is laid out on
    Rect reach;              // the part of it that `pixels` covers
    uint8_t* pixels = nullptr;  // the pixel at reach's top left
    int pitch = 0;           // bytes a row
    Layout layout = Layout::Xrgb32;
};

// Where the overlay goes on a picture of the given size: each glyph pixel is
// `scale` pixels square, characters are 4 x 6 glyph pixels, and the panel
// lies across the bottom.
struct OverlayPlacement {
    int scale = 1;
    int columns = 0;
    Rect panel;
};
OverlayPlacement placeOverlay(Size picture, size_t lines);
// The characters across a picture of that width.
int overlayColumns(Size picture);
// The lines of the content for a picture of that size.
std::vector<OverlayLine> overlayLinesFor(const OverlayContent& content, Size picture);

// Darkens the panel and writes the lines on it, inside the canvas's reach.
void drawOverlay(const std::vector<OverlayLine>& lines, const Canvas& canvas);

// The glyph of a character, five rows of three bits (bit 2 leftmost); the
// font has capitals only, so lower case is drawn as upper case.
const uint8_t* glyphOf(char c);

}  // namespace host
