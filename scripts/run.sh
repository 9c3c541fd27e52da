#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs gridport with the
# given arguments. Without arguments it opens the window when a display is
# present; without a display it converts the sample of examples/ in a fresh
# output folder and prints where the CSV files went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
gridport_install_deps

build=${GRIDPORT_RELEASE_BUILD:-$root/build/release}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDPORT_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build"
if [ $# -gt 0 ]; then
  exec "$build/gridport" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/gridport"
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/gridport-sample.XXXXXX")
cp "$root/examples/sample.xls" "$root/examples/AutoSettings.ini" "$out/"
(cd "$out" && "$build/gridport" AUTO)
echo "Converted examples/sample.xls in $out:"
ls -1 "$out"/*.csv
echo "No display here: the window opens when scripts/run.sh runs on a desktop (DISPLAY or WAYLAND_DISPLAY set)."
