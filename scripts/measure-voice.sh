#!/bin/bash
# Cost of a voice, measured through the headless host on the built plug-in:
#   - callgrind instructions per voice-sample for 12 held notes of
#       default  the default sound (one layer, "Variable", "Number Of Voices" at max)
#       saw4     Saw on all four layers
#       grain4   Saw through the grain engine on all four layers
#       matrix   the default sound with one matrix entry (LFO 1 on the pan
#                of layer A), which each voice evaluates for itself
#       matrix7  Saw on four layers, two of them through the filter, with
#                seven entries, some on destinations other voices read (an
#                LFO rate, the resonance), so that the voices take turns
#                frame by frame
#       matrixgrain  grain4 with two entries (LFO 1 on the pan of layer A,
#                envelope 1 on the cutoff)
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

def variant(grains, x=xml):
    for layer in (1, 2, 3):
        x = re.sub(rf'<samplelayer{layer}><multisamples>.*?</multisamples>',
                   f'<samplelayer{layer}><multisamples>{zone}</multisamples>', x, flags=re.S)
    for name in ("b", "c", "d"):
        x = re.sub(rf'sampleenabled{name}="[^"]*"', f'sampleenabled{name}="1.0"', x)
    if grains:
        x = x.replace('stretchmode="0"', 'stretchmode="3"')
    return x

def state(x):
    data = x.encode("utf-8")
    return magic + struct.pack("<I", len(data)) + data

# Matrix entries (destination parameter, source, amount) from the first one on.
def matrix(x, entries):
    found = re.findall(r'<entry [^>]*/>', x)
    for i, (dest, src, amount) in enumerate(entries):
        x = x.replace(found[i], f'<entry parameterid="{dest}" modmatrixsourceid="{src}" modmatrixamount="{amount}"/>', 1)
        x = re.sub(rf'parammodmatrix{i}="[^"]*"', f'parammodmatrix{i}="{amount}"', x)
    return x

open(f"{work}/default-state.bin", "wb").write(raw)
open(f"{work}/saw4.bin", "wb").write(state(variant(False)))
open(f"{work}/grain4.bin", "wb").write(state(variant(True)))

# Source 3 (LFO 1) on parameter 63 (Pan A).
open(f"{work}/matrix.bin", "wb").write(state(matrix(xml, [(63, 3, 0.8)])))
# LFO 1 rate (25), resonance (8), volume A (62), cutoff (7), the first
# entry's amount (170), Pan A (63) and Pan B (84).
x = variant(False).replace('filterlayera="0.0"', 'filterlayera="1.0"').replace('filterlayerb="0.0"', 'filterlayerb="1.0"')
x = x.replace('filterresonance="0.0"', 'filterresonance="0.3"').replace('filtercutoff="1.0"', 'filtercutoff="0.6"')
x = matrix(x, [(25, 0, 0.9), (8, 3, 0.7), (62, 4, 0.2), (7, 1, 0.8), (170, 6, 0.7), (63, 22, 0.9), (84, 7, 0.3)])
open(f"{work}/matrix7.bin", "wb").write(state(x))
open(f"{work}/matrixgrain.bin", "wb").write(state(matrix(variant(True), [(63, 3, 0.8), (7, 0, 0.3)])))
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
printf "%-12s %14s\n" case "instr/voice-sample"
for case in default-state saw4 grain4 matrix matrix7 matrixgrain; do
    with=$(instructions "$work/$case.bin" 1)
    without=$(instructions "$work/$case.bin" 0)
    python3 -c "print('%-12s %14.0f' % ('$case'.replace('-state',''), ($with - $without) / (12 * $frames)))"
done
# "Dac Mode" (parameter 58, modes 0..5 as 0..1) on the default sound.
for mode in 0 1 2 3 4 5; do
    value=$(python3 -c "print('%.6f' % ($mode / 5.0))")
    with=$(instructions "$work/default-state.bin" 1 --set "58=$value")
    without=$(instructions "$work/default-state.bin" 0 --set "58=$value")
    python3 -c "print('%-12s %14.0f' % ('dac$mode', ($with - $without) / (12 * $frames)))"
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
