#!/usr/bin/env bash
# Builds the .deb from this build tree, installs it with apt-get, starts the installed binary
# offscreen until its first log line, and removes the package again. Needs root.
set -euo pipefail
build_dir=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' tarvolix-vpn 2>/dev/null | grep -q "install ok installed"; then
  echo "package test skipped: a tarvolix-vpn package is already installed here; not touching it"
  exit 0
fi
work=$(mktemp -d)
installed=0
cleanup() {
  if [[ $installed -eq 1 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarvolix-vpn >/dev/null 2>&1 || true
  fi
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/tarvolix-vpn_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ */  depends: /'
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tarvolix-vpn ./usr/share/applications/tarvolix-vpn.desktop ./usr/share/metainfo/com.tarvolix.vpn.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/tarvolix-vpn.svg ./usr/share/icons/hicolor/256x256/apps/tarvolix-vpn.png; do
  grep -q " $f\$" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
[[ -x /usr/bin/tarvolix-vpn ]] || { echo "not installed: /usr/bin/tarvolix-vpn"; exit 1; }

# The installed binary on its own: offscreen, a home of its own, no session bus.
home="$work/home"
mkdir -p "$home" && chmod 700 "$home"
HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  /usr/bin/tarvolix-vpn >"$work/out.log" 2>&1 &
app_pid=$!
first_line='^(main|EndpointResolver|Startup|SingleInstance|DesktopPresence): '
for _ in $(seq 1 100); do
  if grep -qE "$first_line" "$work/out.log" 2>/dev/null; then break; fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
first=$(grep -m1 -E "$first_line" "$work/out.log" || true)
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
[[ -n "$first" ]] || { echo "the installed binary logged nothing:"; cat "$work/out.log"; exit 1; }
echo "first log line of the installed binary: $first"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarvolix-vpn >/dev/null
installed=0
[[ ! -e /usr/bin/tarvolix-vpn ]] || { echo "still there after removal: /usr/bin/tarvolix-vpn"; exit 1; }
echo "package test passed"
