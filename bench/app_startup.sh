#!/usr/bin/env bash
# Start-up time of the client: from starting the program to the first page shown, next to
# a bare web view loading the same page in the same run.
#
#   bench/app_startup.sh [RUNS] [CASE...]   (as root; RUNS defaults to 7; CASEs default to
#                                            "bare saved race")
#
# The cases, each run RUNS times with a fresh data folder, interleaved (one start of each
# case in turn, RUNS rounds) so that the load of the shared machine falls on all of them
# alike:
#   bare   bench's bare_view: a QWebEngineView in a window, nothing else, loading the same
#          demo ERP page as "saved"; the yardstick.
#   saved  the INI file holds a "lastURL" on the demo ERP server; the page it shows is
#          the first page.
#   race   no start address at all, so the client races the four candidate hosts; none
#          of them answers a ping (each waits out its time-out) and the first candidate's
#          home address is opened, which refuses the connection: the error page is the
#          first page.
# With KOVRA_BASE_BUILD_DIR set to another build (the one before a change, say), "saved"
# and "race" are also run with that build's client ("saved@base", "race@base"), in the
# same rounds.
# Everything runs inside a network namespace this script makes, with only loopback:
# the four candidate hosts are addresses on the loopback device of that namespace, and
# the namespace ignores ICMP echo requests, so no ping and no name look-up leaves the
# machine and every ping waits for its full time-out.
#
# The client (and bare_view) report their milestones on standard error when
# KOVRA_STARTUP_TRACE is set; the figure quoted is the wall time from starting the process
# to its "first page shown" line (the program's own count, from the start of main, is shown
# next to it). At the end: the medians, the ratio of each "saved" case to "bare", and for
# "race" the time from the end of the 2-second ping time-out to the first page. Uses the
# build in $KOVRA_BUILD_DIR (default build/; configure with -DKOVRA_BENCH=ON for bare_view).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
bin=${KOVRA_BUILD_DIR:-$root/build}/bin
base_bin=
[ -n "${KOVRA_BASE_BUILD_DIR:-}" ] && base_bin=$KOVRA_BASE_BUILD_DIR/bin
cases=("${@:2}")
[ ${#cases[@]} -gt 0 ] || cases=(bare saved race)

if [ "${KOVRA_BENCH_IN_NETNS:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "app_startup.sh: run as root (it makes a network namespace)" >&2; exit 2; }
  for tool in "$bin/KovraERP" "$bin/demo-erp" "$bin/bare_view" ${base_bin:+"$base_bin/KovraERP"}; do
    [ -x "$tool" ] || { echo "app_startup.sh: $tool is missing; build first (scripts/build.sh -DKOVRA_BENCH=ON)" >&2; exit 2; }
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

# One start: prints "WALL_MS OWN_MS WHAT". The case is "bare", "saved" or "race", with
# "@base" for the client of KOVRA_BASE_BUILD_DIR.
one_run() {
  local case=${1%@base} client=$bin/KovraERP data=$work/data-$RANDOM$RANDOM log
  [ "$1" = "$case" ] || client=$base_bin/KovraERP
  mkdir -p "$data"
  if [ "$case" = saved ]; then
    printf '[common]\nlastURL=http://%s/ac\n' "$demo" >"$data/KovraERP.ini"
  fi
  log=$data/client.log
  local start end pid line
  start=$(now_ms)
  if [ "$case" = bare ]; then
    "$bin/bare_view" "http://$demo/ac" >"$log" 2>&1 &
  else
    KOVRA_DATA_DIR=$data "$client" >"$log" 2>&1 &
  fi
  pid=$!
  line=
  for _ in $(seq 1500); do # at most 30 s
    line=$(grep -m1 '^startup: first page shown' "$log" || true)
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  end=$(now_ms)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$line" ]; then
    echo "app_startup.sh: $1: no first page (output follows)" >&2
    cat "$log" >&2
    return 1
  fi
  if [ -n "${KOVRA_BENCH_KEEP_TRACES:-}" ]; then
    mkdir -p "$KOVRA_BENCH_KEEP_TRACES"
    cp "$log" "$KOVRA_BENCH_KEEP_TRACES/$1-$(date +%s%N).log"
  fi
  local own_ms what
  own_ms=$(sed -n 's/.* after \([0-9]*\) ms$/\1/p' <<<"$line")
  what=$(sed -n 's/^startup: first page shown (\(.*\)) after.*/\1/p' <<<"$line")
  echo "$((end - start)) $own_ms $what"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
summary() { # median, minimum and maximum of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "median %d ms, min %d ms, max %d ms", m, v[1], v[NR] }'
}

all=()
for case in "${cases[@]}"; do
  all+=("$case")
  [ -n "$base_bin" ] && [ "$case" != bare ] && all+=("$case@base")
done
echo "start-up to first page shown, $runs rounds of: ${all[*]} (after one warm-up start of each)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for case in "${all[@]}"; do
  one_run "$case" >/dev/null # warm-up: the browser's files into the page cache
  : >"$work/$case.txt"
done
for round in $(seq "$runs"); do
  for case in "${all[@]}"; do
    result=$(one_run "$case")
    echo "  $round $case: $result"
    echo "$result" >>"$work/$case.txt"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
for case in "${all[@]}"; do
  echo "$case: wall $(cut -d' ' -f1 "$work/$case.txt" | summary); own count $(cut -d' ' -f2 "$work/$case.txt" | summary)"
done
if [ -s "$work/bare.txt" ]; then
  bare_wall=$(cut -d' ' -f1 "$work/bare.txt" | median)
  bare_own=$(cut -d' ' -f2 "$work/bare.txt" | median)
  for case in "${all[@]}"; do
    [ "$case" = bare ] && continue
    wall=$(cut -d' ' -f1 "$work/$case.txt" | median)
    own=$(cut -d' ' -f2 "$work/$case.txt" | median)
    if [ "${case%@base}" = race ]; then
      # The race cannot end before its 2-second ping time-out; what counts is the time
      # after it, next to a bare start.
      awk -v c="$case" -v w="$wall" -v o="$own" -v bw="$bare_wall" -v bo="$bare_own" 'BEGIN {
        printf "%s: first page %d ms after the ping time-out (own count; bare start %d ms)\n", c, o - 2000, bo }'
    else
      awk -v c="$case" -v w="$wall" -v o="$own" -v bw="$bare_wall" -v bo="$bare_own" 'BEGIN {
        printf "%s / bare: wall %.2f, own count %.2f\n", c, w / bw, o / bo }'
    fi
  done
fi
