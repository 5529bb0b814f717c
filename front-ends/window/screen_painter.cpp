/*
 * Keeps a streaming texture holding the scaled picture with the overlay and notice already drawn
 * in, and copies it to the renderer. A paint asks the scaler which part changed, widens that part
 * for overlay changes, writes it into the texture and then copies either that part or everything.
 * Two things are tracked apart: the scaler knows what the texture holds, while outputValid_ says
 * whether the renderer's output still matches the texture. A new size or an invalidate() makes the
 * next paint start over.
 */
#include "front-ends/window/screen_painter.h"

#include <algorithm>
#include <cstring>

namespace windowed {

namespace {

// The notice's words in lines as wide as the panel, three at most, in the
// overlay's title ink.
void addNotice(const std::string& text, int columns, std::vector<host::OverlayLine>& lines) {
    // From 8 columns up, the "columns - 3" below cannot wrap around as an unsigned number.
    if (text.empty() || columns < 8) return;
    constexpr size_t kMostLines = 3;
    std::vector<std::string> rows(1);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        std::string& row = rows.back();
        // The 1 is the joining space: at 10 columns "disk is full now" gives "disk is" (7 + 1 + 4
        // is too long for "full") and then "full now". A single word wider than the panel still
        // gets a row, which is cut further down.
        if (!row.empty() && row.size() + 1 + word.size() > size_t(columns)) rows.push_back(word);
        else row += (row.empty() ? "" : " ") + word;
    }
    if (rows.size() > kMostLines) {
        rows.resize(kMostLines);
        std::string& last = rows.back();
        last = last.substr(0, std::min(last.size(), size_t(columns) - 3)) + "...";
    }
    for (std::string& r : rows) {
        host::OverlayLine line;
        line.text = r.substr(0, size_t(columns));
        // One ink entry for each character, so the text must be cut to the width first.
        line.ink.assign(line.text.size(), host::Ink::Title);
        lines.push_back(std::move(line));
    }
}

}  // namespace

ScreenPainter::ScreenPainter(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name) keepsOutput_ = std::strcmp(info.name, "software") == 0;
}

// The renderer is only borrowed and must still exist here, since SDL frees a renderer's textures
// along with it.
ScreenPainter::~ScreenPainter() {
    if (texture_) SDL_DestroyTexture(texture_);
}

host::Size ScreenPainter::outputSize() const {
    host::Size s;
    if (SDL_GetRendererOutputSize(renderer_, &s.w, &s.h) != 0) return {};
    return s;
}

// lastLines_ can stay as it is: paint() puts the lines over whatever part it writes.
void ScreenPainter::invalidate() {
    outputValid_ = false;
    scaler_.invalidate();
}

bool ScreenPainter::ensureTexture(host::Size area, std::string& error) {
    if (texture_ && textureSize_ == area) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    // The scaler's own words, 0x00RRGGBB: what the software renderer and the
    // desktop take without converting.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, area.w, area.h);
    // Stored even if the creation failed; the null texture_ makes the next call try again.
    textureSize_ = area;
    if (!texture_) {
        error = std::string("cannot make a texture for the picture: ") + SDL_GetError();
        return false;
    }
    // A new texture has none of the earlier picture in it, so a partial update would leave the
    // rest undefined.
    scaler_.invalidate();
    return true;
}

void ScreenPainter::paintBlack() {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    outputValid_ = false;
}

