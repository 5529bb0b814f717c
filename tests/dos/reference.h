// The emulated PC's run that a DOSBox run is held against: kestel2 --headless
// with the same PC and the same keys, its frames as PNG files, its sound as a
// WAV file, its console. Frames are known by the digest of their pixels.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/fnv.h"
#include "tests/support/png_pixels.h"

namespace k2dos {

namespace fs = std::filesystem;

inline uint64_t digest(const std::string& rgb) { return k2test::fnv1a64(rgb); }

// Every mode-13h frame of a run by index; text-mode frames are left out. The
// pixels are kept only where asked: a run has thousands of frames.
class Frames {
public:
    // The files frame-NNNNNN.png in `dir` whose index lies in [from, to];
    // the pixels of those in [keepFrom, keepTo] stay at hand.
    void load(const fs::path& dir, uint64_t from = 0, uint64_t to = UINT64_MAX, uint64_t keepFrom = 1,
              uint64_t keepTo = 0) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("frame-", 0) != 0) continue;
            uint64_t index = std::stoull(name.substr(6));
            if (index < from || index > to) continue;
            int w = 0, h = 0;
            std::string rgb = k2test::pngPixels(entry.path().string(), w, h);
            if (w != 320 || h != 200) continue;
            add(index, rgb, index >= keepFrom && index <= keepTo);
            files_[index] = entry.path();
        }
    }
    void add(uint64_t index, const std::string& rgb, bool keep) {
        Info i;
        i.digest = digest(rgb);
        i.uniform = true;
        for (size_t k = 3; k < rgb.size() && i.uniform; ++k) i.uniform = rgb[k] == rgb[k % 3];
        i.black = i.uniform && rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
        info_[index] = i;
        at_[i.digest].insert(index);
        rows_[index] = rowDigests(rgb);
        if (keep) kept_[index] = rgb;
    }
    // The frames of this run before `first`, and from `first` on another's.
    void replaceFrom(uint64_t first, const Frames& other) {
        for (auto it = info_.lower_bound(first); it != info_.end();) {
            at_[it->second.digest].erase(it->first);
            kept_.erase(it->first);
            rows_.erase(it->first);
            files_.erase(it->first);
            it = info_.erase(it);
        }
        for (auto it = other.info_.lower_bound(first); it != other.info_.end(); ++it) {
            info_[it->first] = it->second;
            at_[it->second.digest].insert(it->first);
            rows_[it->first] = other.rows_.at(it->first);
            if (auto f = other.files_.find(it->first); f != other.files_.end()) files_[it->first] = f->second;
            if (auto k = other.kept_.find(it->first); k != other.kept_.end()) kept_[it->first] = k->second;
        }
    }

    std::optional<uint64_t> firstAtOrAfter(uint64_t d, uint64_t from) const {
        auto it = at_.find(d);
        if (it == at_.end()) return std::nullopt;
        auto i = it->second.lower_bound(from);
        if (i == it->second.end()) return std::nullopt;
        return *i;
    }
    std::optional<uint64_t> digestAt(uint64_t index) const {
        auto it = info_.find(index);
        return it == info_.end() ? std::nullopt : std::optional(it->second.digest);
    }
    // A picture drawn while the screen changed from frame `index` to the
    // next. DOSBox draws a frame in parts, each part's lines at one moment of
    // its own time, from video memory and the DAC as they are then: a line
    // the program had changed (or whose colours it had changed) shows the
    // next frame's, one it had not yet shows the frame before's, and the line
    // it was writing at that moment the next frame's first pixels and the
    // frame before's last ones. Where the program changed the screen twice
    // between two retraces (a mode, then the whole picture), the lines of a
    // part below those the second change had reached show the state in
    // between, which no retrace saw: accepted in blocks that begin right
    // under a line of the next frame. (The walk holds how many pictures may
    // be these, and how many in a row: a fault that spoils the lower part of
    // every picture is no change on its way.)
    struct Torn {
        uint64_t index = 0;
        int joinedLines = 0, unseenLines = 0;
    };
    // The pair that explains the picture with the fewest lines in between.
    std::optional<Torn> torn(const std::string& rgb, uint64_t from, uint64_t within = 400) const {
        const std::vector<uint64_t> rows = rowDigests(rgb);
        const std::vector<uint64_t> none;
        auto before = [&](uint64_t next) -> const std::vector<uint64_t>& {
            // The frame before may be one in text mode, which has no lines here.
            auto previous = rows_.find(next - 1);
            return previous == rows_.end() ? none : previous->second;
        };
        // Every next frame that shows in some line, by how many lines are
        // neither its nor the frame before's.
        std::vector<std::pair<size_t, uint64_t>> candidates;
        for (auto it = rows_.lower_bound(from); it != rows_.end() && it->first < from + within; ++it) {
            const std::vector<uint64_t>& after = it->second;
            const std::vector<uint64_t>& was = before(it->first);
            bool changed = false;
            size_t neither = 0;
            for (size_t y = 0; y < rows.size(); ++y) {
                bool isBefore = !was.empty() && rows[y] == was[y];
                if (rows[y] == after[y]) changed = changed || !isBefore;
                else if (!isBefore) ++neither;
            }
            if (changed) candidates.push_back({neither, it->first});
        }
        std::sort(candidates.begin(), candidates.end());
        std::optional<Torn> best;
        for (size_t k = 0; k < candidates.size() && k < 6; ++k) {
            uint64_t next = candidates[k].second;
            if (auto t = tornBetween(rgb, rows, before(next), rows_.at(next), next);
                t && (!best || t->unseenLines < best->unseenLines))
                best = t;
        }
        return best;
    }

    // The pixels of a frame, kept or read again from its file; empty if neither.
    std::string pixelsOf(uint64_t index) const {
        if (auto it = kept_.find(index); it != kept_.end()) return it->second;
        auto f = files_.find(index);
        if (f == files_.end()) return {};
        int w = 0, h = 0;
        return k2test::pngPixels(f->second.string(), w, h);
    }
    bool has(uint64_t index) const { return info_.count(index) != 0; }
    bool uniform(uint64_t index) const { return has(index) && info_.at(index).uniform; }
    bool black(uint64_t index) const { return has(index) && info_.at(index).black; }
    bool empty() const { return info_.empty(); }
    uint64_t first() const { return info_.begin()->first; }
    uint64_t last() const { return info_.rbegin()->first; }
    // The first index at or after `from` for which `pick` holds.
    template <typename Pick>
    std::optional<uint64_t> find(uint64_t from, Pick pick) const {
        for (auto it = info_.lower_bound(from); it != info_.end(); ++it)
            if (pick(it->first)) return it->first;
        return std::nullopt;
    }

