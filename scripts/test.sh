#!/usr/bin/env bash
# The whole check: include layers and format; Release build and every test;
# the same under AddressSanitizer and UndefinedBehaviorSanitizer; the threaded
# tests under ThreadSanitizer; each fuzz target for a bounded time; and a scan
# of the bundle by a real host's plug-in scanner. Exits non-zero on the first
# failure.
#
# Environment: KVX7_FUZZ_SECONDS (default 30) per fuzz target (six: 3 minutes),
#              KVX7_JOBS (default: the number of cores) for builds and tests,
#              KVX7_TEST_ROOT (default build-test) for the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

jobs="${KVX7_JOBS:-$(nproc)}"
fuzz_seconds="${KVX7_FUZZ_SECONDS:-30}"
out="${KVX7_TEST_ROOT:-$root/build-test}"
started=$SECONDS

step() { printf '\n=== %s (%ds)\n' "$*" "$((SECONDS - started))"; }
finish() {
  local rc=$?
  if [ "$rc" -eq 0 ]; then
    printf '\ntest.sh: ALL CHECKS PASSED in %ds\n' "$((SECONDS - started))"
    # The Release suite's count, as one plain closing line.
    printf 'tests: %s passed, 0 failed, %s skipped\n' \
      "$(( ${release_total:-0} - ${release_skipped:-0} ))" "${release_skipped:-0}"
  else
    printf '\ntest.sh: FAILED (exit %d) after %ds\n' "$rc" "$((SECONDS - started))"
  fi
}
trap finish EXIT

step "Installing packages"
bash scripts/setup.sh

step "Include layers"
bash scripts/check-includes.sh

step "Format (clang-format-14)"
bash scripts/check-format.sh

step "Release build"
cmake -S . -B "$out/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$out/release" -j"$jobs"
step "Release tests"
ctest --test-dir "$out/release" -j"$jobs" --output-on-failure | tee "$out/release-ctest.log"
release_total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$out/release-ctest.log")
release_skipped=$(grep -c '(Skipped)$' "$out/release-ctest.log" || true)

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX7_SANITIZE=ON \
  -DKVX7_BUILD_BENCHMARKS=OFF >/dev/null
ninja -C "$out/asan" -j"$jobs"
step "Sanitized tests"
# Fontconfig's own caches are not ours to free (tests/lsan.supp).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  ctest --test-dir "$out/asan" -j"$jobs" --output-on-failure

thread_tests=()
while IFS= read -r src; do
  thread_tests+=("$(basename "$src" .cpp)")
done < <(find tests -name '*_threads_test.cpp' | sort)
if [ "${#thread_tests[@]}" -gt 0 ]; then
  step "ThreadSanitizer build of ${thread_tests[*]}"
  cmake -S . -B "$out/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX7_TSAN=ON \
    -DKVX7_BUILD_BENCHMARKS=OFF >/dev/null
  ninja -C "$out/tsan" -j"$jobs" "${thread_tests[@]}"
  step "ThreadSanitizer tests"
  for t in "${thread_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "$out/tsan/tests/$t"
  done
else
  step "ThreadSanitizer: no *_threads_test programs"
fi

fuzzers=()
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] && fuzzers+=("$(basename "$src" .cpp)")
done
if [ "${#fuzzers[@]}" -gt 0 ]; then
  step "Fuzz build (clang, libFuzzer + ASan + UBSan) of ${fuzzers[*]}"
  cmake -S . -B "$out/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKVX7_FUZZ=ON \
    -DKVX7_BUILD_TESTS=OFF -DKVX7_BUILD_BENCHMARKS=OFF >/dev/null
  ninja -C "$out/fuzz" -j"$jobs" kvx7_fuzzers
  for f in "${fuzzers[@]}"; do
    step "Fuzzing $f for ${fuzz_seconds}s"
    corpus="$out/fuzz/corpus/$f"
    mkdir -p "$corpus"
    # Seeds in fuzz/corpus/<name>/ and a dictionary fuzz/<name>.dict, where
    # <name> is the target without "_fuzz", are used when present.
    base="${f%_fuzz}"
    flags=()
    seeds=()
    for d in "fuzz/corpus/$base" "fuzz/corpus/$f"; do
      [ -d "$d" ] && seeds+=("$root/$d")
    done
    for d in "fuzz/$base.dict" "fuzz/$f.dict"; do
      [ -f "$d" ] && { flags+=("-dict=$root/$d"); break; }
    done
    # New inputs go to the first folder, the build's own corpus; seeds stay.
    (cd "$out/fuzz" && "./fuzz/$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$out/fuzz/$f-" "${flags[@]}" "$corpus" "${seeds[@]}" 2>&1 | tail -n 40)
  done
