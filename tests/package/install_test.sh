#!/usr/bin/env bash
# The Debian package on this machine, as a new office machine gets it. As root: installs
# the package (the one given, else dist/kovra-erp_*.deb) with apt-get and checks the
# installed desktop entries, software-centre description, manual pages and control
# data. Then, as a normal user (KOVRA_TEST_USER, default kovra-ci, created when missing),
# each in that user's own home and XDG folders:
#   - kovra-report renders the shipped sample invoice to a PDF;
#   - kovra-erp --autostart on, then off, writes the user's login entry;
#   - kovra-erp --service-only answers /cache/put and /cache/get on loopback and keeps the
#     entry in the user's data folder;
#   - the full client, under Xvfb, shows the demo ERP's page with the browser's sandbox
#     on (its renderers in their own user namespace, under a seccomp filter);
# and nothing is written beside the program. Last, the package is removed (then purged)
# and the user's data must still be there.
#
# Usage (as root): tests/package/install_test.sh [PACKAGE.deb]
# KOVRA_BUILD_DIR: the build whose demo-erp serves the page (default build/).
# Runs of this test on one machine take turns (the package is installed machine-wide).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KOVRA_BUILD_DIR:-$root/build}
user=${KOVRA_TEST_USER:-kovra-ci}

if [ "$(id -u)" -ne 0 ]; then
  echo "install_test: run as root (it installs and removes the package)" >&2
  exit 2
fi
deb=${1:-}
if [ -z "$deb" ]; then
  debs=("$root"/dist/kovra-erp_*.deb)
  deb=${debs[0]}
fi
[ -f "$deb" ] || { echo "install_test: no package at $deb (scripts/package.sh makes it)" >&2; exit 2; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
demo_erp=$build/bin/demo-erp
[ -x "$demo_erp" ] || { echo "install_test: no $demo_erp (scripts/build.sh builds it)" >&2; exit 2; }

failures=0
step() { echo "install_test: [${SECONDS}s] $*"; }
fail() {
  echo "install_test: FAILED: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "install_test: $*" >&2
  failures=$((failures + 1))
  exit 1
}
# check DESCRIPTION COMMAND...: runs the command, a failure counts and the test goes on.
check() {
  local what=$1
  shift
  if "$@"; then step "ok: $what"; else fail "$what"; fi
}

# One run at a time on this machine; a run that died is recognised by its marker.
exec 9>/run/lock/kovra-erp-install-test.lock
if ! flock -w 1800 9; then
  echo "install_test: another run holds the package for more than 30 minutes" >&2
  exit 1
fi
marker=/var/lib/kovra-erp-install-test
if dpkg-query -W -f='${Status}' kovra-erp 2>/dev/null | grep -q 'ok installed' && [ ! -e "$marker" ]; then
  echo "install_test: kovra-erp is installed on this machine, not by this test; remove it first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kovra-install-test.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -e "$marker" ]; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=600 kovra-erp >/dev/null 2>&1 || true
    rm -f "$marker"
  fi
  if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "install_test: the logs are in $work" >&2
  fi
}
trap cleanup EXIT

