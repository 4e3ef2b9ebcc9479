#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it
# under the repository's .clang-format, and names the files. The formatter is
# pinned to clang-format-14 (installed by scripts/setup.sh): other versions
# lay out the same code differently. `clang-format-14 -i FILE` fixes a file.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is missing (bash scripts/setup.sh installs it)" >&2
  exit 1
fi

files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' '*.mm')

# One line per violation, "FILE:LINE:COLUMN: error: code should be clang-formatted".
report="$(printf '%s\0' "${files[@]}" |
  xargs -0 "$formatter" --dry-run -Werror --style=file 2>&1 >/dev/null || true)"
failed="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)"
# Anything else the formatter says is an error of its own (a file it cannot read, a bad style file).
other="$(printf '%s\n' "$report" | grep -E '(^error:|: error: )' | grep -v 'clang-format-violations' || true)"

if [ -n "$other" ]; then
  printf '%s\n' "$other" >&2
  echo "check-format: $formatter failed" >&2
  exit 1
fi
if [ -n "$failed" ]; then
  while IFS= read -r file; do echo "check-format: $file is not formatted" >&2; done <<<"$failed"
  echo "check-format: $(printf '%s\n' "$failed" | wc -l) of ${#files[@]} file(s) need $formatter -i" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} C++ files are formatted"
