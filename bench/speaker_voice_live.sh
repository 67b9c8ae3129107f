#!/usr/bin/env bash
# "Woman" on a man's voice live: the whole program in tmux against a private sound server
# (PULSE_HARNESS_SERVER: pulseaudio, the default, or pipewire), a man's speech played into the
# fake microphone and the virtual cable recorded with processing off, on both engines, and off
# again, in the same run. Prints the cable's F0, F2 and F3 beside the renderer's on the same speech, the
# breaks the audio layer counted while each played, and the status's speaker line.
#   bash bench/speaker_voice_live.sh BUILD_DIR [SPEECH.wav]
# Without SPEECH.wav: the first 30 s of the Czech big fish's lines of Fish Fillets NG.
set -uo pipefail
build_arg=${1:?usage: $0 BUILD_DIR [SPEECH.wav]}
speech_arg=${2:-}
# shellcheck source=../tests/e2e/program_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/program_session.sh" "$build_arg"
build=$(cd "$build_arg" && pwd)
ctl() { env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$build/mvconsole-ctl" "$@"; }
measure() { "$build/bench/speaker_voices_bench" --measure "$@" | sed "s|$work/||"; }

speech="$work/speech.wav"
if [ -n "$speech_arg" ]; then
    sox "$speech_arg" -r 48000 -c 1 "$speech" || fail "cannot read $speech_arg"
else
    lines=$(find /usr/share/games/fillets-ng/sound -path '*/cs/*-v-*.ogg' 2>/dev/null | sort | head -n 60)
    [ -n "$lines" ] || { echo "SKIPPED: no speech given and Fish Fillets NG's Czech voices are not installed"; exit 77; }
    # shellcheck disable=SC2086
    sox $lines "$speech" norm -3 rate 48000 channels 1 trim 0 30 || fail "sox could not join the lines"
fi

cat >"$work/MVConsole.ini" <<INI
ENABLED=1
VOICE_EFFECT=21
DEVICE_CAPTURE_NAME=Microphone
DEVICE_PLAYBACK_NAME=Virtual cable
DEVICE_CAPTURE_IDX=0
DEVICE_PLAYBACK_IDX=0
ENABLE_STEREO=0
INI
start_program
wait_for "Microphone -> Virtual cable"
breaks() { ctl status --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["breaks"])'; }

# Plays the speech into the fake microphone and records the cable: $1 the recording.
play_and_record() {
    parec -d virtual_cable.monitor --rate=48000 --channels=1 --format=float32le \
        --file-format=wav "$1" &
    local recorder=$!
    sleep 0.5
    paplay -d fake_mic "$speech"
    sleep 1
    kill "$recorder"
    wait "$recorder" 2>/dev/null
}

# The layer's breaks while the speech played, with their causes.
played() {
    local before after
    before=$(breaks)
    play_and_record "$1"
    after=$(breaks)
    echo "$((after - before)) breaks while it played ($(ctl status | grep -o '^[0-9]* breaks[^;]*'))"
}

echo "$server, a man's speech ($(soxi -D "$speech") s) made a woman's"
ctl off >/dev/null
echo "processing off: $(played "$work/off.wav")"
ctl on >/dev/null
for engine in 0 1; do
    ctl set VOICE_ENGINE=$engine >/dev/null || fail "set VOICE_ENGINE=$engine"
    "$build/mvconsole-render" --set VOICE_EFFECT=21 --set VOICE_ENGINE=$engine "$speech" \
        "$work/render$engine.wav" >/dev/null 2>&1 || fail "the render failed"
    echo "engine $engine: $(played "$work/cable$engine.wav"); $(ctl status | grep '^speaker')"
done
ctl off >/dev/null
echo "processing off again: $(played "$work/off2.wav")"
measure "$speech" "$work/off.wav" "$work/render0.wav" "$work/cable0.wav" "$work/render1.wav" \
    "$work/cable1.wav"
