#!/usr/bin/env bash
# Start-up time of the client: from starting the program to the first page shown.
#
#   bench/app_startup.sh [RUNS]        (as root; RUNS defaults to 5)
#
# Two cases, each run RUNS times with a fresh data folder:
#   saved  the INI file holds a "lastURL" on the demo ERP server; the page it shows is
#          the first page.
#   race   no start address at all, so the client races the four candidate hosts; none
#          of them answers a ping (each waits out its time-out) and the first candidate's
#          home address is opened, which refuses the connection: the error page is the
#          first page.
# Everything runs inside a network namespace this script makes, with only loopback:
# the four candidate hosts are addresses on the loopback device of that namespace, and
# the namespace ignores ICMP echo requests, so no ping and no name look-up leaves the
# machine and every ping waits for its full time-out.
#
# The client reports its milestones on standard error when KOVRA_STARTUP_TRACE is set;
# the figure quoted is the wall time from starting the process to its "first page shown"
# line (the client's own count, from before the application object exists, is shown
# next to it). Uses the build in $KOVRA_BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
bin=${KOVRA_BUILD_DIR:-$root/build}/bin

if [ "${KOVRA_BENCH_IN_NETNS:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "app_startup.sh: run as root (it makes a network namespace)" >&2; exit 2; }
  for tool in "$bin/KovraERP" "$bin/demo-erp"; do
    [ -x "$tool" ] || { echo "app_startup.sh: $tool is missing; build first (scripts/build.sh)" >&2; exit 2; }
  done
  exec env KOVRA_BENCH_IN_NETNS=1 unshare --net "$0" "$@"
fi

# Inside the namespace: loopback up, the four silent hosts on it.
ip link set lo up
hosts=(10.77.0.1 10.77.0.2 10.77.0.3 10.77.0.4)
for h in "${hosts[@]}"; do ip addr add "$h/32" dev lo; done
sysctl -q -w net.ipv4.icmp_echo_ignore_all=1

work=$(mktemp -d)
demo_log=$work/demo.log
# The demo server and the client share a client secret made for this run.
KOVRA_CLIENT_SECRET=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
export KOVRA_CLIENT_SECRET
"$bin/demo-erp" --port 0 >"$demo_log" 2>&1 &
demo_pid=$!
trap 'kill $demo_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q 'listening on' "$demo_log" && break
  sleep 0.05
done
demo=$(grep -o 'listening on [0-9.:]*' "$demo_log" | head -n1 | awk '{print $3}')
[ -n "$demo" ] || { echo "app_startup.sh: the demo ERP server did not start" >&2; cat "$demo_log" >&2; exit 1; }

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The browser's sandbox cannot run as root; a normal user keeps it.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export KOVRA_STARTUP_TRACE=1
export KOVRA_ERP_HOSTS
KOVRA_ERP_HOSTS=$(IFS=,; echo "${hosts[*]}")

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# One start: prints "WALL_MS CLIENT_MS WHAT".
one_run() {
  local case=$1 data=$work/data-$RANDOM$RANDOM log
  mkdir -p "$data"
  if [ "$case" = saved ]; then
    printf '[common]\nlastURL=http://%s/ac\n' "$demo" >"$data/KovraERP.ini"
  fi
  log=$data/client.log
  local start end pid line
  start=$(now_ms)
  KOVRA_DATA_DIR=$data "$bin/KovraERP" >"$log" 2>&1 &
  pid=$!
  line=
  for _ in $(seq 600); do # at most 30 s
    line=$(grep -m1 '^startup: first page shown' "$log" || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  end=$(now_ms)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$line" ]; then
    echo "app_startup.sh: $case: no first page (client output follows)" >&2
    cat "$log" >&2
    return 1
  fi
  local client_ms what
  client_ms=$(sed -n 's/.* after \([0-9]*\) ms$/\1/p' <<<"$line")
  what=$(sed -n 's/^startup: first page shown (\(.*\)) after.*/\1/p' <<<"$line")
  echo "$((end - start)) $client_ms $what"
}

summary() { # median, minimum and maximum of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "median %d ms, min %d ms, max %d ms", m, v[1], v[NR] }'
}

echo "start-up to first page shown, $runs runs per case (after one warm-up start)"
one_run saved >/dev/null # warm-up: the browser's files into the page cache
for case in saved race; do
  : >"$work/$case.txt"
  for _ in $(seq "$runs"); do
    result=$(one_run "$case")
    echo "  $case: $result"
    echo "$result" >>"$work/$case.txt"
  done
  echo "$case: wall $(cut -d' ' -f1 "$work/$case.txt" | summary); client's own count $(cut -d' ' -f2 "$work/$case.txt" | summary)"
done