private:
    struct Info {
        uint64_t digest = 0;
        bool uniform = false, black = false;
    };
    std::map<uint64_t, Info> info_;
    std::map<uint64_t, std::set<uint64_t>> at_;
    std::map<uint64_t, std::string> kept_;
    std::map<uint64_t, std::vector<uint64_t>> rows_;
    std::map<uint64_t, fs::path> files_;

    // The picture as frame `next` - 1 becoming `next`, line by line, if it fits.
    std::optional<Torn> tornBetween(const std::string& rgb, const std::vector<uint64_t>& rows,
                                    const std::vector<uint64_t>& before, const std::vector<uint64_t>& after,
                                    uint64_t next) const {
        std::string was, now;
        Torn t{next - 1, 0, 0};
        enum Kind { Next, Before, Between };
        std::vector<Kind> kind(rows.size());
        for (size_t y = 0; y < rows.size(); ++y) {
            if (rows[y] == after[y]) {
                kind[y] = Next;
            } else if (!before.empty() && rows[y] == before[y]) {
                kind[y] = Before;
            } else {
                if (now.empty()) {
                    now = pixelsOf(next);
                    if (!before.empty()) was = pixelsOf(next - 1);
                }
                bool joined = !was.empty() && !now.empty();
                if (joined) {
                    std::string_view line(rgb.data() + y * 960, 960), a(now.data() + y * 960, 960),
                        b(was.data() + y * 960, 960);
                    size_t x = 0;
                    while (x < 960 && line[x] == a[x]) ++x;
                    joined = line.substr(x) == b.substr(x);
                }
                kind[y] = joined ? Next : Between;
                ++(joined ? t.joinedLines : t.unseenLines);
            }
        }
        for (size_t y = 0; y < rows.size(); ++y)
            if (kind[y] == Between && (y == 0 || kind[y - 1] == Before)) return std::nullopt;
        return t;
    }

    static std::vector<uint64_t> rowDigests(const std::string& rgb) {
        std::vector<uint64_t> rows;
        for (size_t y = 0; y < 200; ++y) rows.push_back(k2test::fnv1a64(std::string_view(rgb).substr(y * 960, 960)));
        return rows;
    }
};

// The keys of the walk: a page turned by SPACE and ENTER in turn, the last
// page closed by ESC; each pressed once the page is up.
inline const std::vector<std::string>& pagerKeys() {
    static const std::vector<std::string> keys = {"Space", "Enter", "Space", "Enter", "Space",
                                                  "Enter", "Space", "Enter", "Escape"};
    return keys;
}