bool ScreenPainter::paint(const machine::Frame& frame, std::string& error, bool* changed,
                          const host::OverlayContent* overlay) {
    // Set first, so that every return but the one for an unchanged picture reports a change.
    if (changed) *changed = true;
    host::Size output = outputSize();
    host::Rect area = host::pictureArea(output);
    if (frame.width <= 0 || frame.height <= 0 || area.w <= 0 || area.h <= 0) {
        paintBlack();
        return true;
    }
    if (!ensureTexture(host::Size{area.w, area.h}, error)) return false;
    // The area can move while its size stays the same: the texture is then still good, but the
    // output has to be laid out again.
    if (area != lastArea_) {
        outputValid_ = false;
        lastArea_ = area;
    }
    const host::Size areaSize{area.w, area.h};
    host::Rect part = scaler_.update(frame, areaSize);
    // The overlay at the output's own resolution: drawn again where it or the
    // picture under it changed, and the picture put back where it went away.
    std::vector<host::OverlayLine> lines = overlay ? host::overlayLinesFor(*overlay, areaSize) : std::vector<host::OverlayLine>{};
    // The notice joins the overlay's lines before the comparison below, so a changed notice counts
    // as a changed overlay.
    addNotice(notice_, host::overlayColumns(areaSize), lines);
    host::Rect panel = lines.empty() ? host::Rect{} : host::placeOverlay(areaSize, lines.size()).panel;
    bool overlayMoved = lines != lastLines_ || panel != lastPanel_;
    if (overlayMoved) part = host::unite(part, host::unite(panel, lastPanel_));
    else if (!lines.empty() && part.w > 0 && host::unite(part, panel) != part) {
        // The overlay is the same but the picture changed, and drawing the picture would wipe the
        // lines where the two overlap. With part x 100, width 50 and panel x 120, the overlap runs
        // from 120 to 150; at width 20 they only touch, and the panel is left alone.
        int x0 = std::max(part.x, panel.x), x1 = std::min(part.x + part.w, panel.x + panel.w);
        int y0 = std::max(part.y, panel.y), y1 = std::min(part.y + part.h, panel.y + panel.h);
        if (x0 < x1 && y0 < y1) part = host::unite(part, panel);
    }
    lastLines_ = std::move(lines);
    lastPanel_ = panel;
    // A panel of an area before a resize may reach beyond this one.
    part.w = std::min(part.x + part.w, area.w) - part.x;
    // A part wholly outside comes out negative, as y 500 in an area 480 high gives -20, and the
    // test below then skips the upload.
    part.h = std::min(part.y + part.h, area.h) - part.y;
    if (part.w > 0 && part.h > 0) {
        // Only the part that changed is written, straight into the texture.
        SDL_Rect r{part.x, part.y, part.w, part.h};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, &r, &pixels, &pitch) != 0) {
            error = std::string("cannot upload the picture: ") + SDL_GetError();
            // The scaler has already handed out this change, but the texture never got it; the
            // next paint must start from the whole picture.
            scaler_.invalidate();
            return false;
        }
        // Locked pixels need not hold the old contents, so the picture fills the whole part first
        // and the overlay goes over it.
        scaler_.draw(part, static_cast<uint8_t*>(pixels), pitch);
        if (!lastLines_.empty())
            host::drawOverlay(lastLines_, host::Canvas{areaSize, part, static_cast<uint8_t*>(pixels), pitch, host::Canvas::Layout::Xrgb32});
        SDL_UnlockTexture(texture_);
    }
    // With an invalid output an empty part is no reason to stop: the texture is current and still
    // has to be copied.
    if (outputValid_ && (part.w <= 0 || part.h <= 0)) {
        if (changed) *changed = false;
        return true;
    }
    if (keepsOutput_ && outputValid_) {
        SDL_Rect from{part.x, part.y, part.w, part.h};
        // The part counts from the area's corner, the output from its own: area x 160 and part x
        // 10 land at 170.
        SDL_Rect to{area.x + part.x, area.y + part.y, part.w, part.h};
        SDL_RenderCopy(renderer_, texture_, &from, &to);
        return true;
    }
    paintBlack();
    SDL_Rect dest{area.x, area.y, area.w, area.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    // Must come after paintBlack(), which clears the flag.
    outputValid_ = true;
    return true;
}

bool ScreenPainter::readPixels(std::vector<uint8_t>& rgb, host::Size& size, std::string& error) {
    size = outputSize();
    // Rows are packed without padding, three bytes a pixel: 640 by 480 takes 921600 bytes.
    rgb.assign(size_t(size.w) * size.h * 3, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), size.w * 3) != 0) {
        error = std::string("cannot read the window's pixels: ") + SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace windowed
