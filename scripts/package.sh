#!/usr/bin/env bash
# Installs what is missing, makes a Release build and the Debian package of
# it, and prints the folder the package was written to (build/package/).
#   scripts/package.sh           then: sudo apt install ./build/package/gridport_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
# dpkg-dev: dpkg-shlibdeps, which finds the package's dependencies; librsvg2-bin:
# rsvg-convert, which renders the PNG icons.
gridport_install_deps dpkg-dev librsvg2-bin

# A build folder of its own: the hardening flags below differ from those of
# scripts/run.sh's build/release.
build=${GRIDPORT_PACKAGE_BUILD:-$root/build/package-build}
out=${GRIDPORT_PACKAGE_DIR:-$root/build/package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags (fortified functions, stack protector, full RELRO
# and immediate binding), as a package built by dpkg-buildpackage would get
# them; the Release options (-O3 -DNDEBUG) come after them and win. No -g:
# the package holds the stripped program.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
flags=(-DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
       -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
       -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
       -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
# Installed under /usr: the window module goes to Debian's multiarch library
# folder (/usr/lib/<triplet>/gridport), where it needs no ldconfig call.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIDPORT_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  "${flags[@]}" "${launcher[@]}" \
  >/dev/null
cmake --build "$build"

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/gridport_*.deb >/dev/null
echo "$out"
