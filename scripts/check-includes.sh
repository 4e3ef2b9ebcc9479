#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own.
# Layers (low to high): core/model < core/state < core < engine < editor, with
# engine/dsp on core/model only; sdklayer/ and viewframework/ are libraries
# below the editor; module/, vst2/ and aax/ compose the plug-in on top.
# tools/, tests/, bench/, fuzz/ and resources/ may include anything; the host
# in host/ is for them only, and includes nothing of the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets `layer` to the folder (layer) a path belongs to: the longest known prefix.
layer_of() {
  case "$1" in
    core/model/*) layer=core/model ;;
    core/state/*) layer=core/state ;;
    core/*) layer=core ;;
    engine/dsp/*) layer=engine/dsp ;;
    engine/*) layer=engine ;;
    editor/*) layer=editor ;;
    viewframework/*) layer=viewframework ;;
    sdklayer/*) layer=sdklayer ;;
    module/*) layer=module ;;
    vst2/*) layer=vst2 ;;
    aax/*) layer=aax ;;
    host/*) layer=host ;;
    tools/* | tests/* | bench/* | fuzz/* | resources/*) layer=any ;;
    *) layer=none ;;
  esac
}

# The layers each layer may include besides itself.
plugin="core/model core/state core engine/dsp engine editor viewframework sdklayer"
declare -A allowed=(
  [core/model]=""
  [core/state]="core/model"
  [core]="core/model core/state sdklayer"
  [engine/dsp]="core/model"
  [engine]="engine/dsp core/model core/state sdklayer"
  [editor]="core core/model core/state engine engine/dsp viewframework sdklayer"
  [viewframework]=""
  [sdklayer]="viewframework"
  [module]="$plugin"
  [vst2]="$plugin module"
  [aax]="$plugin module"
  [host]=""
)

files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' '*.mm')

failures=0
pattern='^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS= read -r line; do
  [[ "$line" =~ $pattern ]] || continue
  file="${BASH_REMATCH[1]}"
  target="${BASH_REMATCH[2]}"
  layer_of "$file"
  from="$layer"
  [ "$from" = any ] || [ "$from" = none ] && continue
  layer_of "$target"
  to="$layer"
  [ "$to" = none ] && continue # the SDK, the system, a header beside the file
  if [ "$to" != "$from" ] && [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "check-includes: $file includes \"$target\" ($from may not include $to)" >&2
    failures=$((failures + 1))
  fi
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true)

if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures include(s) point up the layers" >&2
  exit 1
fi
echo "check-includes: every include points down the layers"
