#!/usr/bin/env bash
# The .deb as a packager checks it: built from a distribution tree of these sources (its own
# build folder below <build-dir>, reused between runs), read by lintian and the desktop-entry and
# AppStream validators, installed, started from its desktop entry under a virtual display,
# removed while it and a tunnel of its run, purged, and what is left listed. Needs root; leaves
# the machine as it found it.
#   test_deb.sh <build-dir>
set -euo pipefail
build_dir=$(realpath "$1")
src_dir=$(realpath "$(dirname "$0")/../..")
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' tarvolix-vpn 2>/dev/null | grep -q "installed"; then
  echo "package test skipped: a tarvolix-vpn package is already installed here; not touching it"
  exit 0
fi
# The package's removal ends the tunnels whose pid files lie in /run/tarvolix-vpn and deletes the
# folder: never while someone else's tunnel is up there.
for f in /run/tarvolix-vpn/*/*.pid; do
  [[ -f $f ]] || continue
  p=$(tr -dc 0-9 <"$f" | head -c 12)
  if [[ -n $p && $(cat "/proc/$p/comm" 2>/dev/null) == openvpn ]]; then
    echo "package test skipped: a tunnel of another run is up ($f); not touching it"
    exit 0
  fi
done

work=$(mktemp -d)
ns=tvx-pkg-$$
installed=0
pids=()
fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [[ $installed -eq 1 ]]; then
    DEBIAN_FRONTEND=noninteractive dpkg --purge tarvolix-vpn >/dev/null 2>&1 || true
  fi
  [[ -f "$work/tunnel.pid" ]] && kill "$(cat "$work/tunnel.pid")" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- build -------------------------------------------------------------------------------------
# Endpoints of a release that nothing here can reach (the client runs in a namespace with only
# loopback), and a key of the right form that is not the development service's.
tree="$build_dir/package-tree"
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
cmake -S "$src_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_DISTRIBUTION=ON \
  -DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
  -DTVX_DOWNLOAD_SITE_URL=https://download.tarvolix.test -DTVX_DIRECT_CONTROL_PLANE_URL=https://api.tarvolix.test \
  -DTVX_PROXY_SUBSCRIPTION_BASE_URL=https://sub.tarvolix.test/sub \
  -DTVX_ANON_KEY=eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiIsInJlZiI6InBhY2thZ2UifQ.cGFja2FnZS10ZXN0LWtleQ \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the distribution tree does not configure"; }
cmake --build "$tree" -j "${TVX_JOBS:-4}" --target tarvolix-vpn tarvolix-profile-check package_docs >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log"; fail "the distribution tree does not build"; }
(cd "$work" && cpack --config "$tree/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/tarvolix-vpn_*.deb)
echo "built $(basename "$deb") and $(cd "$work" && ls tarvolix-vpn-dbgsym_*.*deb 2>/dev/null || echo 'no dbgsym package')"
ls "$work"/tarvolix-vpn-dbgsym_*deb >/dev/null 2>&1 || fail "no debug-symbols package"

# --- the package's fields and files ------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Version) == *-* ]] || fail "version without a Debian revision: $(field Version)"
[[ -n $(field Homepage) ]] || fail "no Homepage"
[[ $(field Description | wc -l) -gt 3 ]] || fail "no long description"
depends=$(field Depends)
recommends=$(field Recommends)
echo "depends: $depends"
echo "recommends: $recommends"
for unused in policykit-1 qml6-module-qtquick-dialogs qml6-module-qtcore qml6-module-qt5compat-graphicaleffects kwalletmanager; do
  grep -qE "(^|[ ,|])$unused([ ,(|]|$)" <<<"$depends, $recommends" && fail "names $unused, which nothing uses"
done
# Every QML module the sources import has its package among the dependencies.
for module in $(grep -rhoE '^import (Qt[A-Za-z0-9.]*)' "$src_dir/qml" | awk '{print $2}' | sort -u); do
  qmldir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/qml/${module//.//}/qmldir
  [[ -f $qmldir ]] || fail "no qmldir for $module"
  package=$(dpkg -S "$qmldir" | cut -d: -f1)
  grep -qE "(^|[ ,])$package([ ,(]|$)" <<<"$depends" || fail "QML module $module ($package) is not in Depends"
done
grep -q 'qt6-wayland' <<<"$recommends" || fail "qt6-wayland is not recommended"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tarvolix-vpn ./usr/share/applications/com.tarvolix.vpn.desktop \
         ./usr/share/metainfo/com.tarvolix.vpn.metainfo.xml ./usr/share/man/man1/tarvolix-vpn.1.gz \
         ./usr/share/doc/tarvolix-vpn/copyright ./usr/share/doc/tarvolix-vpn/changelog.Debian.gz \
         ./usr/share/icons/hicolor/scalable/apps/tarvolix-vpn.svg ./usr/share/icons/hicolor/256x256/apps/tarvolix-vpn.png; do
  grep -q " $f\$" <<<"$contents" || fail "missing from the package: $f"
done
mkdir "$work/x"
dpkg-deb --extract "$deb" "$work/x"
bin="$work/x/usr/bin/tarvolix-vpn"
readelf -S "$bin" | grep -q '\.debug_info' && fail "the binary is not stripped"
readelf -d "$bin" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "the binary is not linked with -z now"
nm -D "$bin" | grep -q '__stack_chk_fail' || fail "the binary has no stack protector"
# Fortified calls show only where the code makes one; the compiler lines say whether it was asked.
grep -q -- '-D_FORTIFY_SOURCE=' "$tree/build.ninja" || fail "built without _FORTIFY_SOURCE"
echo "binary: $(du -h "$bin" | cut -f1), stripped, hardened"

# --- validators (each where it is installed; scripts/deps.sh installs them all) ------------------
ran=()
have() { command -v "$1" >/dev/null || { echo "validator not installed, skipped: $1"; return 1; }; }
if have lintian; then
  lintian --pedantic --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  sed 's/^/  lintian: /' "$work/lintian.log"
  grep -qE '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
  ran+=(lintian)
fi
if have desktop-file-validate; then
  out=$(desktop-file-validate "$work/x/usr/share/applications/com.tarvolix.vpn.desktop" 2>&1 || true)
  # desktop-file-utils before 0.27 predates the format's version 1.5 and its SingleMainWindow key.
  if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' desktop-file-utils)" lt 0.27; then
    out=$(grep -v 'key "SingleMainWindow" in group "Desktop Entry", but keys extending' <<<"$out" || true)
  fi
  [[ -z $out ]] || fail "desktop-file-validate: $out"
  ran+=(desktop-file-validate)
fi
metainfo="$work/x/usr/share/metainfo/com.tarvolix.vpn.metainfo.xml"
if have appstreamcli; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$work/asc.log" 2>&1 || { cat "$work/asc.log"; fail "appstreamcli validate"; }
  ran+=(appstreamcli)
fi
if have appstream-util; then
  appstream-util validate --nonet "$metainfo" >"$work/asu.log" 2>&1 || { cat "$work/asu.log"; fail "appstream-util validate"; }
  ran+=(appstream-util)
fi
echo "validators passed: ${ran[*]:-none}"

# --- install, start from the entry, remove while running, purge -------------------------------
snapshot() {
  { find /usr /etc /opt /var/lib /run /var/run -xdev -iname '*tarvolix*' -not -path '/var/lib/dpkg/*' 2>/dev/null
    ls /var/lib/dpkg/info/tarvolix-vpn.* 2>/dev/null; } | grep -v "^$work" | sort -u || true
}
snapshot >"$work/before"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
# Depends are all on this machine (scripts/deps.sh): nothing else may come with the package.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
installed=1
pulled=$(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/packages-before" - | grep -vx tarvolix-vpn || true)
[[ -z $pulled ]] || fail "installing pulled in other packages (run scripts/deps.sh): $pulled"

entry=/usr/share/applications/com.tarvolix.vpn.desktop
try_exec=$(sed -n 's/^TryExec=//p' "$entry")
exec_line=$(sed -n 's/^Exec=//p' "$entry")
command -v "$try_exec" >/dev/null || fail "TryExec $try_exec is not on PATH"
ip netns add "$ns"
ip -n "$ns" link set lo up
display=:$((200 + $$ % 500))
ip netns exec "$ns" Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
home="$work/home"
mkdir -m 700 "$home"
# shellcheck disable=SC2086 # the entry's Exec is a command line
ip netns exec "$ns" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" \
  DISPLAY="$display" QT_QUICK_BACKEND=software $exec_line >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
window=""
for _ in $(seq 1 100); do
  window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -m1 '"TarvolixVPN": ("' | awk '{print $1}' || true)
  [[ -n $window ]] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
[[ -n $window ]] || { cat "$work/app.log"; fail "the installed client showed no window"; }
props=$(DISPLAY=$display xprop -id "$window" WM_CLASS _NET_WM_ICON 2>&1 | head -c 400)
grep -q 'WM_CLASS(STRING) = "tarvolix-vpn"' <<<"$props" || fail "window class is not the entry's StartupWMClass: $props"
grep -q '_NET_WM_ICON(CARDINAL) = ' <<<"$props" || fail "the window has no icon: $props"
echo "started from $entry: window $window, class tarvolix-vpn, with its icon"
log_dir="$home/.local/state/tarvolix-vpn/logs"
[[ -f $log_dir/tarvolix-vpn.log ]] || fail "no log at $log_dir"
grep -qE '^[0-9-]{10}T[0-9:.]{12}(Z|[+-][0-9]{2}:[0-9]{2}) ' "$log_dir/tarvolix-vpn.log" || fail "log lines without their zone"

# A tunnel as the client's root side leaves it: openvpn with its pid file in the run folder.
mkdir -p -m 700 /run/tarvolix-vpn/0
ip netns exec "$ns" openvpn --dev null --remote 127.0.0.1 --rport 31194 --nobind --proto udp \
  --writepid /run/tarvolix-vpn/0/pkgtest.pid --log "$work/tunnel.log" --daemon
for _ in $(seq 1 30); do [[ -s /run/tarvolix-vpn/0/pkgtest.pid ]] && break; sleep 0.1; done
cp /run/tarvolix-vpn/0/pkgtest.pid "$work/tunnel.pid"
tunnel=$(cat "$work/tunnel.pid")
printf 'user\npass\n' >/run/tarvolix-vpn/0/pkgtest.auth

alive() { [[ -r /proc/$1/stat ]] && ! awk '{exit !($3 == "Z")}' "/proc/$1/stat"; }
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarvolix-vpn >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
for _ in $(seq 1 20); do alive "$app" || break; sleep 0.1; done
alive "$tunnel" && fail "the tunnel's openvpn runs after removal"
alive "$app" && fail "the client runs after removal"
wait "$app" 2>/dev/null || true
[[ -e /run/tarvolix-vpn ]] && fail "root's run folder (credentials) is left after removal"
echo "removal ended the client and the tunnel and left no credentials"
DEBIAN_FRONTEND=noninteractive dpkg --purge tarvolix-vpn >/dev/null 2>&1 || fail "purge"
installed=0
snapshot >"$work/after"
left=$(comm -13 "$work/before" "$work/after")
echo "left after purge: ${left:-nothing}"
[[ -z $left ]] || fail "files left after purge"
echo "package test passed"
