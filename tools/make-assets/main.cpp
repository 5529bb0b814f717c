// make-assets: generates the presentation's pictures, palettes, glyphs and
// texts, checks them, previews them and turns them into C++ for the build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/cli/command_line.h"
#include "tools/make-assets/assets.h"
#include "tools/make-assets/icon.h"
#include "tools/make-assets/output.h"
#include "tools/make-assets/rules.h"

namespace {

// Turns the command line into one pass over the asset set: options are gathered first, then icons,
// the check of a directory, loading or generating the set, checking that set, and the writing,
// previewing and comparing follow in that order. One AssetSet feeds all the later steps, and one
// error string carries the message of whichever helper failed. A step that fails returns at once,
// so the steps after it do not run.
const char* const kUsage =
    "Usage: make-assets [OPTIONS]\n"
    "\n"
    "Generates every asset of the presentation (title and pager pictures and\n"
    "palettes, glyph strip, pager and scroller texts, scroller logo and palette).\n"
    "\n"
    "  --out DIR      generate the assets and write them into DIR (normally assets/)\n"
    "  --compare DIR  generate the assets and compare them with the files in DIR;\n"
    "                 exit status 1 and a list of differing files if any differ\n"
    "  --from DIR     work on the files in DIR instead of generating the assets\n"
    "  --check DIR    check the files in DIR against what the scenes rely on;\n"
    "                 exit status 1 with one line per broken property\n"
    "  --embed FILE   write FILE, the C++ source that builds the assets into the\n"
    "                 program (after checking them; nothing is written if they fail)\n"
    "  --preview DIR  write PNG pictures of the assets into DIR\n"
    "  --icons DIR    draw the desktop's icon into DIR (normally assets/icons):\n"
    "                 hicolor/NxN/apps/kestel2.png at each size, and favicon.ico\n"
    "  --scale N      repeat each preview pixel N times (1..8, default 1)\n"
    "  --aspect       stretch previews to the 4:3 shape of a monitor\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Examples:\n"
    "  make-assets --out assets --preview /tmp/preview\n"
    "  make-assets --check assets\n"
    "  make-assets --icons assets/icons\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the assets differ or break what the scenes rely on, or a file could\n"
    "     not be read or written\n"
    "  2  bad options\n";

// A problem starts with the asset's name; say which file holds it.
std::string withFileName(const std::string& problem, const std::string& dir) {
    for (const auto& f : makeassets::assetFiles()) {
        std::string prefix = std::string(f.symbol) + ":";
        if (problem.compare(0, prefix.size(), prefix) == 0)
            return dir + "/" + f.fileName + " (" + f.symbol + "):" + problem.substr(prefix.size());
    }
    // A problem that starts with no known symbol passes through unchanged.
    return problem;
}

int run(int argc, char** argv) {
    cli::CommandLine args("make-assets", argc, argv);
    // An empty path means the option was not given; every later decision tests for that. v only
    // holds the text of --scale until it is parsed.
    std::string out, compare, from, check, embed, preview, icons, v;
    int scale = 1;
    bool aspect = false;
    while (args.next()) {
        if (auto done = args.helpOrVersion(kUsage)) {
            return *done;
        } else if (args.flag({"--aspect"})) {
            aspect = true;
        } else if (args.option({"--scale"}, v, "a number")) {
            long n = 0;
            if (!cli::parseWhole(v, 1, 8, n)) args.fail("--scale takes a whole number from 1 to 8, not '" + v + "'");
            scale = int(n);
        } else if (args.option({"--out"}, out, "a path") || args.option({"--compare"}, compare, "a path") ||
                   args.option({"--from"}, from, "a path") || args.option({"--check"}, check, "a path") ||
                   args.option({"--embed"}, embed, "a path") || args.option({"--preview"}, preview, "a path") ||
                   args.option({"--icons"}, icons, "a path")) {
        } else if (args.isOperand()) {
            return args.usageError("make-assets takes its files through its options ('" + args.arg() + "')");
        } else {
            return args.unknownOption();
        }
        // A bad --scale value is only recorded inside its branch; this test ends the run before
        // the scale can be used.
        if (args.failed()) return args.usageError();
    }
    // --from, --scale and --aspect only modify other work, so they do not count as something to
    // do.
    if (out.empty() && compare.empty() && check.empty() && embed.empty() && preview.empty() && icons.empty())
        return args.usageError("nothing to do: give --out, --compare, --check, --embed, --preview or --icons");
    if (!from.empty() && (!out.empty() || !compare.empty()))
        return args.usageError("--from reads the assets, so it cannot be combined with --out or --compare");

    std::string error;
    // The icon is drawn from the generator's own kestrel, not from the set.
    if (!icons.empty()) {
        if (!makeassets::writeIcons(icons, makeassets::makeIcons(), error)) {
            std::fprintf(stderr, "make-assets: %s\n", error.c_str());
            return 1;
        }
        // With icons alone there is no need to load or generate the set.
        if (out.empty() && compare.empty() && check.empty() && embed.empty() && preview.empty()) return 0;
    }
    // This looks only at the directory named by --check, which need not be the one the later steps
    // work on. A problem here stops the run before any asset, embedding or preview is written.
    if (!check.empty()) {
        makeassets::AssetSet s;
        if (!makeassets::readAssets(check, s, error)) {
            std::fprintf(stderr, "make-assets: %s\n", error.c_str());
            return cli::kFailed;
        }
        auto problems = makeassets::checkAssets(s);
        for (auto& p : problems) std::fprintf(stderr, "make-assets: %s\n", withFileName(p, check).c_str());
        if (!problems.empty()) {
            std::fprintf(stderr, "make-assets: %zu problem(s) in the assets of %s; regenerate them with "
                                 "'make-assets --out %s' or fix the generator\n", problems.size(), check.c_str(), check.c_str());
            return cli::kFailed;
        }
        if (embed.empty() && preview.empty() && out.empty() && compare.empty()) return cli::kDone;
    }

    makeassets::AssetSet set;
    // Chooses the source of the set. --from wins; otherwise the checked directory is reused unless
    // --out or --compare needs fresh output. So "--check a --preview p" previews a, "--check a
    // --out b" checks a but generates what goes into b, and "--check a --from c --embed f" checks
    // a and embeds c.
    if (!from.empty() || (!check.empty() && out.empty() && compare.empty())) {
        const std::string& dir = from.empty() ? check : from;
        if (!makeassets::readAssets(dir, set, error)) {
            std::fprintf(stderr, "make-assets: %s\n", error.c_str());
            return cli::kFailed;
        }
    } else {
        set = makeassets::generateAssets();
    }
    // Whatever its source, the set is checked before use. Problems block --out and --embed, but a
    // run with only --preview or --compare goes on, so a broken set can still be looked at.
    auto problems = makeassets::checkAssets(set);
    if (!problems.empty()) {
        for (auto& p : problems) std::fprintf(stderr, "make-assets: %s\n", p.c_str());
        if (!out.empty() || !embed.empty()) {
            std::fprintf(stderr, "make-assets: %zu problem(s); nothing written\n", problems.size());
            return cli::kFailed;
        }
    }
    if (!out.empty() && !makeassets::writeAssets(out, set, error)) {
        std::fprintf(stderr, "make-assets: %s\n", error.c_str());
        return cli::kFailed;
    }
    if (!embed.empty() && !makeassets::writeEmbedding(embed, set, error)) {
        std::fprintf(stderr, "make-assets: %s\n", error.c_str());
        return cli::kFailed;
    }
    if (!preview.empty() && !makeassets::writePreviews(preview, set, scale, aspect, error)) {
        std::fprintf(stderr, "make-assets: %s\n", error.c_str());
        return cli::kFailed;
    }
    if (!compare.empty()) {
        makeassets::AssetSet committed;
        if (!makeassets::readAssets(compare, committed, error)) {
            std::fprintf(stderr, "make-assets: %s\n", error.c_str());
            return cli::kFailed;
        }
        // Differences are counted rather than returned at the first, so that every differing file
        // is listed. The field is a pointer to a member of AssetSet, so an entry added to the
        // table is compared without a change here.
        int differing = 0;
        for (const auto& f : makeassets::assetFiles())
            if (set.*f.field != committed.*f.field) {
                std::fprintf(stderr, "make-assets: %s/%s differs from what the generator makes\n", compare.c_str(), f.fileName);
                ++differing;
            }
        if (differing) return cli::kFailed;
    }
    // Problems can only remain here when neither --out nor --embed was given; the previews or
    // comparison are done, but the status still reports them.
    return problems.empty() ? cli::kDone : cli::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Exceptions from the generator, such as the one Wordmark throws for a letter it has no
        // design for, end as a message and the ordinary failure status.
        std::fprintf(stderr, "make-assets: %s\n", e.what());
        return cli::kFailed;
    }
}
