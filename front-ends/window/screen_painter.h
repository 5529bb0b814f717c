// Paints the PC's frames into an SDL renderer: the window's, or a software
// renderer for recordings, so both look the same.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/view/overlay.h"
#include "host/view/scaling.h"
#include "machine/frame.h"

namespace windowed {

class ScreenPainter {
public:
    explicit ScreenPainter(SDL_Renderer* renderer);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // Brings the renderer's output up to date with the frame in its 4:3 area,
    // black bars beside it, and the overlay over it when one is given; false,
    // with the reason, when SDL failed. Says in `changed` whether the output
    // changed: the same frame and overlay as before change nothing, and then
    // nothing is drawn. Does not present.
    bool paint(const machine::Frame& frame, std::string& error, bool* changed = nullptr,
               const host::OverlayContent* overlay = nullptr);
    // A line for the person over the picture, across the bottom with the
    // overlay if it is on, until it is set to nothing.
    void setNotice(const std::string& text) { notice_ = text; }
    // Paints black only (before the first frame).
    void paintBlack();
    // The next paint draws everything again (the output was lost or resized).
    void invalidate();
    // The renderer's output as RGB rows, as last painted (before presenting).
    bool readPixels(std::vector<uint8_t>& rgb, host::Size& size, std::string& error);
    host::Size outputSize() const;

private:
    bool ensureTexture(host::Size area, std::string& error);

    SDL_Renderer* renderer_;
    // SDL's software renderer keeps what was presented, so only what changed
    // needs copying to it; the others must be given the whole picture.
    bool keepsOutput_ = false;
    bool outputValid_ = false;
    host::PictureScaler scaler_;
    SDL_Texture* texture_ = nullptr;  // the area, at the output's size
    host::Size textureSize_;
    host::Rect lastArea_;
    std::string notice_;
    std::vector<host::OverlayLine> lastLines_;  // the overlay drawn now, and where
    host::Rect lastPanel_;
};

}  // namespace windowed
