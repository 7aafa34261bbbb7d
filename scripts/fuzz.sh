#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each one: first over its kept regression inputs (fuzz/regressions/
# NAME/, every one must pass), then for SECONDS seconds (default 10) from its seeds
# (fuzz/corpus/NAME/). New inputs found go to build-fuzz/corpus/NAME/, findings to
# build-fuzz/findings/. Usage: scripts/fuzz.sh [SECONDS] [TARGET ...]
# With KOVRA_FUZZ_RUNS=N each target instead runs N inputs from a fixed seed, so a run
# is repeatable (the test command uses this). KOVRA_FUZZ_TIMEOUT sets how many seconds one
# input may take before it counts as a hang (default 10; give more on a busy machine, where
# a starved process can miss 10 s of wall time without any fault). KOVRA_WERROR=ON treats
# warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
build=${KOVRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVRA_FUZZ=ON -DKOVRA_GUI=OFF -DKOVRA_TESTS=OFF -DKOVRA_SANITIZE=address,undefined \
  -DKOVRA_WERROR="${KOVRA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"${KOVRA_JOBS:-$(nproc)}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$f")"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# RapidJSON offsets its empty stack's null pointer on the first push (harmless, in the library).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan.supp}
export QT_QPA_PLATFORM=offscreen
failed=0
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  bin="$build/fuzz/$t"
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  if [ -d "$root/fuzz/regressions/$name" ] && [ -n "$(ls -A "$root/fuzz/regressions/$name")" ]; then
    if ! "$bin" "$root"/fuzz/regressions/"$name"/* >"$build/findings/$name/replay.log" 2>&1; then
      echo "fuzz: $t: a kept regression input fails again (see $build/findings/$name/replay.log)"
      failed=1
      continue
    fi
  fi
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  if [ -n "${KOVRA_FUZZ_RUNS:-}" ]; then
    budget=(-runs="$KOVRA_FUZZ_RUNS" -seed=1)
    what="$KOVRA_FUZZ_RUNS runs"
  else
    budget=(-max_total_time="$seconds")
    what="${seconds}s"
  fi
  if "$bin" "${budget[@]}" -timeout="${KOVRA_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "${seeds[@]}" \
      >"$build/findings/$name/run.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/findings/$name/run.log" | grep -o '[0-9]*$' || true)
    echo "fuzz: $t: ${runs:-?} inputs ($what), no finding"
  else
    echo "fuzz: $t: FINDING (see $build/findings/$name/run.log)"
    tail -n 30 "$build/findings/$name/run.log"
    failed=1
  fi
done
exit $failed
