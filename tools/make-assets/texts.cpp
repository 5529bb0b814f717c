// The two texts, in the project's own words, laid out as the scenes read
// them: the pager's nine fixed pages of 23 lines by 15 characters, and the
// scroller's centred lines for a 40-column screen.
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/make-assets/assets.h"
#include "tools/make-assets/rules.h"

namespace makeassets {

namespace {

using Lines = std::vector<std::string>;

// Exactly 15 characters, the full width of a pager line, so centring adds no spaces. One character
// more would make centred throw.
const char* const kHint = "- press space -";

// Twenty-one lines of each of the first seven pages; the hint is added below.
const Lines kPages[8] = {
    {
        "",
        "welcome to",
        "k e s t e l 2",
        "",
        "a presentation",
        "in the manner",
        "of the early",
        "nineties:",
        "",
        "a title wipe,",
        "a rising bird,",
        "these pages",
        "and a closing",
        "scroller, all",
        "to a tracker",
        "module.",
        "",
        "a kestrel is a",
        "small falcon",
        "that hangs",
        "still in wind.",
    },
    {
        "",
        "the machine",
        "-----------",
        "",
        "kestel2 brings",
        "its own pc: an",
        "emulated pc/at",
        "with a vga and",
        "a gf1 wavetable",
        "sound card.",
        "",
        "the program",
        "sees only the",
        "ports, memory,",
        "int 10h and",
        "int 21h, just",
        "as a dos",
        "program sees a",
        "real pc.",
    },
    {
        "",
        "the clock",
        "---------",
        "",
        "time is counted",
        "in ticks of the",
        "timer chip:",
        "1,193,182 a",
        "second. every",
        "port access",
        "costs one, so",
        "each run is",
        "the same, bit",
        "for bit.",
        "",
        "the screen",
        "shows 70 frames",
        "a second: each",
        "wait and each",
        "fade counts",
        "frames.",
    },
    {
        "",
        "the music",
        "---------",
        "",
        "a protracker",
        "module sits at",
        "the end of the",
        "program file.",
        "",
        "patterns go to",
        "dos memory,",
        "samples to the",
        "card's own",
        "memory. then",
        "the timer is",
        "set to 1000 hz",
        "and its",
        "interrupt",
        "plays the song",
        "tick by tick,",
        "row by row.",
    },
    {
        "",
        "the card",
        "--------",
        "",
        "the gf1 mixes",
        "its voices in",
        "hardware: each",
        "has its own",
        "address, loop,",
        "pitch, volume",
        "ramp and pan.",
        "",
        "four channels",
        "play on four",
        "voices, panned",
        "left, right,",
        "right, left.",
        "",
        "notes start on",
        "the same pass,",
        "all together.",
    },
    {
        "",
        "the pictures",
        "------------",
        "",
        "every picture,",
        "palette, glyph",
        "and word here",
        "is made by the",
        "project's own",
        "generator:",
        "",
        "letters from",
        "polygons, the",
        "bird from",
        "distance",
        "fields, lit",
        "and dithered",
        "into ramps.",
        "",
        "same bytes on",
        "every build.",
    },
    {
        "",
        "your own tune",
        "-------------",
        "",
        "any 4, 6 or 8",
        "channel module",
        "will do. append",
        "it with",
        "",
        "tools/",
        "append-module",
        "",
        "and the program",
        "plays it from",
        "its own file.",
        "",
        "the title waits",
        "for the 3rd",
        "order entry,",
        "the bird for",
        "the 5th.",
    },
    {
        "",
        "credits",
        "-------",
        "",
        "code, pictures,",
        "words and music",
        "",
        "the kestel2",
        "developers",
        "",
        "",
        "keys:",
        "",
        "space, enter:",
        "next page",
        "",
        "esc: the end",
        "",
        "",
        "",
        "",
    },
};

// Pads a line with spaces on both sides to exactly width characters. The pager's text has no line
// ends, so this fixed length is what keeps later lines in place.
std::string centred(const std::string& s, size_t width) {
    // Must come before the subtraction below: the sizes are unsigned, and a longer line would wrap
    // round to a huge count of spaces.
    if (s.size() > width) throw std::runtime_error("text line \"" + s + "\" is longer than " + std::to_string(width));
    // An odd space left over goes to the right: the 10 characters of "thanks for" in a width of 15
    // get 2 spaces before and 3 after.
    size_t lead = (width - s.size()) / 2;
    return std::string(lead, ' ') + s + std::string(width - lead - s.size(), ' ');
}

// The scroller's text. Blank entries keep their 8-row band.
const Lines kScroller = {
    "",
    "",
    "K E S T E L 2",
    "",
    "the end of the show",
    "",
    "",
    "thank you for watching.",
    "",
    "what you saw and heard ran on a",
    "pc that exists only as code: an",
    "emulated pc/at with a vga and a",
    "gf1 wavetable card, all of it",
    "counted in ticks of the timer.",
    "",
    "",
    "- how it was made -",
    "",
    "the pictures are drawn by",
    "tools/make-assets.",
    "",
    "the title and the logo are",
    "polygon letters with a bevel,",
    "lit from the top left and",
    "reflected like chrome.",
    "",
    "the kestrel is a field of",
    "distances: ellipsoids for the",
    "head, body, wings and tail,",
    "marched ray by ray, shaded and",
    "dithered into colour ramps.",
    "",
    "the glyphs you read now are",
    "seven pixels high, drawn by hand",
    "in the generator's source.",
    "",
    "",
    "- the music -",
    "",
    "the tune is written note by",
    "note by tools/compose-module.",
    "every sample in it is made by",
    "the same program: a kick, a",
    "snare, hats, a bass, a lead",
    "and a pad, with loops.",
    "",
    "the player reads the module",
    "from the end of its own file",
    "and plays it from the 1000 hz",
    "timer interrupt, one tick at a",
    "time, through the card.",
    "",
    "",
    "- make it yours -",
    "",
    "append any module with",
    "tools/append-module and the",
    "presentation will play it.",
    "",
    "render one to a wave file with",
    "tools/modrender.",
    "",
    "",
    "- credits -",
    "",
    "code, pictures, words, music:",
    "the kestel2 developers",
    "",
    "",
    "- hello to -",
    "",
    "everyone who still keeps an",
    "old pc running,",
    "everyone who wrote a player",
    "for a card like this one,",
    "and everyone who sat up late",
    "waiting for the retrace.",
    "",
    "",
    "(the kestrel hovers, watches,",
    "and drops.)",
    "",
    "",
    "press esc to leave.",
    "",
    "",
    "",
    "",
    "the text starts again...",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

}  // namespace

// Joins nine pages of 23 lines by 15 characters into 3105 bytes, the length checkAssets requires.
// Line l of a page starts at page * 345 + l * 15, the same sum the checker uses to find it.
Bytes makePagerText() {
    std::string text;
    for (int page = 0; page < 9; ++page) {
        Lines lines(23);
        if (page < 8) {
            // Strings past the 23rd would be dropped without an error, so a page that has grown
            // too long has to be noticed by its author.
            for (size_t l = 0; l < kPages[page].size() && l < 23; ++l) lines[l] = kPages[page][l];
            // Set after the copy, so the hint replaces a 23rd string if a page has one. The eighth
            // page, the credits, goes without it.
            if (page < 7) lines[22] = kHint;
        } else {
            lines[3] = "thanks for";
            lines[4] = "watching.";
        }
        for (const std::string& l : lines) text += centred(l, 15);
    }
    Bytes out(text.begin(), text.end());
    // Runs over the finished bytes, padding included, so a character the pager may not hold stops
    // the generator before an asset is returned.
    for (uint8_t c : out)
        if (!pagerTextCharacter(c)) throw std::runtime_error(std::string("pager text holds the character ") + char(c));
    return out;
}

// Builds one run of bytes: for each line its leading spaces, its characters and a 0, then a single
// end mark after the last line. Lines vary in length, unlike the pager's, so a reader needs the 0
// to find where one ends.
Bytes makeScrollerText() {
    Bytes out;
    for (const std::string& line : kScroller) {
        // The longest line allowed gets 20 - 17 = 3 leading spaces and so ends at 37, the
        // checker's limit; 35 characters would end at 38. The limit also keeps the unsigned
        // subtraction below from wrapping.
        if (line.size() > 34)
            throw std::runtime_error("scroller line \"" + line + "\" is too long to centre within 37 columns");
        // Halving rounds down, so an odd line sits half a column to the right: 23 characters get
        // 20 - 11 = 9 spaces, and 2 * 9 + 23 = 41, which the checker accepts. Nothing is added at
        // the end, since it rejects trailing spaces. An empty line becomes 20 spaces, the one
        // blank form it takes.
        std::string l = line.empty() ? std::string(20, ' ') : std::string(20 - line.size() / 2, ' ') + line;
        // Checked before the 0 is added, because scrollerTextCharacter refuses 0.
        for (char c : l)
            if (!scrollerTextCharacter(uint8_t(c)))
                throw std::runtime_error("scroller line \"" + line + "\" holds the character " + c);
        out.insert(out.end(), l.begin(), l.end());
        out.push_back(0);
    }
    // The mark cannot be mistaken for text, since the character test above rejects it inside a
    // line. It must directly follow the last line's 0, as checkAssets looks for that pair.
    out.push_back('@');
    return out;
}

}  // namespace makeassets
