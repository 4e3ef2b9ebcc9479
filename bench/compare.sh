#!/usr/bin/env bash
# Times the whole plug-in through kvx7-bench in the settings users care
# about, and Calf's MultibandCompressor under lv2bench in the same run, so
# the two figures come from one machine state.
#   bash bench/compare.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bench="$build/tools/kvx7-bench"
frames=4800000
block=512
# This may run on a shared virtual machine: every figure is the best of a
# few runs, which is the one least disturbed by the neighbours.
repeats="${KVX7_BENCH_REPEATS:-3}"
[ -x "$bench" ] || { echo "no $bench: build the tools first" >&2; exit 1; }

bands() {  # bands ID_OFFSET VALUE: the same setting on all four bands
  local k=$1 value=$2 args=()
  for b in 0 1 2 3; do args+=(--set "$((7 + 13 * b + k))=$value"); done
  printf '%s\n' "${args[@]}"
}
mapfile -t compressing < <(bands 0 -60; bands 1 20)
mapfile -t fuzz < <(bands 8 "Disto Fuzz")
mapfile -t multifuzz < <(bands 8 "Multi Fuzz")
mapfile -t hardclip < <(bands 8 "Hard Clip")
mapfile -t tape < <(bands 8 "Tape Saturation")

calf_uri=http://calf.sourceforge.net/plugins/MultibandCompressor
calf_seconds=
for _ in $(seq "$repeats"); do
  t=$(lv2bench -b "$block" -n "$frames" "$calf_uri" | awk -v u="$calf_uri" '$2 == u {print $1}')
  calf_seconds=$(awk -v a="$t" -v b="${calf_seconds:-$t}" 'BEGIN {print (a < b ? a : b)}')
done
calf_ns=$(awk -v s="$calf_seconds" -v n="$frames" 'BEGIN {printf "%.1f", s * 1e9 / n}')
echo "Calf MultibandCompressor (lv2bench -b $block -n $frames, best of $repeats): $calf_ns ns/frame"

run() {  # run LABEL RATE PRECISION ARGS...
  local label=$1 rate=$2 precision=$3
  shift 3
  local out ns= rtf worst r_ns
  for _ in $(seq "$repeats"); do
    out=$("$bench" -b "$block" -n "$frames" --rate "$rate" --precision "$precision" "$@")
    r_ns=$(sed -n 's/^ns per stereo frame: *\([0-9.]*\).*/\1/p' <<<"$out")
    if [ -z "$ns" ] || awk -v a="$r_ns" -v b="$ns" 'BEGIN {exit !(a < b)}'; then
      ns=$r_ns
      rtf=$(sed -n 's/^real-time factor: *\([0-9.]*x\).*/\1/p' <<<"$out")
      worst=$(sed -n 's/^worst block: *\([0-9.]* [a-z]*\).*/\1/p' <<<"$out")
    fi
  done
  ratio=$(awk -v a="$ns" -v b="$calf_ns" 'BEGIN {printf "%.2f", a / b}')
  printf '%-34s %7s Hz %2s-bit  %8s ns/frame  RTF %8s  worst %-10s  x%s of Calf\n' \
    "$label" "$rate" "$precision" "$ns" "$rtf" "$worst" "$ratio"
}

for p in 32 64; do
  run "default settings" 48000 $p
  run "default settings, meters captured" 48000 $p --meters
  run "all bands compressing hard" 48000 $p "${compressing[@]}"
done
run "Hard Clip on all bands" 48000 32 "${hardclip[@]}"
run "Tape Saturation on all bands" 48000 32 "${tape[@]}"
for rate in 48000 192000; do
  run "Disto Fuzz on all bands" $rate 32 "${fuzz[@]}"
  run "Multi Fuzz on all bands" $rate 32 "${multifuzz[@]}"
done
