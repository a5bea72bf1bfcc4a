#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake pkg-config ccache git ca-certificates \
    juce-modules-source fst-dev \
    libflac-dev libvorbis-dev libogg-dev libfreetype-dev libfontconfig1-dev \
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libgtest-dev libbenchmark-dev \
    xvfb xauth sox fluidsynth timgm6mb-soundfont fluid-soundfont-gm dpf-plugins-vst \
    clang libclang-rt-14-dev clang-format
