#!/usr/bin/env bash
# Fails when a source file includes a header from a layer above its own.
# Layers (low to high): core/model < core/state < core < engine < editor, with
# engine/dsp on core/model only; sdklayer/ and viewframework/ are libraries
# below the editor; module/, vst2/ and aax/ compose the plug-in on top.
# The view framework's platform-independent core (viewframework/ itself and
# its platform/ seams) sits below its backends: the cairo drawing backend
# (viewframework/cairo/), the test platform (viewframework/headless/) and the
# X11 platform (viewframework/x11/, viewframework/linux/); only sdklayer/
# picks a backend.
# tools/, tests/, bench/, fuzz/ and resources/ may include anything; the host
# in host/ is for them only, and includes nothing of the plug-in.
#
# Layers are folder prefixes, so a file moved into a subfolder keeps its
# folder's layer. An include is resolved as the compiler resolves it: against
# the including file's folder first ("../CFrame.h", "Knob.h"), then against
# the repository root ("core/model/ParameterTable.h").
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets `layer` to the layer a path from the repository root belongs to: the
# longest matching folder prefix.
layer_of() {
  case "$1" in
    core/model/*) layer=core/model ;;
    core/state/*) layer=core/state ;;
    core/*) layer=core ;;
    engine/dsp/*) layer=engine/dsp ;;
    engine/*) layer=engine ;;
    editor/*) layer=editor ;;
    viewframework/cairo/*) layer=viewframework/cairo ;;
    viewframework/headless/*) layer=viewframework/headless ;;
    viewframework/x11/* | viewframework/linux/*) layer=viewframework/x11 ;;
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

# Sets `normal` to the path $1 with "." and ".." folded away; "../" at its
# start when it leaves the repository.
normalize() {
  local part out=()
  local IFS=/
  for part in $1; do
    case "$part" in
      "" | .) ;;
      ..)
        if [ "${#out[@]}" -gt 0 ] && [ "${out[-1]}" != .. ]; then
          unset 'out[-1]'
        else
          out+=(..)
        fi
        ;;
      *) out+=("$part") ;;
    esac
  done
  normal="${out[*]}"
}

# Sets `resolved` to the repository path the include "$2" in file $1 names:
# the file beside the includer when there is one, else the one from the root;
# for a file not in the tree (generated, or mistyped), the includer's folder
# when the name starts with "./" or "../" or has no folder, else the root.
resolve() {
  local dir="${1%/*}"
  [ "$dir" = "$1" ] && dir=.
  if [ -f "$dir/$2" ]; then
    normalize "$dir/$2"
  elif [ -f "$2" ]; then
    normalize "$2"
  else
    case "$2" in
      ./* | ../* | */../* | */..) normalize "$dir/$2" ;;
      */*) normalize "$2" ;;
      *) normalize "$dir/$2" ;;
    esac
  fi
  resolved="$normal"
}

# The layers each layer may include besides itself.
view_backends="viewframework/cairo viewframework/headless viewframework/x11"
plugin="core/model core/state core engine/dsp engine editor viewframework sdklayer"
declare -A allowed=(
  [core/model]=""
  [core/state]="core/model"
  [core]="core/model core/state sdklayer"
  [engine/dsp]="core/model"
  [engine]="engine/dsp core/model core/state sdklayer"
  [editor]="core core/model core/state engine engine/dsp viewframework sdklayer"
  [viewframework]=""
  [viewframework/cairo]="viewframework"
  [viewframework/headless]="viewframework viewframework/cairo"
  [viewframework/x11]="viewframework viewframework/cairo"
  [sdklayer]="viewframework $view_backends"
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
  resolve "$file" "$target"
  case "$resolved" in
    ../*)
      echo "check-includes: $file includes \"$target\", which leaves the repository" >&2
      failures=$((failures + 1))
      continue
      ;;
  esac
  layer_of "$resolved"
  to="$layer"
  [ "$to" = none ] && continue # the SDK or the system
  if [ "$to" != "$from" ] && [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "check-includes: $file includes \"$target\" = $resolved ($from may not include $to)" >&2
    failures=$((failures + 1))
  fi
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true)

if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures include(s) point up the layers" >&2
  exit 1
fi
echo "check-includes: every include points down the layers"
