#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and its tools in build/,
# and renders the built-in demo signal through the plug-in (kvx7-demo.wav).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C build -j"$(nproc)" KVX7 kvx7-info kvx7-render kvx7-bench

./build/tools/kvx7-info
./build/tools/kvx7-render --bundle build/KVX7.vst3
echo "build-and-run: OK (bundle build/KVX7.vst3, demo rendered to kvx7-demo.wav)"
