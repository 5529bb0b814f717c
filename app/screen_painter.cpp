/*
 * Draws frames through an SDL renderer in up to two passes: the pixels go into a streaming
 * texture, are repeated into a larger target texture, and that is drawn into the 4:3 area over
 * black. Both textures are kept between frames and remade by ensureTextures when their sizes
 * change. Nothing here presents the result; that is left to the caller.
 */
#include "app/screen_painter.h"

namespace app {

// SDL frees a renderer's textures along with it, so the painter has to be destroyed before its
// renderer.
ScreenPainter::~ScreenPainter() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (source_) SDL_DestroyTexture(source_);
}

Size ScreenPainter::outputSize() const {
    Size s;
    if (SDL_GetRendererOutputSize(renderer_, &s.w, &s.h) != 0) return {};
    return s;
}

bool ScreenPainter::ensureTextures(Size source, Size prescaled, std::string& error) {
    // A failed creation leaves source_ null, so the next frame tries again even at the same size.
    if (!source_ || sourceSize_ != source) {
        if (source_) SDL_DestroyTexture(source_);
        source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, source.w, source.h);
        sourceSize_ = source;
        if (!source_) {
            error = std::string("cannot make a texture for the picture: ") + SDL_GetError();
            return false;
        }
    }
    // At a multiple of 1 both ways a second pass would add nothing. A null prescaled_ is what
    // tells paint to draw the source directly.
    bool wantPrescaled = prescaled != source && SDL_RenderTargetSupported(renderer_);
    if (!wantPrescaled) {
        if (prescaled_) SDL_DestroyTexture(prescaled_);
        prescaled_ = nullptr;
        prescaledSize_ = {};
        return true;
    }
    if (!prescaled_ || prescaledSize_ != prescaled) {
        if (prescaled_) SDL_DestroyTexture(prescaled_);
        prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, prescaled.w,
                                       prescaled.h);
        prescaledSize_ = prescaled;
        // Without a target texture the picture is still shown, only less smoothly.
        if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    }
    return true;
}

void ScreenPainter::paintBlack() {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
}

bool ScreenPainter::paint(const machine::Frame& frame, std::string& error) {
    Size source{frame.width, frame.height};
    Size output = outputSize();
    // outputSize gives 0x0 when SDL cannot tell the size, so that case too ends in black and
    // counts as success.
    if (source.w <= 0 || source.h <= 0 || output.w <= 0 || output.h <= 0) {
        paintBlack();
        return true;
    }
    ScalePlan plan = planScale(source, output);
    if (!ensureTextures(source, plan.prescaled, error)) return false;
    // SDL wants the row length in bytes, 3 per pixel: 960 for a row of 320.
    if (SDL_UpdateTexture(source_, nullptr, frame.rgb.data(), frame.width * 3) != 0) {
        error = std::string("cannot upload the picture: ") + SDL_GetError();
        return false;
    }
    SDL_Texture* last = source_;
    if (prescaled_) {
        // Whole multiples first, by repeating pixels.
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        SDL_SetRenderTarget(renderer_, prescaled_);
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        last = prescaled_;
    } else {
        // No room for a whole multiple above 1 (or no target textures): the
        // source goes straight to the area, smoothed where it does not fit.
        SDL_SetTextureScaleMode(source_, plan.smooth && plan.prescaled == source ? SDL_ScaleModeLinear
                                                                                  : SDL_ScaleModeNearest);
    }
    // Besides clearing the bars, this points the renderer back at its default target; without it
    // the copy below would draw prescaled_ into itself.
    paintBlack();
    SDL_Rect dest{plan.area.x, plan.area.y, plan.area.w, plan.area.h};
    SDL_RenderCopy(renderer_, last, nullptr, &dest);
    return true;
}

// Belongs after paint and before the caller presents, since SDL does not keep the back buffer's
// contents past that.
bool ScreenPainter::readPixels(std::vector<uint8_t>& rgb, Size& size, std::string& error) {
    size = outputSize();
    rgb.assign(size_t(size.w) * size.h * 3, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), size.w * 3) != 0) {
        error = std::string("cannot read the window's pixels: ") + SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace app