# Every process of a tree, children first (to stop what a client started).
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    descendants "$child"
    echo "$child"
  done
}
# Ends a process we started and everything it started: SIGTERM, then SIGKILL after 20 s.
stop_tree() {
  local pid=$1 all
  all=$(descendants "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "process $pid did not end on SIGTERM within 20 s"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  for child in $all; do
    for _ in $(seq 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$child" 2>/dev/null || true
  done
}
# wait_for SECONDS COMMAND...: true once the command succeeds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# ---- Install -----------------------------------------------------------------------
step "installing $deb"
touch "$marker"
stamp=$work/installed.stamp
apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt-install.log" 2>&1 ||
  die "apt-get install failed (see $work/apt-install.log)"
touch "$stamp"

# ---- What the package put on the machine --------------------------------------------
version=$(sed -n 's/^project(KovraERP VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
check "package version is the project's ($version)" \
  test "$(dpkg-query -W -f='${Version}' kovra-erp)" = "$version"
check "desktop entry valid" desktop-file-validate /usr/share/applications/cn.kovra.erp.desktop
check "autostart entry valid" desktop-file-validate /etc/xdg/autostart/cn.kovra.erp-service.desktop
check "autostart entry switched off for everyone" \
  grep -qx 'Hidden=true' /etc/xdg/autostart/cn.kovra.erp-service.desktop
check "metainfo valid" appstreamcli validate --no-net /usr/share/metainfo/cn.kovra.erp.metainfo.xml
# The description, desktop entry and icon as a software centre reads them together.
mkdir -p "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
check "metainfo, desktop entry and icons valid together" appstreamcli validate-tree --no-net "$work/tree"
check "metainfo release is the project's version" \
  grep -q "<release version=\"$version\"" /usr/share/metainfo/cn.kovra.erp.metainfo.xml
check "window class of the desktop entry is the client's" \
  grep -qx 'StartupWMClass=KovraERP' /usr/share/applications/cn.kovra.erp.desktop
for lang in zh_CN zh_TW th id vi; do
  check "desktop entry names and describes itself in $lang" \
    grep -q "^Comment\[$lang\]=" /usr/share/applications/cn.kovra.erp.desktop
done
# WIDTHxHEIGHT of a PNG file, from its header (empty when it is not one).
png_size() {
  [ "$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  local w h
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$1")
  echo "${w}x${h}"
}
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  png=/usr/share/icons/hicolor/$size/apps/cn.kovra.erp.png
  check "icon $size is a PNG of that size" test "$(png_size "$png")" = "$size"
done
check "scalable icon" test -s /usr/share/icons/hicolor/scalable/apps/cn.kovra.erp.svg
# (Read from the package itself: a machine set to leave out manual pages and documents,
# as small container images are, does not install them.)
for page in kovra-erp kovra-report; do
  check "manual page $page(1) in the package" sh -c "dpkg -L kovra-erp | grep -qx /usr/share/man/man1/$page.1.gz"
  check "manual page $page(1) formats without warnings" \
    sh -c "test -z \"\$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '$work/tree/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null)\""
done
check "settings file and autostart entry are configuration files" \
  sh -c "dpkg-query -W -f='\${Conffiles}\n' kovra-erp | grep -q ' /etc/kovra-erp/KovraERP.ini ' &&
         dpkg-query -W -f='\${Conffiles}\n' kovra-erp | grep -q ' /etc/xdg/autostart/cn.kovra.erp-service.desktop '"
check "the settings file sets nothing (every key commented out)" \
  sh -c "! grep -v -E '^\s*(;|\[|$)' /etc/kovra-erp/KovraERP.ini"
depends=$(dpkg-query -W -f='${Depends}' kovra-erp)
for dep in libcups2 fonts-wqy-microhei fonts-thai-tlwg fonts-liberation2 fonts-arphic-uming libqt6webenginecore6-bin libqt6core6; do
  check "depends on $dep" sh -c "printf '%s\n' '$depends' | tr ',' '\n' | grep -q '^ *$dep\b'"
done
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
check "no maintainer scripts (nothing runs at install or removal)" \
  sh -c "! ls '$work/control' | grep -q -E '^(pre|post)(inst|rm)$'"

# ---- The normal user -----------------------------------------------------------------
if ! id -u "$user" >/dev/null 2>&1; then
  step "creating the user $user"
  useradd --create-home --shell /bin/bash "$user"
fi
uid=$(id -u "$user")
gid=$(id -g "$user")
home=$(getent passwd "$user" | cut -d: -f6)
# The state of an earlier run goes; this run starts as a new user would.
rm -rf "$home/.local/share/KovraERP" "$home/.cache/KovraERP" "$home/.config/autostart/cn.kovra.erp-service.desktop"
runtime=$work/runtime
mkdir -p "$runtime" "$work/user"
chown "$uid:$gid" "$runtime" "$work/user"
chmod 700 "$runtime"
# Runs a program as the user with a login's plain environment (nothing of this shell's, so
# no sandbox switch either). The shell, setpriv and env each replace themselves by the next,
# so `as_user PROGRAM &` leaves the program's own process id in $!.
as_user() {
  exec setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash PATH=/usr/bin:/bin \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" "$@" 9>&-
}
data=$home/.local/share/KovraERP

# kovra-report: the sample invoice, as PDF.
sample=/usr/share/doc/kovra-erp/examples
[ -e "$sample/invoice.fr3" ] || sample=$work/tree/usr/share/doc/kovra-erp/examples
pdf=$work/user/invoice.pdf
if (as_user kovra-report render "$sample/invoice.fr3" "$sample/invoice.data.json" -o "$pdf" \
    --language CHINESE_SIMPLIFIED \
    >"$work/report.log" 2>&1); then
  check "kovra-report wrote a PDF with pages" sh -c "pdfinfo '$pdf' | grep -q -E '^Pages: +[1-9]'"
  check "the PDF holds the invoice's data" sh -c "pdftotext '$pdf' - | grep -q 'XS-2026-000128' &&
                                                  pdftotext '$pdf' - | grep -q '上海明远电子有限公司'"
  check "the PDF belongs to the user" test "$(stat -c %u "$pdf")" = "$uid"
else
  cat "$work/report.log" >&2
  fail "kovra-report render"
fi

# --autostart on, then off: the user's entry, which the desktop takes over the package's.
entry=$home/.config/autostart/cn.kovra.erp-service.desktop
if (as_user kovra-erp --autostart on >"$work/autostart.log" 2>&1); then
  check "autostart on: the user's entry starts the service" \
    sh -c "grep -qx 'Exec=/usr/bin/kovra-erp --service-only' '$entry' && grep -qx 'Hidden=false' '$entry'"
  check "autostart on: entry valid" desktop-file-validate "$entry"
  check "autostart on: entry belongs to the user" test "$(stat -c %u "$entry")" = "$uid"
else
  cat "$work/autostart.log" >&2
  fail "kovra-erp --autostart on"
fi
if (as_user kovra-erp --autostart off >>"$work/autostart.log" 2>&1); then
  check "autostart off: the user's entry keeps the service from starting" grep -qx 'Hidden=true' "$entry"
else
  cat "$work/autostart.log" >&2
  fail "kovra-erp --autostart off"
fi
status=0
(as_user kovra-erp --autostart maybe >/dev/null 2>&1) || status=$?
check "a wrong --autostart value is refused (status 2)" test "$status" = 2
check "a refused --autostart leaves the entry" grep -qx 'Hidden=true' "$entry"

# An X display of the user's own for the windows.
as_user Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/user/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
wait_for 20 test -s "$work/user/display" || die "Xvfb did not start (see $work/xvfb.log)"
display=:$(head -n1 "$work/user/display")

# The port a process of ours listens on at 127.0.0.1 (empty while it listens on none).
listening_port() {
  ss -Htlnp 2>/dev/null | awk -v pid="pid=$1," 'index($0, pid) && $4 ~ /^127\.0\.0\.1:/ { sub(/.*:/, "", $4); print $4; exit }'
}
listens() { test -n "$(listening_port "$1")"; }

# --service-only: the local service on a free port (--port 0), called as a program of this
# machine calls it (no browser headers).
as_user DISPLAY="$display" kovra-erp --service-only --port 0 >"$work/service.log" 2>&1 &
service=$!
pids+=("$service")
if wait_for 60 listens "$service"; then
  port=$(listening_port "$service")
  step "service-only client $service listens on 127.0.0.1:$port"
  value='{"probe":"缓存 ok","n":1}'
  put=$(curl -sS --noproxy '*' -H 'Content-Type: text/plain; charset=UTF-8' --data-binary "$value" \
    "http://127.0.0.1:$port/cache/put?key=install-probe" 2>&1 || true)
  get=$(curl -sS --noproxy '*' "http://127.0.0.1:$port/cache/get?key=install-probe" 2>&1 || true)
  check "/cache/put answered success ($put)" test "$put" = '{"code": 0}'
  check "/cache/get answered the stored value ($get)" test "$get" = "{\"code\": 0,\"data\":$value}"
  check "the cache entry is in the user's XDG data folder" \
    sh -c "test \"\$(cat '$data/install-probe.json')\" = '$value'"
  check "the cache entry belongs to the user" test "$(stat -c %U "$data/install-probe.json")" = "$user"
  check "the service-only client runs as the user" test "$(stat -c %u "/proc/$service")" = "$uid"
else
  cat "$work/service.log" >&2
  fail "the service-only client did not listen"
fi
stop_tree "$service"

# ---- The full client with the browser's sandbox --------------------------------------
# The demo ERP server (from the build) on a free port, and a secret shared with the client.
secret=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
KOVRA_CLIENT_SECRET=$secret "$demo_erp" --port 0 >"$work/demo.out" 2>"$work/demo.log" 9>&- &
demo=$!
pids+=("$demo")
wait_for 20 grep -q '^listening on ' "$work/demo.out" || die "demo-erp did not start (see $work/demo.log)"
demo_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/demo.out")
home_url=http://127.0.0.1:$demo_port/ac
cache_home=$home/.cache
as_user DISPLAY="$display" KOVRA_STARTUP_TRACE=1 KOVRA_ERP_HOSTS="127.0.0.1:$demo_port" \
  KOVRA_SERVICE_PORT=0 KOVRA_CLIENT_SECRET="$secret" XDG_CACHE_HOME="$cache_home" \
  kovra-erp "$home_url" >"$work/client.log" 2>&1 &
client=$!
pids+=("$client")
if wait_for 120 grep -q "^startup: first page shown (http://127.0.0.1:$demo_port/ac" "$work/client.log"; then
  step "the client shows $home_url"
  check "the client runs as the user" test "$(stat -c %u "/proc/$client")" = "$uid"
  # The window on the display: its class is what the desktop entry names, its title the page's.
  # (The page sets the title once it has loaded: give it a moment.)
  window_titled() {
    local id
    for id in $(xwininfo -display "$display" -root -children | awk '/^ +0x/ { print $1 }'); do
      if LC_ALL=C.UTF-8 xprop -display "$display" -id "$id" _NET_WM_NAME 2>/dev/null \
          | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\""; then
        echo "$id"
        return 0
      fi
    done
    return 1
  }
  title='Kovra ERP 演示 - 登录'
  if wait_for 30 window_titled "$title" >/dev/null; then
    window=$(window_titled "$title")
    step "ok: a window shows the demo ERP's login page ($title)"
    check "its window class is the desktop entry's (kovra-erp, KovraERP)" \
      sh -c "xprop -display '$display' -id $window WM_CLASS | grep -qxF 'WM_CLASS(STRING) = \"kovra-erp\", \"KovraERP\"'"
    check "the window carries the application's icon" \
      sh -c "xprop -display '$display' -id $window _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) = '"
  else
    xwininfo -display "$display" -root -children >&2 || true
    fail "no window titled $title on $display"
  fi
  # The sandbox: no --no-sandbox anywhere, and the renderers (the processes under a seccomp
  # filter) each in user and network namespaces of their own.
  browser=($(descendants "$client"))
  check "no browser process runs with --no-sandbox" \
    sh -c "! for p in $client ${browser[*]}; do tr '\0' '\n' </proc/\$p/cmdline 2>/dev/null; done | grep -qx -- '--no-sandbox'"
  renderers=()
  for pid in "${browser[@]}"; do
    if grep -qx $'Seccomp:\t2' "/proc/$pid/status" 2>/dev/null; then renderers+=("$pid"); fi
  done
  check "the browser's renderers run under a seccomp filter (${renderers[*]:-none})" test "${#renderers[@]}" -gt 0
  for pid in "${renderers[@]}"; do
    check "renderer $pid in a user namespace of its own" \
      test "$(readlink "/proc/$pid/ns/user")" != "$(readlink "/proc/$client/ns/user")"
    check "renderer $pid in a network namespace of its own" \
      test "$(readlink "/proc/$pid/ns/net")" != "$(readlink "/proc/$client/ns/net")"
  done
  check "the browser's storage is in the user's data folder" test -d "$data/browser"
  check "the browser's cache is in the user's cache folder" test -d "$cache_home/KovraERP/browser/cache"
  check "no browser cache in the data folder" test ! -e "$data/browser/cache"
else
  cat "$work/client.log" >&2
  fail "the client did not show $home_url within 120 s"
fi
stop_tree "$client"
check "the client saved the last address in the user's settings" grep -q "lastURL=$home_url" "$data/KovraERP.ini"
check "the language choice is in the user's data folder" test -s "$data/Lang/Lang.ini"

# Nothing beside the program: the package's files are as installed, and no new file
# appeared in its folders.
check "the package's files are unchanged" test -z "$(dpkg --verify kovra-erp)"
check "nothing new beside the program" \
  test -z "$(find /usr/share/kovra-erp /usr/share/doc/kovra-erp /etc/kovra-erp -newer "$stamp" -print -quit)"
check "no data folder beside the program" test ! -e /usr/bin/cache -a ! -e /usr/bin/Lang

# ---- Removal ----------------------------------------------------------------------------
apt-get remove -y -q -o DPkg::Lock::Timeout=600 kovra-erp >"$work/apt-remove.log" 2>&1 || fail "apt-get remove"
check "the program is gone" test ! -e /usr/bin/kovra-erp
check "removal keeps the settings file" test -e /etc/kovra-erp/KovraERP.ini
apt-get purge -y -q -o DPkg::Lock::Timeout=600 kovra-erp >>"$work/apt-remove.log" 2>&1 || fail "apt-get purge"
rm -f "$marker"
check "purging removes the settings file" test ! -e /etc/kovra-erp/KovraERP.ini
check "the user's cache entry remains" test -s "$data/install-probe.json"
check "the user's settings remain" test -s "$data/KovraERP.ini"
check "the user's language choice remains" test -s "$data/Lang/Lang.ini"
check "the user's autostart entry remains" test -s "$entry"

if [ "$failures" -ne 0 ]; then
  echo "install_test: $failures check(s) failed" >&2
  exit 1
fi
echo "install_test: all checks passed"
