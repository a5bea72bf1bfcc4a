#!/bin/bash
# Cost of a voice, measured through the headless host on the built plug-in:
#   - callgrind instructions per voice-sample for 12 held notes of
#       default  the default sound (one layer, "Variable", "Number Of Voices" at max)
#       saw4     Saw on all four layers
#       grain4   Saw through the grain engine on all four layers
#       matrix   the default sound with one matrix entry (LFO 1 on the pan
#                of layer A), whose voices take turns frame by frame
#       dacN     the default sound in "Dac Mode" N (0..5)
#     (each the run with notes minus the same run without notes, over
#     12 x frames voice-samples);
#   - instantiate: wall time and resident memory of loading the plug-in and
#     rendering nothing;
#   - idle: CPU share of a core for processing with no notes at 48 kHz.
#
# Usage: scripts/measure-voice.sh [build-dir]   (needs valgrind and python3;
# PLUGIN=<.so> measures another build of the plug-in with the same host,
# COUNTS_ONLY=1 measures the instruction counts alone)
set -euo pipefail

build=${1:-build}
host=$build/tools/kivhost_artefacts/Release/kivhost
plugin=${PLUGIN:-$build/KivSampler_artefacts/Release/VST/KIV-Sampler.so}
rate=44100
seconds=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

"$host" "$plugin" --save-state "$work/default.bin" > /dev/null

# States with the default zone copied to every layer, optionally through the
# grain engine (stretch mode 3).
python3 - "$work" <<'EOF'
import re, struct, sys
work = sys.argv[1]
raw = open(f"{work}/default.bin", "rb").read()
magic, xml = raw[:4], raw[8:].decode("utf-8")
zone = re.search(r'<samplelayer0><multisamples>(.*?)</multisamples>', xml, re.S).group(1)

def variant(grains):
    x = xml
    for layer in (1, 2, 3):
        x = re.sub(rf'<samplelayer{layer}><multisamples>.*?</multisamples>',
                   f'<samplelayer{layer}><multisamples>{zone}</multisamples>', x, flags=re.S)
    for name in ("b", "c", "d"):
        x = re.sub(rf'sampleenabled{name}="[^"]*"', f'sampleenabled{name}="1.0"', x)
    if grains:
        x = x.replace('stretchmode="0"', 'stretchmode="3"')
    data = x.encode("utf-8")
    return magic + struct.pack("<I", len(data)) + data

open(f"{work}/default-state.bin", "wb").write(raw)
open(f"{work}/saw4.bin", "wb").write(variant(False))
open(f"{work}/grain4.bin", "wb").write(variant(True))

# The first matrix entry: source 3 (LFO 1) on parameter 63 (Pan A).
entry = re.search(r'<entry [^>]*/>', xml).group(0)
x = xml.replace(entry, '<entry parameterid="63" modmatrixsourceid="3" modmatrixamount="0.8"/>', 1)
x = re.sub(r'parammodmatrix0="[^"]*"', 'parammodmatrix0="0.8"', x)
data = x.encode("utf-8")
open(f"{work}/matrix.bin", "wb").write(magic + struct.pack("<I", len(data)) + data)
EOF

notes=()
for i in $(seq 0 11); do notes+=(--note "$((48 + 2 * i)):100:0:$((seconds + 1))"); done

instructions() # state, with-notes (0/1), extra kivhost arguments...
{
    local out=$work/cg.out
    local args=("$plugin" --offline --wait 1 --rate $rate --seconds $seconds --load-state "$1" --set "Number Of Voices=1")
    local with=$2
    shift 2
    args+=("$@")
    [ "$with" = 1 ] && args+=("${notes[@]}")
    valgrind --tool=callgrind --callgrind-out-file="$out" "$host" "${args[@]}" > /dev/null 2>&1
    sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out"
    rm -f "$out"
}

frames=$((rate * seconds))
printf "%-10s %14s\n" case "instr/voice-sample"
for case in default-state saw4 grain4 matrix; do
    with=$(instructions "$work/$case.bin" 1)
    without=$(instructions "$work/$case.bin" 0)
    python3 -c "print('%-10s %14.0f' % ('$case'.replace('-state',''), ($with - $without) / (12 * $frames)))"
done
# "Dac Mode" (parameter 58, modes 0..5 as 0..1) on the default sound.
for mode in 0 1 2 3 4 5; do
    value=$(python3 -c "print('%.6f' % ($mode / 5.0))")
    with=$(instructions "$work/default-state.bin" 1 --set "58=$value")
    without=$(instructions "$work/default-state.bin" 0 --set "58=$value")
    python3 -c "print('%-10s %14.0f' % ('dac$mode', ($with - $without) / (12 * $frames)))"
done

# COUNTS_ONLY=1 stops after the instruction counts.
[ "${COUNTS_ONLY:-0}" = 1 ] && exit 0

# Instantiate: load, restore nothing, render nothing.
read -r wall rss < <( { /usr/bin/time -f "%e %M" "$host" "$plugin" --list > /dev/null; } 2>&1 | tail -1)
echo "instantiate (host load + plug-in, --list): ${wall} s wall, ${rss} kB peak resident"
"$host" "$plugin" --offline --rate 48000 --seconds 0.01 --rss-every 0.001 | awk '$1 == "rss" { print "resident after instantiation: " $3 " kB"; exit }'

# Idle: processing with no notes at 48 kHz, less the same run 1 s long.
cpu() { { /usr/bin/time -f "%U %S" "$host" "$plugin" --offline --rate 48000 --seconds "$1" > /dev/null; } 2>&1 | tail -1 | awk '{ print $1 + $2 }'; }
long=$(cpu 61)
short=$(cpu 1)
python3 -c "print('idle at 48 kHz: %.3f %% of a core' % (100.0 * ($long - $short) / 60.0))"
