#!/usr/bin/env bash
# A collection rendered on every core: every .mod file of a few Debian game
# packages (freedroid-data, circuslinux-data, bugsquish) to 48 kHz WAV files,
# once with -j on every core and once with -j 1, one after the other. Prints
# the music's seconds per wall second of each, the speed-up, and the CPU
# seconds of each.
#
#   bench/modrender_collection.sh [BUILD-DIR]    (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
modrender=${1:-build}/tools/modrender/modrender
[ -x "$modrender" ] || { echo "modrender_collection.sh: build modrender first ($modrender)" >&2; exit 2; }
mapfile -t modules < <(find /usr/share/games/freedroid /usr/share/games/circuslinux /usr/share/games/bugsquish \
  -iname '*.mod' 2>/dev/null | sort)
[ ${#modules[@]} -gt 0 ] || { echo "modrender_collection.sh: no modules (install freedroid-data, circuslinux-data, bugsquish)" >&2; exit 2; }
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # JOBS -> wall seconds; the summaries in $work/log.JOBS, the CPU seconds in $work/cpu.JOBS
  mkdir -p "$work/out$1"
  local start end TIMEFORMAT='%U %S'
  start=$(date +%s.%N)
  { time "$modrender" "${modules[@]}" -j "$1" -o "$work/out$1" 2>"$work/log$1" || true; } 2>"$work/cpu$1"
  end=$(date +%s.%N)
  rm -rf "$work/out$1"
  echo "$end - $start" | bc -l
}
cpu() { awk '{print $1 + $2}' "$work/cpu$1"; }
wide=$(run "$cores")
one=$(run 1)
music=$(sed -n 's/.*: \([0-9.]*\) s of music,.*/\1/p' "$work/log1" | paste -sd+ | bc -l)
echo "modules: ${#modules[@]}, music: $(printf %.1f "$music") s, cores: $cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf -- "-j %d: %.2f s wall, %.0f s of music per wall second\n" "$cores" "$wide" "$(echo "$music / $wide" | bc -l)"
printf -- "-j 1: %.2f s wall, %.0f s of music per wall second\n" "$one" "$(echo "$music / $one" | bc -l)"
printf "speed-up: %.2fx on %d cores (%.2f of the cores)\n" "$(echo "$one / $wide" | bc -l)" "$cores" \
  "$(echo "$one / $wide / $cores" | bc -l)"
# A module alone is rendered in stages on threads of their own, so -j 1 is
# not one core: its CPU seconds against its wall seconds say how many it used.
printf "CPU: -j %d %.2f s, -j 1 %.2f s (%.2f cores busy at -j 1)\n" "$cores" "$(cpu "$cores")" "$(cpu 1)" \
  "$(echo "$(cpu 1) / $one" | bc -l)"
