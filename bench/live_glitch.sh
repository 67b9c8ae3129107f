#!/usr/bin/env bash
# The live path through real sound servers, each case beside the server's own loopback in the
# same seconds (into a cable of its own): PulseAudio natively, SDL on PulseAudio, and PipeWire;
# processing off and a chain (Robot then Baby Pitch, Echo, noise removal); each case on a quiet
# machine (/dev/cpu_dma_latency held at 0, where it is writable) and on the machine as it is,
# then under load (two busy processes at normal priority). For each: breaks and their causes,
# the delay at the start, its median and at the end for the program and the loopback, the
# reserve at its largest, the machine's stalls. Prints figures; passes or fails nothing.
#   bench/live_glitch.sh [--seconds N] [--build DIR] [--idle-only]   (300 s of tone per case)
set -euo pipefail
seconds=300
build=build
machines=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --idle-only) machines=(--machine idle); shift ;;
        *) echo "usage: $0 [--seconds N] [--build DIR] [--idle-only]" >&2; exit 2 ;;
    esac
done
bench="$build/bench/live_glitch_bench"
[ -x "$bench" ] || { echo "no $bench: build the project first (see README.md)" >&2; exit 1; }

# Each path: the server, and SDL's driver when SDL carries it.
paths=("--server pulseaudio" "--server pulseaudio --driver pulseaudio" "--server pipewire")
echo "== each case on a quiet machine (/dev/cpu_dma_latency held at 0) and idle, $seconds s of tone"
for path in "${paths[@]}"; do
    # shellcheck disable=SC2086
    "$bench" $path --mode off --mode chain --seconds "$seconds" --beside \
        ${machines[@]+"${machines[@]}"}
done
echo "== under load: two busy processes, $seconds s of tone per case"
for path in "${paths[@]}"; do
    # shellcheck disable=SC2086
    "$bench" $path --mode off --mode chain --seconds "$seconds" --beside --load 2 --machine idle
done
