#!/usr/bin/env bash
# Installs what building, running and testing need, only where something is missing.
# Debian/Ubuntu through apt-get; on macOS see README.md (Homebrew).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-5compat-dev
  libqt6opengl6-dev qt6-qpa-plugins qcoro-qt6-dev qtkeychain-qt6-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qttest qml6-module-qtcore qml6-module-qt-labs-platform
  fonts-noto-cjk fonts-noto-color-emoji
  openvpn openssl iproute2 procps nftables pkexec util-linux dbus dbus-x11 gnome-keyring libsecret-1-0 xvfb xauth x11-utils
  libgl1-mesa-dri nodejs npm dpkg-dev
  lintian desktop-file-utils appstream appstream-util
  clang-14 libclang-rt-14-dev
)

if [[ "$(uname -s)" == "Darwin" ]]; then
  echo "deps: on macOS install with Homebrew: brew install cmake ninja qt qcoro qtkeychain openvpn node" >&2
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine may bring its own node and npm outside Debian's packages.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
