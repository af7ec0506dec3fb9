#!/usr/bin/env bash
# Runs every fuzzer in DIR for SECONDS each, starting from the seed corpus in fuzz/corpus/NAME.
# Fails when a fuzzer finds a crash, a leak or a time-out. The input that did it is kept in
# tests/fuzz_regressions/NAME/ (the test builds replay every file there) and printed in base64,
# so that a finding on a machine whose files are gone afterwards can still be recovered.
set -euo pipefail
dir=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for fuzzer in "$dir"/*_fuzz; do
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/"
  echo "fuzz: $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work" >"$work/log" 2>&1; then
    echo "fuzz: $name FAILED; last lines of its log:"
    tail -n 40 "$work/log"
    keep="$root/tests/fuzz_regressions/$name"
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      mkdir -p "$keep"
      cp "$artifact" "$keep/"
      echo "fuzz: the input is kept as tests/fuzz_regressions/$name/$(basename "$artifact"); base64:"
      base64 "$artifact"
    done
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$work/log" || true
  fi
  rm -rf "$work"
done
exit $status
