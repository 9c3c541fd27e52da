#!/usr/bin/env bash
# Takes pictures of every window at 100 % and 200 % scaling into the folder
# given, for a person to look at: each window drawn by itself (Qt's grab), and
# the whole screen while the real program starts (splash, then the Excel
# warning of a first start). Uses the display in DISPLAY, or a virtual one
# (Xvfb) when there is none.
#   scripts/screenshots.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: scripts/screenshots.sh OUTDIR" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
source "$root/scripts/deps.sh"
gridport_install_deps xvfb xauth x11-utils imagemagick

build=${GRIDPORT_SCREENSHOT_BUILD:-$root/build/screenshots}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" --target gridport gui_screenshots

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
unset QT_QPA_PLATFORM

for scale in 1 2; do
  percent=$((scale * 100))
  QT_SCALE_FACTOR=$scale "$build/tests/gui/gui_screenshots" "$out" "$percent"
  # The real program on a first start: the splash, then the warning over the
  # main window. Its registry record lives in a scratch folder.
  config=$(mktemp -d)
  # No update server is asked: its address is a port here where nothing listens.
  GRIDPORT_UPDATE_URL=http://127.0.0.1:9 XDG_CONFIG_HOME=$config QT_SCALE_FACTOR=$scale "$build/gridport" &
  program=$!
  sleep 0.7
  import -window root "$out/screen_splash_$percent.png"
  sleep 2.5
  import -window root "$out/screen_start_$percent.png"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  rm -rf "$config"
done
ls -1 "$out"
