#!/usr/bin/env bash
# Times the whole plug-in through kvx7-bench in the settings users care
# about, and the peers under our own LV2 host (kvx7-lv2bench) on the same
# -12 dBFS stereo noise in the same run, so every figure and its ratio to
# Calf's MultibandCompressor come from one machine state.
#   bash bench/compare.sh [BUILD_DIR]     (default: build)
# KVX7_BENCH_REPEATS (default 3) runs per figure, the best kept;
# KVX7_BENCH_FRAMES (default 960000) stereo frames per run;
# KVX7_BENCH_AGAINST=OTHER_BUILD_DIR also times that build's bundle in the same
# processes, block for block in turn, and adds the median ratio to it: on a
# loaded machine the only figure that compares two builds fairly.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bench="$build/tools/kvx7-bench"
lv2="$build/bench/kvx7-lv2bench"
frames="${KVX7_BENCH_FRAMES:-960000}"
block=512
# This may run on a shared virtual machine: every figure is the best of a
# few runs, which is the one least disturbed by the neighbours.
repeats="${KVX7_BENCH_REPEATS:-3}"
[ -x "$bench" ] || { echo "no $bench: build the tools first" >&2; exit 1; }
[ -x "$lv2" ] || { echo "no $lv2: build kvx7-lv2bench (needs liblilv-dev)" >&2; exit 1; }

calf=http://calf.sourceforge.net/plugins
calf_mbc=$calf/MultibandCompressor
lsp_mbc=http://lsp-plug.in/plugins/lv2/mb_compressor_stereo

bands() {  # bands ID_OFFSET VALUE: the same setting on all four bands
  local k=$1 value=$2 args=()
  for b in 0 1 2 3; do args+=(--set "$((7 + 13 * b + k))=$value"); done
  printf '%s\n' "${args[@]}"
}

against="${KVX7_BENCH_AGAINST:-}"

# best TOOL ARGS...: the fastest of the repeats; sets ns, rtf, worst, first,
# memory, and the median ratio to the other build (kvx7-bench with --against).
best() {
  local out r_ns ratios=()
  ns=
  for _ in $(seq "$repeats"); do
    out=$("$@")
    ratios+=("$(sed -n 's/^ratio to against: *\([0-9.]*\).*/\1/p' <<<"$out")")
    r_ns=$(sed -n 's/^ns per stereo frame: *\([0-9.]*\).*/\1/p' <<<"$out")
    if [ -z "$ns" ] || awk -v a="$r_ns" -v b="$ns" 'BEGIN {exit !(a < b)}'; then
      ns=$r_ns
      rtf=$(sed -n 's/^real-time factor: *\([0-9.]*x\).*/\1/p' <<<"$out")
      worst=$(sed -n 's/^worst block: *\([0-9.]* [a-z]*\).*/\1/p' <<<"$out")
      first=$(sed -n 's/^instantiation to first block: *\([0-9.]* ms\).*/\1/p' <<<"$out")
      memory=$(sed -n 's/^resident memory added: *\([0-9]* KiB\).*/\1/p' <<<"$out")
      further=$(sed -n 's/^a further instance: *//p' <<<"$out")
    fi
  done
  vs=$(printf '%s\n' "${ratios[@]}" | { grep . || true; } | sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]}')
}

declare -A calf_ns overhead
peer() {  # peer LABEL BLOCK ARGS...: one LV2 figure; ratio to Calf at that block size
  local label=$1 b=$2
  shift 2
  best "$lv2" -b "$b" -n "$frames" "$@"
  [ -n "${calf_ns[$b]:-}" ] || calf_ns[$b]=$ns
  printf '%-40s -b %-3s %8s ns/frame  RTF %8s  x%s of Calf\n' "$label" "$b" "$ns" "$rtf" \
    "$(awk -v a="$ns" -v c="${calf_ns[$b]}" 'BEGIN {printf "%.2f", a / c}')"
}

figure() {  # figure LABEL BLOCK RATE PRECISION NS RTF WORST: one KVX7 line (vs as best left it)
  printf '%-40s -b %-3s %7s Hz %2s-bit %8s ns/frame  RTF %8s  worst %-10s  x%s of Calf%s\n' \
    "$1" "$2" "$3" "$4" "$5" "$6" "$7" \
    "$(awk -v a="$5" -v c="${calf_ns[$2]}" 'BEGIN {printf "%.2f", a / c}')" \
    "${vs:+  x$vs of $against}"
}

run() {  # run LABEL BLOCK RATE PRECISION ARGS...
  local label=$1 b=$2 rate=$3 precision=$4
  shift 4
  local extra=()
  [ -z "$against" ] || extra=(--against "$against/KVX7.vst3")
  best "$bench" -b "$b" -n "$frames" --rate "$rate" --precision "$precision" "${extra[@]}" "$@"
  figure "$label" "$b" "$rate" "$precision" "$ns" "$rtf" "$worst"
}