// The retrace at which --autoplay presses its first key: ten seconds (701
// retraces) after the first page is fully revealed.
inline std::optional<uint64_t> autoplayFirstKey(const fs::path& dir, const std::string& pcOptions) {
    k2test::CommandResult r =
        k2test::runCommand(dir, "KESTEL2 --headless " + pcOptions + " --autoplay --save-keys autoplay-keys.txt");
    if (r.status != 0) return std::nullopt;
    // Lines "fN:+Space"; no std::regex, which the sanitizer build's compiler warns about.
    std::string keys = k2test::slurp(dir / "autoplay-keys.txt");
    size_t at = keys.find(":+Space");
    size_t f = at == std::string::npos ? at : keys.rfind('f', at);
    if (f == std::string::npos || f + 1 == at) return std::nullopt;
    return std::stoull(keys.substr(f + 1, at - f - 1));
}

// The emulated walk: the first page's key a little after it is revealed,
// each next one 172 retraces on (a page is hidden and the next revealed in
// about 150, and the pager looks at the port every 21), each held 30
// retraces, longer than the 21 between two looks. A key that comes early
// waits at the port until the pager looks.
struct Walk {
    std::vector<uint64_t> pressedAt;
    std::string script;
};

inline Walk emulatedWalk(uint64_t firstPageRevealed, const std::vector<std::string>& keys = pagerKeys()) {
    Walk w;
    uint64_t at = firstPageRevealed + 5;
    for (const std::string& key : keys) {
        w.pressedAt.push_back(at);
        w.script += "f" + std::to_string(at) + ":+" + key + " f" + std::to_string(at + 30) + ":-" + key + " ";
        at += 172;
    }
    return w;
}

// The picture that stands longest around `at`: the page that is up there.
inline std::optional<uint64_t> standingPicture(const Frames& f, uint64_t at) {
    std::optional<uint64_t> best, run;
    uint64_t bestLength = 0, length = 0;
    for (uint64_t i = at > 100 ? at - 100 : 0; i <= at + 100; ++i) {
        auto d = f.digestAt(i);
        length = d && d == run ? length + 1 : 1;
        run = d;
        if (d && length > bestLength) {
            bestLength = length;
            best = d;
        }
    }
    return best;
}

// Where the scenes of a run lie, found from its frames: the wipe begins with
// the first mode-13h frame and ends black; the rise begins with the first
// picture after that; the pager with the reveal of its first page (65 fade
// steps before the page stands); the curtain when the last page is left; the
// scroller with the first picture after the curtain's all-one-colour end.
struct Scenes {
    uint64_t wipe = 0, rise = 0, pager = 0, curtain = 0, scroller = 0;
};

inline std::optional<Scenes> findScenes(const Frames& f, uint64_t firstPage, uint64_t lastPage) {
    Scenes s;
    s.wipe = f.first();
    auto black = f.find(s.wipe + 1, [&](uint64_t i) { return f.black(i); });
    if (!black) return std::nullopt;
    auto rise = f.find(*black, [&](uint64_t i) { return !f.uniform(i); });
    if (!rise) return std::nullopt;
    s.rise = *rise;
    auto firstShown = f.firstAtOrAfter(firstPage, 0), lastShown = f.firstAtOrAfter(lastPage, 0);
    if (!firstShown || !lastShown) return std::nullopt;
    s.pager = *firstShown - 65;
    // The last page stands until the key is read, then its text fades.
    auto left = f.find(*lastShown, [&](uint64_t i) { return f.digestAt(i) != lastPage; });
    if (!left) return std::nullopt;
    s.curtain = *left;
    // A run that ends after the curtain has no scroller.
    s.scroller = UINT64_MAX;
    if (auto closed = f.find(s.curtain, [&](uint64_t i) { return f.uniform(i); }))
        if (auto scroller = f.find(*closed, [&](uint64_t i) { return !f.uniform(i); })) s.scroller = *scroller;
    return s;
}

// 16-bit stereo samples of a WAV file that kestel2 wrote, and its rate.
inline std::vector<int16_t> wavSamples(const fs::path& path, int& rate) {
    std::string w = k2test::slurp(path);
    rate = 0;
    std::vector<int16_t> samples;
    if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0) return samples;
    size_t at = 12;
    while (at + 8 <= w.size()) {
        std::string id = w.substr(at, 4);
        uint32_t size = uint32_t(uint8_t(w[at + 4])) | uint32_t(uint8_t(w[at + 5])) << 8 |
                        uint32_t(uint8_t(w[at + 6])) << 16 | uint32_t(uint8_t(w[at + 7])) << 24;
        if (id == "fmt ")
            rate = int(uint32_t(uint8_t(w[at + 12])) | uint32_t(uint8_t(w[at + 13])) << 8 |
                       uint32_t(uint8_t(w[at + 14])) << 16);
        if (id == "data") {
            size = std::min<uint32_t>(size, uint32_t(w.size() - at - 8));
            samples.resize(size / 2);
            std::memcpy(samples.data(), w.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

}  // namespace k2dos
