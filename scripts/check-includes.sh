#!/usr/bin/env bash
# Includes point down only. Every #include "..." of a source file in the tree
# must name a header of its own folder or of a folder below it, as the table
# says; and nothing below the window includes SDL. The table is the house's
# plan (docs/architecture.md): change the two together.
# Usage: scripts/check-includes.sh [SOURCE-DIR]   (the tree this script is in by default)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

program="startup/ gus/ player/ vga/ scenes/ assets/ platform/"
pc="machine/ platform/ $program"
# folder of the including file    what it may include (prefixes of the path)
rules=$(cat <<EOF
platform/               platform/
startup/                $program
gus/                    $program
player/                 $program
vga/                    $program
scenes/                 $program
assets/                 $program
machine/                machine/ platform/
dos/                    dos/ $program
host/cli/               host/cli/
host/media/             host/media/ machine/frame.h machine/core.h
host/view/              host/view/ host/media/ $pc
host/module/            host/module/ host/media/ $pc
host/run/               host/run/ host/cli/ host/media/ host/view/ host/module/ $pc
host/viewer/            host/ $pc
front-ends/headless/    front-ends/headless/ host/ $pc
front-ends/window/      front-ends/window/ front-ends/headless/ host/ $pc
front-ends/web/         front-ends/web/ host/ $pc
tools/embed-textfont/   tools/embed-textfont/ machine/textfont.h host/cli/exit_status.h
tools/make-assets/      tools/make-assets/ host/cli/ host/media/
tools/compose-module/   tools/compose-module/ host/cli/ host/media/
tools/                  tools/ host/ $pc
bench/                  bench/ host/ $pc
EOF
)
# Below the window, no SDL: the host, the headless run, the tools, the
# benchmarks and the program half build without it.
sdl_free="platform/ startup/ gus/ player/ vga/ scenes/ assets/ machine/ dos/ host/ front-ends/headless/ front-ends/web/ tools/ bench/"
# modrender's player is a front-end of its own: the sound device through SDL,
# as the window plays, in this one file.
sdl_allowed="tools/modrender/play.cpp"

# The rule of the longest folder that holds the file; nothing for a folder
# the table does not name (tests/ may include anything).
rule_for() {
  local file=$1 best= allowed=
  while read -r folder may; do
    [[ $file == "$folder"* ]] || continue
    if [ ${#folder} -gt ${#best} ]; then best=$folder; allowed=$may; fi
  done <<<"$rules"
  echo "$allowed"
}

bad=0
while IFS= read -r file; do
  allowed=$(rule_for "$file")
  sdl=no
  for f in $sdl_free; do [[ $file == "$f"* ]] && sdl=yes; done
  for f in $sdl_allowed; do [[ $file == "$f" ]] && sdl=no; done
  [ -n "$allowed" ] || [ $sdl = yes ] || continue
  tool=${file#tools/}; tool=tools/${tool%%/*}/
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      inc=${BASH_REMATCH[1]}
      ok=no
      # A tool's folder is its own: tools/X may include tools/X/ alone.
      if [[ $file == tools/* && $inc == tools/* ]]; then
        [[ $inc == "$tool"* ]] && ok=yes
      else
        for a in $allowed; do [[ $inc == "$a"* ]] && ok=yes; done
      fi
      [[ $inc != */* ]] && ok=yes  # a header beside the file
      if [ $ok = no ]; then
        echo "$file:$line: includes \"$inc\", which is not below it" >&2
        bad=1
      fi
    elif [ $sdl = yes ] && [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<SDL ]]; then
      echo "$file:$line: includes SDL, which only the window may" >&2
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||')
if [ $bad -ne 0 ]; then
  echo "check-includes: an include points up or sideways (docs/architecture.md says what may include what)" >&2
  exit 1
fi
echo "check-includes: every include points down"