echo "== peers on -12 dBFS noise (kvx7-lv2bench -n $frames, best of $repeats)"
for b in 512 64 16 8 4 2 1; do peer "Calf MultibandCompressor" "$b" "$calf_mbc"; done
peer "Calf MultibandCompressor on silence" 512 --silence "$calf_mbc"
peer "LSP mb_compressor_stereo" 512 "$lsp_mbc"
peer "Calf MultibandCompressor + 4 Saturators" 512 \
  "$calf_mbc" "$calf/Saturator" "$calf/Saturator" "$calf/Saturator" "$calf/Saturator"
best "$lv2" -b 512 -n "$block" "$calf_mbc"
echo "Calf MultibandCompressor: instantiation to first block $first, resident memory added $memory"

echo "== KVX7 on the same noise (kvx7-bench -n $frames, best of $repeats)"
mapfile -t compressing < <(bands 0 -60; bands 1 20)
for p in 32 64; do
  run "default settings" 512 48000 $p
  run "default settings, meters captured" 512 48000 $p --meters
  run "all bands compressing hard" 512 48000 $p "${compressing[@]}"
done
run "default settings on silence" 512 48000 32 --silence
best "$bench" -b 512 -n "$block"
echo "KVX7: instantiation to first block $first, resident memory added $memory"
echo "KVX7, a further instance once the module is loaded: $further"

echo "== every distortion type on all four bands, compressors at default"
mapfile -t types < <(sed -n 's/^ *{"\([^"]*\)", ".*/\1/p' core/model/DistortionTypeTable.cpp)
for t in "${types[@]:1}"; do
  mapfile -t setting < <(bands 8 "$t")
  run "$t on all bands" 512 48000 32 "${setting[@]}"
done
for rate in 192000; do
  for t in "Disto Fuzz" "Multi Fuzz"; do
    mapfile -t setting < <(bands 8 "$t")
    run "$t on all bands" 512 $rate 32 "${setting[@]}"
  done
done

echo "== block sizes (ratio to Calf at the same block size)"
# The call overhead at a block size is the default settings' figure there
# minus their -b 512 figure; a setting's figure beyond it is its own
# difference to -b 512 minus that overhead: at most 0 where small blocks cost
# a setting no more than they cost the plug-in's default settings.
# A setting's block sizes are timed in turn, once per repeat, so a spell
# of load from the neighbours spoils one run of each, not all runs of one.
declare -A at at_rtf at_worst
small_blocks="1 2 4 8 16 64" # each timed against -b 512
blocks() {  # blocks LABEL ARGS...: the best of the repeats at each block size into at
  local label=$1 b
  shift
  local extra=()
  declare -A ratios=()
  [ -z "$against" ] || extra=(--against "$against/KVX7.vst3")
  at=()
  for _ in $(seq "$repeats"); do
    for b in $small_blocks 512; do
      repeats=1 best "$bench" -b "$b" -n "$frames" --rate 48000 --precision 32 "${extra[@]}" "$@"
      ratios[$b]="${ratios[$b]:-} $vs"
      if [ -z "${at[$b]:-}" ] || awk -v a="$ns" -v z="${at[$b]}" 'BEGIN {exit !(a < z)}'; then
        at[$b]=$ns
        at_rtf[$b]=$rtf
        at_worst[$b]=$worst
      fi
    done
  done
  for b in $small_blocks 512; do
    vs=$(printf '%s\n' ${ratios[$b]} | { grep . || true; } | sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]}')
    figure "$label" "$b" 48000 32 "${at[$b]}" "${at_rtf[$b]}" "${at_worst[$b]}"
  done
}
beyond=()
for t in "" "${types[@]:1}"; do
  setting=()
  [ -z "$t" ] || mapfile -t setting < <(bands 8 "$t")
  blocks "${t:-default settings}" "${setting[@]}"
  if [ -z "$t" ]; then
    line="call overhead (default settings' figure minus their -b 512):"
    for b in $small_blocks; do
      overhead[$b]=$(awk -v a="${at[$b]}" -v z="${at[512]}" 'BEGIN {printf "%.1f", a - z}')
      line="$line -b $b ${overhead[$b]}"
    done
    echo "$line ns/frame"
  else
    line=$(printf '%-40s beyond the call overhead:' "$t on all bands")
    for b in $small_blocks; do
      line="$line $(awk -v a="${at[$b]}" -v z="${at[512]}" -v o="${overhead[$b]}" -v b="$b" \
        'BEGIN {printf "-b %s %+.1f", b, a - z - o}')"
    done
    echo "$line ns/frame"
    beyond+=("$(awk -v a="${at[1]}" -v z="${at[512]}" -v o="${overhead[1]}" -v t="$t" 'BEGIN {printf "%+.1f %s", a - z - o, t}')")
  fi
done
echo "most beyond the call overhead at -b 1: $(printf '%s\n' "${beyond[@]}" | sort -g -r | head -n 3 | paste -sd ';' | sed 's/;/; /g')"
