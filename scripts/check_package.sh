#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: lintian, the
# desktop entry, the AppStream file, the manual page, that the manual page and
# the bash completion name every option of `gridport convert --help` and every
# key of AutoSettings.ini, then installs it into a throw-away root, runs the
# installed program, completes a few command lines and removes it again.
# Exits non-zero at the first failure. Called by scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
gridport_install_deps dpkg-dev librsvg2-bin lintian desktop-file-utils appstream groff-base man-db \
  bash-completion fakeroot
started=$SECONDS

out=$(bash "$root/scripts/package.sh" | tail -n 1)
debs=("$out"/gridport_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check_package: no single package in $out" >&2; exit 1; }
deb=${debs[0]}
echo "check_package: $deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/gridport-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

version=$(sed -n 's/.*kProgramVersion = "\([^"]*\)".*/\1/p' "$root/app/version.h")
app_id=$(sed -n 's/.*kApplicationId = "\([^"]*\)".*/\1/p' "$root/app/version.h")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), program $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6svg6 zlib1g libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

# lintian: no error and no warning. The tags it still shows are of the
# informational kind; cmake/Package.cmake says why each stays.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)

# The files as installed: unpacked once, then checked where they lie.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
desktop=$unpacked/usr/share/applications/$app_id.desktop
metainfo=$unpacked/usr/share/metainfo/$app_id.metainfo.xml
manpage=$unpacked/usr/share/man/man1/gridport.1.gz
completion=$unpacked/usr/share/bash-completion/completions/gridport
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's Icon is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream launchable is not $app_id.desktop"
for icon in scalable/apps/$app_id.svg {16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$app_id.png; do
  [ -s "$unpacked/usr/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done

# The manual page renders without a warning (groff -ww; man as lintian runs it).
warnings=$(zcat "$manpage" | groff -k -Tutf8 -ww -man -z 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manpage" 2>&1 >"$work/man.txt")
[ -z "$warnings" ] || fail "man: $warnings"
grep -q "gridport convert" "$work/man.txt" || fail "man -l rendered no page"

# Installed into a throw-away root with dpkg itself, so that its file list and
# its removal are dpkg's own. The root holds no libraries: dpkg is told to
# install without the dependencies there (--force-depends), and the program
# runs outside the root on this machine's Qt, which the dependency check below
# shows the package accepts. No chroot is needed: the package has no
# maintainer scripts.
instroot=$work/root
mkdir -p "$instroot/var/lib/dpkg/info" "$instroot/var/lib/dpkg/updates"
touch "$instroot/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$instroot" --log=/dev/null --force-depends)
[ "$(id -u)" -ne 0 ] && dpkg_root=(fakeroot "${dpkg_root[@]}")
export PATH=$PATH:/usr/sbin:/sbin  # dpkg looks for ldconfig there
before=$(cd "$instroot" && find . -path ./var -prune -o -print | sort)
# dpkg's complaints about the dependencies missing in the root are expected.
"${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg-query --admindir="$instroot/var/lib/dpkg" -W -f='${Status} ${Version}\n' gridport |
  grep -qx "install ok installed $version" || fail "dpkg did not install the package"

# apt would pull in the dependencies: a dry run of apt-get on the package.
apt-get install -s --no-install-recommends "$deb" 2>/dev/null | grep -q "^Inst gridport " ||
  fail "apt-get cannot install $deb here: $(apt-get install -s "$deb" 2>&1 | tail -n 3)"

program=$instroot/usr/bin/gridport
[ "$("$program" --version | head -n 1)" = "gridport $version" ] || fail "installed gridport --version: $("$program" --version)"
mkdir "$work/out"
"$program" convert -q -o "$work/out/" "$root/examples/sample.xls"
for sheet in 1 2; do
  [ -s "$work/out/sample(л.$sheet).csv" ] || fail "the installed gridport did not write sample(л.$sheet).csv"
done

# The menu entry starts "gridport %f": one workbook as the only argument is
# taken for the window (here without a display, which the program says) and
# not refused as a usage error.
grep -qx 'Exec=gridport %f' "$desktop" || fail "the desktop entry's Exec is not 'gridport %f'"
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
  "$program" "$root/examples/sample.xls" 2>&1) || status=$?
[ $status -eq 2 ] && [[ $message == *"no display to open the window on"* ]] ||
  fail "gridport WORKBOOK, as the menu entry runs it: status $status, $message"
# Under a display the installed program starts its window from the installed
# window module: still running when stopped (status 124), not refused.
status=0
message=$(QT_QPA_PLATFORM=offscreen GRIDPORT_UPDATE_URL=http://127.0.0.1:9 XDG_CONFIG_HOME="$work/config" \
  timeout 3 "$program" "$root/examples/sample.xls" 2>&1) || status=$?
[ $status -eq 124 ] || fail "the installed gridport did not start its window: status $status, $message"

# What the documents name and what the program takes: every option of
# `gridport convert --help` in the manual page and in the completion, every
# key read from AutoSettings.ini in the manual page.
options=$("$program" convert --help | sed '/^Examples:/,$d' | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' |
  sort -u)
[ -n "$options" ] || fail "no option found in gridport convert --help"
for option in $options; do
  grep -qF -- "$option" "$work/man.txt" || fail "the manual page lacks $option"
  grep -qE -- "(^|[ '|])$option([ '|)]|$)" "$completion" || fail "the bash completion lacks $option"
done
keys=$(grep -oE 'read\("[A-Za-z]+"\)' "$root/app/auto_mode.cpp" | sed 's/read("\(.*\)")/\1/' | sort -u)
[ -n "$keys" ] || fail "no AutoSettings.ini key found in app/auto_mode.cpp"
for key in $keys; do
  grep -qw -- "$key" "$work/man.txt" || fail "the manual page lacks the AutoSettings.ini key $key"
done

# Completion of a few command lines with the installed script.
mkdir -p "$work/files/sub" && touch "$work/files/a.xls" "$work/files/b.XLSX" "$work/files/c.txt"
complete_line() {
  (cd "$work/files" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _gridport gridport "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$completion" "$@")
}
check_completion() {
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': '$got', expected '$expected'"
}
check_completion "AUTO a.xls b.XLSX convert sub " gridport ""
check_completion "--encoding " gridport convert --enc
check_completion "fail rename replace " gridport convert --on-exists ""
check_completion "utf-8 windows-1251 " gridport convert -e ""
check_completion "every first " gridport convert --sheets ""
check_completion "\\; " gridport convert --separator "\\;"
check_completion "a.xls b.XLSX sub " gridport convert -q ""
check_completion "" gridport AUTO ""

# Removal leaves nothing of the package behind.
"${dpkg_root[@]}" --purge gridport >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
after=$(cd "$instroot" && find . -path ./var -prune -o -print | sort)
[ "$before" = "$after" ] || fail "left after removal: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
status=$(dpkg-query --admindir="$instroot/var/lib/dpkg" -W -f='${Status}' gridport 2>/dev/null || true)
[[ $status != *" installed" ]] || fail "dpkg still lists gridport as installed"

echo "check_package: all checks passed in $((SECONDS - started)) s"
