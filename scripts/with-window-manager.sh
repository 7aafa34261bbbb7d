#!/usr/bin/env bash
# Runs a command on a display of its own with a window manager, for the window tests that
# need one (placement with title bars, raising, focus): Xvfb on a free display number with
# one screen of ${KOVRA_WM_SCREEN:-1024x768x24}, openbox on it, then the command with
# DISPLAY set and the xcb platform. Xvfb and openbox are stopped afterwards (by their
# process ids); the command's exit code is the script's.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
screen=${KOVRA_WM_SCREEN:-1024x768x24}
xvfb_pid=
wm_pid=
stop() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap stop EXIT
# A stop request (a test time-out) ends the command and still stops the display.
cmd_pid=
trap '[ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null; exit 143' TERM INT

# Xvfb picks the first free display number itself and writes it to the descriptor given.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 "$screen" -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 1 100); do
  if read -r -t 0.1 display <&"$display_fd" && [ -n "$display" ]; then
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
done
exec {display_fd}<&-
if [ -z "$display" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# The window manager is in charge once it owns the screen's manager selection.
for _ in $(seq 1 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    break
  fi
  kill -0 "$wm_pid" 2>/dev/null || { echo "openbox did not start" >&2; exit 1; }
  sleep 0.1
done

export QT_QPA_PLATFORM=xcb
"$@" &
cmd_pid=$!
wait "$cmd_pid"
