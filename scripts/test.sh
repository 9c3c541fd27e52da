#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
gridport_install_deps

build=${GRIDPORT_TEST_BUILD:-build/test}
# ccache, where installed, shares objects between build folders (worktrees, clean clones).
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DGRIDPORT_SANITIZE=ON -DGRIDPORT_WERROR=ON "${launcher[@]}"
cmake --build "$build"
# The windows' tests draw offscreen: no display is needed.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# The Debian package, from a Release build of its own, and its checks (lintian,
# desktop entry, AppStream, manual page, completion, install and removal).
# GRIDPORT_PACKAGE_CHECK=0 leaves them out while iterating on code.
if [ "${GRIDPORT_PACKAGE_CHECK:-1}" != 0 ]; then
  bash scripts/check_package.sh
fi
