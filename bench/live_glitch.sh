#!/usr/bin/env bash
# The live path through real sound servers, each case beside the server's own loopback in the
# same seconds (into a cable of its own): PulseAudio natively, SDL on PulseAudio, and PipeWire;
# processing off and a chain (Robot then Baby Pitch, Echo, noise removal); each case on a quiet
# machine (/dev/cpu_dma_latency held at 0, where it is writable) and on the machine as it is,
# then under load (two busy processes at normal priority). For each: breaks and their causes,
# the delay at the start, its median and at the end for the program and the loopback, the
# reserve at its largest, the machine's stalls. Then PipeWire as a desktop runs it: the delay
# probed through 1 ms loopbacks (which shrink the graph's cycle while they run), the cycle forced
# to 64, 256, 1024 and 2048 frames, and a 1 ms client joining and leaving every 20 s for 5
# minutes. Prints figures; passes or fails nothing.
#   bench/live_glitch.sh [--seconds N] [--build DIR] [--idle-only] [--desktop-only]
#   (300 s of tone per case; 120 s per desktop case)
set -euo pipefail
seconds=300
build=build
machines=()
desktop_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --idle-only) machines=(--machine idle); shift ;;
        --desktop-only) desktop_only=1; shift ;;
        *) echo "usage: $0 [--seconds N] [--build DIR] [--idle-only] [--desktop-only]" >&2; exit 2 ;;
    esac
done
bench="$build/bench/live_glitch_bench"
[ -x "$bench" ] || { echo "no $bench: build the project first (see README.md)" >&2; exit 1; }

# PipeWire as a desktop runs it, processing off, beside the loopback; the delay probed at the
# start and at the end only.
desktop() {
    local -a pw=(--server pipewire --mode off --beside --probe-loopbacks)
    echo "== PipeWire as desktops run it: probes through 1 ms loopbacks, 120 s per case"
    "$bench" "${pw[@]}" --seconds 120 --probe-every 120 ${machines[@]+"${machines[@]}"}
    for quantum in 64 256 1024 2048; do
        "$bench" "${pw[@]}" --seconds 120 --probe-every 120 --quantum "$quantum" --machine quiet
    done
    echo "== a 1 ms client joining and leaving every 20 s, 300 s"
    "$bench" "${pw[@]}" --seconds 300 --probe-every 300 --churn 20 --machine quiet
}
if [ "$desktop_only" = 1 ]; then
    desktop
    exit 0
fi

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
desktop