else
  step "Fuzzing: no fuzz/*_fuzz.cpp targets"
fi

step "Real-host scan (Ardour's VST3 scanner)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
scan_home="$out/scan-home"
rm -rf "$scan_home" && mkdir -p "$scan_home"
scan_log="$out/scan.log"
HOME="$scan_home" XDG_CACHE_HOME="$scan_home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
  "$scanner" -f -v "$out/release/KVX7.vst3" >"$scan_log" 2>&1 || {
  cat "$scan_log"; echo "the scanner failed on the bundle"; exit 1; }
if grep -Eq '<VST3Info [^>]*name="KVX7" vendor="Larkvane"' "$scan_log"; then
  grep -E '<VST3Info ' "$scan_log"
else
  cat "$scan_log"
  echo "the scanner did not list KVX7 by Larkvane"
  exit 1
fi

step "Real-host scan (Ardour's VST2 scanner)"
vst2_scanner=/usr/lib/ardour7/ardour-vst-scanner
vst2_log="$out/scan-vst2.log"
rm -rf "$scan_home" && mkdir -p "$scan_home"
HOME="$scan_home" XDG_CACHE_HOME="$scan_home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
  "$vst2_scanner" -f -v "$out/release/vst2/KVX7.so" >"$vst2_log" 2>&1 || {
  cat "$vst2_log"; echo "the VST2 scanner failed on the module"; exit 1; }
# One entry: KVX7 by Larkvane, two inputs, two outputs, with an editor.
if grep -E '<VST2Info ' "$vst2_log" | grep 'name="KVX7"' | grep 'creator="Larkvane"' |
  grep 'n_inputs="2"' | grep 'n_outputs="2"' | grep -q 'has_editor="1"'; then
  grep -E '<VST2Info ' "$vst2_log"
else
  cat "$vst2_log"
  echo "the VST2 scanner did not list KVX7 by Larkvane, 2 in, 2 out, with an editor"
  exit 1
fi

step "Real-host session (Ardour's Lua session with the VST2 module)"
# The module on a track of a headless session: the parameters Ardour lists,
# a type set from Ardour's controls, Ardour's bypass through effSetBypass
# (the plug-in stays active), and the same after the session is saved and
# loaded again, without a word about parameters it could not restore. Ardour's session takes plug-ins from its scanner's cache only,
# and counts a cache no newer than its module as stale: the scanner reads a
# copy of the module dated a minute back.
ardour_log="$out/ardour-vst2-session.log"
rm -rf "$scan_home" && mkdir -p "$scan_home/lxvst"
cp -r "$out/release/vst2/KVX7.so" "$out/release/vst2/KVX7.resources" "$scan_home/lxvst/"
touch -d "1 minute ago" "$scan_home/lxvst/KVX7.so"
HOME="$scan_home" XDG_CACHE_HOME="$scan_home/.cache" XDG_CONFIG_HOME="$scan_home/.config" \
  LD_LIBRARY_PATH=/usr/lib/ardour7 "$vst2_scanner" -f "$scan_home/lxvst/KVX7.so" >"$ardour_log" 2>&1 || {
  cat "$ardour_log"; echo "the VST2 scanner failed on the module's copy"; exit 1; }
HOME="$scan_home" XDG_CACHE_HOME="$scan_home/.cache" XDG_CONFIG_HOME="$scan_home/.config" \
  LXVST_PATH="$scan_home/lxvst" VST3_PATH="$scan_home/no-vst3" KVX7_ARDOUR_SESSION="$scan_home/session" \
  timeout 180 ardour7-lua "$root/scripts/ardour-vst2-session.lua" >>"$ardour_log" 2>&1 || {
  cat "$ardour_log"; echo "Ardour's Lua session failed or took longer than 180 s"; exit 1; }
for fact in "params 58" "switches 12" "ranges 0..1 58" "longest name Band 1 Distortion output" "type 0.5" \
  "bypassed enabled false active true" "reloaded params 58 enabled false type 0.5"; do
  grep -qxF "$fact" "$ardour_log" || { cat "$ardour_log"; echo "Ardour did not show: $fact"; exit 1; }
done
# Read-only parameters in the VST2 list made Ardour say so on every load.
if grep -q "Ignored automation data" "$ardour_log"; then
  cat "$ardour_log"; echo "Ardour ignored automation data of the plug-in on reload"; exit 1
fi
grep -E '^(params|switches|ranges|longest|type|bypassed|reloaded) ' "$ardour_log"
