#!/usr/bin/env bash
# Installs what the build needs, builds the VST3 bundle, the VST2 module and
# the tools in build/, renders the built-in demo signal through the plug-in
# (kvx7-demo.wav) and pictures its editor (kvx7-editor.png; no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C build -j"$(nproc)" KVX7 KVX7_vst2 kvx7-info kvx7-render kvx7-bench kvx7-editor

./build/tools/kvx7-info
./build/tools/kvx7-render --bundle build/KVX7.vst3
./build/tools/kvx7-editor --bundle build/KVX7.vst3 --png kvx7-editor.png
echo "build-and-run: OK (bundle build/KVX7.vst3, VST2 module build/vst2/KVX7.so," \
  "demo rendered to kvx7-demo.wav, editor pictured in kvx7-editor.png)"
