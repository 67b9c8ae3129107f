#!/usr/bin/env bash
# The noise suppressor as a user hears it: held-out speech (lines the training never heard)
# with held-out keyboard recordings, fan, mains hum, a room of other voices and music, through
# mvconsole-render with noise removal on. Prints, per noise, the SI-SDR gain, the noise left in
# the pauses and the level of the speech, then the renderer's own speed on stereo 48 kHz.
#   bench/denoise_quality.sh [BUILD_DIR] [-- YARDSTICK_COMMAND]
# YARDSTICK_COMMAND, when given, is another suppressor measured on exactly the same mixtures:
# a command that turns raw 16-bit 48 kHz mono on its standard input into the same on its output.
# Needs the training's corpus (python3 training/denoise/corpus.py training/denoise/work/corpus,
# from Debian's packages; training/denoise/run.sh installs them).
set -euo pipefail
build=${1:-build}
[ "${1:-}" = "--" ] && build=build
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
render="$source_dir/$build/mvconsole-render"
[ -x "$render" ] || { echo "no $render: build this checkout first" >&2; exit 1; }
yardstick=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then shift; yardstick=("command:$*"); break; fi
    shift
done
corpus="$source_dir/training/denoise/work/corpus"
python=/usr/bin/python3
[ -e "$corpus/speech_held.json" ] || $python "$source_dir/training/denoise/corpus.py" "$corpus"

cd "$source_dir/training/denoise"
$python evaluate.py "$corpus" "render:$render" "${yardstick[@]}" --rates --count 16

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 "$work/noise.wav" synth 60 pinknoise vol 0.1
echo "== speed, stereo 48 kHz, 60 s (mvconsole-render's own figure)"
for on in 0 1; do
    printf 'noise removal %s: ' "$([ $on = 1 ] && echo on || echo off)"
    "$render" --set VOICE_EFFECT=0 --set ENABLE_NOISE_REMOVAL=$on "$work/noise.wav" "$work/out.wav" 2>&1 | tail -n 1
done
