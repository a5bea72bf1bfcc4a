#!/usr/bin/env bash
# Installs the built plug-in into ~/.vst and renders a demo of the default
# sound through kivhost.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
PLUGIN="$BUILD_DIR/KivSampler_artefacts/Release/VST/KIV-Sampler.so"
KIVHOST="$(find "$BUILD_DIR/tools" -type f -name kivhost -perm -u+x | head -n 1)"
mkdir -p "$HOME/.vst"
cp "$PLUGIN" "$HOME/.vst/KIV-Sampler.so"
# Only the identity is shown; kivhost may then stop on the closed pipe.
("$KIVHOST" "$HOME/.vst/KIV-Sampler.so" --list || true) | head -n 16
"$KIVHOST" "$HOME/.vst/KIV-Sampler.so" --rate 44100 --block 512 --seconds 6 \
    --note 48:100:0.0:1.0 --note 55:100:1.0:1.0 --note 60:100:2.0:1.0 --note 64:100:3.0:1.0 --note 67:100:4.0:1.5 \
    --out kiv-demo.wav
echo "Demo written to $(pwd)/kiv-demo.wav"
