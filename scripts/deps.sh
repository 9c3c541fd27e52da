# Installs the Debian packages the build needs, when any is missing.
# Sourced by run.sh and test.sh; extra packages can be passed as arguments.
gridport_install_deps() {
  local packages=(cmake ninja-build g++ pkg-config zlib1g-dev libisal-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
                  qt6-base-dev qt6-svg-dev libqt6svg6 fonts-dejavu-core fonts-liberation2 "$@")
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
