#!/usr/bin/env bash
# A collection rendered on every core: every .mod file of a few Debian game
# packages to 48 kHz WAV files, with -j on every core this process may use,
# with -j 1, and with -j 1 held to one core, in turn, RUNS times (A B C A B
# C ...). Prints the medians (and the wall's range): the music's seconds per
# wall second, the speed-ups, and the CPU seconds of each.
#
#   bench/modrender_collection.sh [BUILD-DIR [RUNS]]    (default build, 5)
#
# The packages (none is needed by a test; install those missing with
# apt-get install): freedroid-data circuslinux-data bugsquish tecnoballz-data
# bomberclone-data tuxtype-data ri-li-data. Run it under taskset -c 0-3 (or
# another set) to see fewer cores: -j follows the set.
set -euo pipefail
cd "$(dirname "$0")/.."
modrender=${1:-build}/tools/modrender/modrender
runs=${2:-5}
[ -x "$modrender" ] || { echo "modrender_collection.sh: build modrender first ($modrender)" >&2; exit 2; }
packages=(freedroid-data circuslinux-data bugsquish tecnoballz-data bomberclone-data tuxtype-data ri-li-data)
modules=() missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
    continue
  fi
  mapfile -t -O "${#modules[@]}" modules < <(dpkg -L "$p" | grep -i '\.mod$' | sort)
done
[ ${#modules[@]} -gt 0 ] || { echo "modrender_collection.sh: no modules (apt-get install ${packages[*]})" >&2; exit 2; }
[ ${#missing[@]} -eq 0 ] || echo "not installed (their modules are left out): ${missing[*]}"
cores=$(nproc)
first=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # NAME JOBS [PIN] -> appends "wall cpu" to $work/NAME; the messages in $work/log.NAME
  local name=$1 jobs=$2 pin=${3:-} start end TIMEFORMAT='%U %S'
  mkdir -p "$work/out"
  start=$(date +%s.%N)
  { time ${pin:+taskset -c "$pin"} "$modrender" "${modules[@]}" -j "$jobs" -o "$work/out" 2>"$work/log.$name" || true; } \
    2>"$work/cpu"
  end=$(date +%s.%N)
  rm -rf "$work/out"
  echo "$(echo "$end - $start" | bc -l) $(awk '{print $1 + $2}' "$work/cpu")" >>"$work/$name"
}
median() {  # NAME COLUMN
  cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
load=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < runs; ++r)); do
  run wide "$cores"
  run one 1
  run pinned 1 "$first"
done
music=$(sed -n 's/.*: \([0-9.]*\) s of music,.*/\1/p' "$work/log.one" | paste -sd+ | bc -l)
played=$(grep -c ' s of music,' "$work/log.one")
echo "modules: ${#modules[@]} (${played} played), music: $(printf %.1f "$music") s, cores: $cores, runs: $runs (medians)"
echo "load (1, 5, 15 min): before $load, after $(cut -d' ' -f1-3 /proc/loadavg)"
wide=$(median wide 1) one=$(median one 1) pinned=$(median pinned 1)
spread() { cut -d' ' -f1 "$work/$1" | sort -g | sed -n '1p;$p' | paste -sd' '; }
line() {  # LABEL NAME
  local wall cpu lo hi
  wall=$(median "$2" 1) cpu=$(median "$2" 2)
  read -r lo hi < <(spread "$2")
  printf "%-28s %6.3f s wall (%.3f-%.3f), %6.0f s of music per wall second, %6.3f CPU s (%.2f cores busy)\n" "$1" \
    "$wall" "$lo" "$hi" "$(echo "$music / $wall" | bc -l)" "$cpu" "$(echo "$cpu / $wall" | bc -l)"
}
line "-j $cores:" wide
line "-j 1:" one
line "-j 1 on one core (CPU $first):" pinned
# A module alone is rendered in stages on threads of their own, so -j 1 is not
# one core; held to one, it is the plain one-at-a-time baseline.
printf "speed-up of -j %d over -j 1:             %5.2fx on %d cores (%.2f of the cores; goal 0.8)\n" "$cores" \
  "$(echo "$one / $wide" | bc -l)" "$cores" "$(echo "$one / $wide / $cores" | bc -l)"
printf "speed-up of -j %d over -j 1 on one core: %5.2fx on %d cores (%.2f of the cores)\n" "$cores" \
  "$(echo "$pinned / $wide" | bc -l)" "$cores" "$(echo "$pinned / $wide / $cores" | bc -l)"
