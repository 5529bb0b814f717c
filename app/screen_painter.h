// Paints the PC's frames into an SDL renderer: the window's, or a software
// renderer for recordings, so both look the same.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/scaling.h"
#include "machine/frame.h"

namespace app {

class ScreenPainter {
public:
    explicit ScreenPainter(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // Clears the renderer's whole output to black and paints the frame into
    // its 4:3 area. Does not present.
    bool paint(const machine::Frame& frame, std::string& error);
    // Paints black only (before the first frame).
    void paintBlack();
    // The renderer's output as RGB rows, as last painted (before presenting).
    bool readPixels(std::vector<uint8_t>& rgb, Size& size, std::string& error);
    Size outputSize() const;

private:
    bool ensureTextures(Size source, Size prescaled, std::string& error);

    SDL_Renderer* renderer_;
    SDL_Texture* source_ = nullptr;
    Size sourceSize_;
    SDL_Texture* prescaled_ = nullptr;
    Size prescaledSize_;
};

}  // namespace app
