#!/usr/bin/env bash
# What playing costs: modrender playing a module with its live view in a
# terminal (tmux) through SDL's disk driver, which takes the sound at the
# device's pace, for SECONDS; prints the process's CPU time over that time
# as a share of one core.
#
#   bench/modrender_play.sh [SECONDS] [MODULE] [BUILD-DIR]   (default 30, adventures.mod, build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
module=${2:-/usr/share/games/bugsquish/music/adventures.mod}
modrender=$(realpath "${3:-build}/tools/modrender/modrender")
socket=k2play$$
pidfile=$(mktemp)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -f "$pidfile"' EXIT
tmux -L "$socket" new-session -d -x 100 -y 30 \
  "TERM=xterm SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null sh -c 'echo \$\$ >$pidfile; exec $modrender $module'"
sleep 1
pid=$(cat "$pidfile")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
tmux -L "$socket" capture-pane -p | head -3
printf "playing with the view: %.2f s of CPU in %d s, %.2f%% of one core (load: %s)\n" \
  "$(echo "($after - $before) / $hz" | bc -l)" "$seconds" "$(echo "($after - $before) / $hz / $seconds * 100" | bc -l)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
