#!/usr/bin/env bash
# Sets everything up from a fresh Debian 12 machine and runs the client's main job: the
# demo ERP server on loopback and the client pointed at it. Without a display, the
# client runs under Xvfb. Ctrl+C ends both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/cups.sh"
export KOVRA_BUILD_DIR=${KOVRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
bin=$KOVRA_BUILD_DIR/bin
demo_port=${KOVRA_DEMO_PORT:-7080}
# The client secret that signs the login, shared by the demo server and the client. Neither
# has one built in: unless one is given, each run makes a new one.
if [ -z "${KOVRA_CLIENT_SECRET:-}" ]; then
  KOVRA_CLIENT_SECRET=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
fi
export KOVRA_CLIENT_SECRET
"$bin/demo-erp" --port "$demo_port" &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true' EXIT
sleep 1
home="http://127.0.0.1:$demo_port/ac"
export KOVRA_ERP_HOSTS=${KOVRA_ERP_HOSTS:-127.0.0.1:$demo_port}
# The browser's sandbox cannot run as root; a normal user keeps it.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -x "$bin/KovraERP" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$bin/KovraERP" "$home"
    exit $?
  fi
  "$bin/KovraERP" "$home"
else
  # Until the windowed client is built, run the local service on its own.
  echo "run.sh: demo ERP at $home; local service on port ${KOVRA_SERVICE_PORT:-7006}"
  "$bin/kovra-service"
fi
