#!/usr/bin/env bash
# The whole program in tmux against a private sound server (PULSE_HARNESS_SERVER: pulseaudio,
# the default, or pipewire), driven by mvconsole-ctl: every command seen on the screen within
# 0.5 s and in MVConsole.ini within 1 s, bad commands refused with nothing changed, the status
# read as JSON, keys typed meanwhile, clients that misbehave while a tone goes through, a second
# console, and the socket gone when the console ends, also on SIGTERM.
# Usage: bash control_test.sh BUILD_DIR     (exit 77 = skipped)
set -uo pipefail

# shellcheck source=program_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
ctl_program="$(cd "$build_dir" && pwd)/mvconsole-ctl"
[ -x "$ctl_program" ] || { echo "SKIPPED: $ctl_program is not built"; exit 77; }
command -v python3 >/dev/null || { echo "SKIPPED: python3 is not installed"; exit 77; }
ini="$work/MVConsole.ini"

ctl() { env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$ctl_program" "$@"; }
now_ms() { date +%s%3N; }

# Runs a command and waits until the screen shows `shown` and MVConsole.ini holds the line
# `saved` (either may be empty): within 0.5 s and 1 s of the command.
changes() {
    local shown=$1 saved=$2 start elapsed
    shift 2
    start=$(now_ms)
    ctl "$@" >/dev/null || fail "mvconsole-ctl $* failed"
    if [ -n "$shown" ]; then
        until screen | grep -qF -- "$shown"; do
            elapsed=$(($(now_ms) - start))
            [ "$elapsed" -le 500 ] || fail "$*: the screen did not show '$shown' within 0.5 s"
            sleep 0.02
        done
    fi
    if [ -n "$saved" ]; then
        until grep -qx -- "$saved" "$ini"; do
            elapsed=$(($(now_ms) - start))
            [ "$elapsed" -le 1000 ] || fail "$*: MVConsole.ini did not hold '$saved' within 1 s"
            sleep 0.02
        done
    fi
    echo "mvconsole-ctl $*: shown and saved after $(($(now_ms) - start)) ms"
}

cat >"$ini" <<INI
ENABLED=1
VOICE_EFFECT=6
DEVICE_CAPTURE_NAME=Microphone
DEVICE_PLAYBACK_NAME=Virtual cable
DEVICE_CAPTURE_IDX=0
DEVICE_PLAYBACK_IDX=0
ENABLE_STEREO=0
INI
start_program
wait_for "Set Voice (Female Pitch)"
wait_for "Microphone -> Virtual cable"

# 1. Every command, seen and saved.
changes "Turn on/off (Off)" "ENABLED=0" off
changes "Turn on/off (On)" "ENABLED=1" on
changes "Turn on/off (Off)" "ENABLED=0" toggle
changes "Turn on/off (On)" "ENABLED=1" toggle
changes "Set Voice (Helium Pitch)" "VOICE_EFFECT=7" voice next
changes "Set Voice (Female Pitch)" "VOICE_EFFECT=6" voice prev
changes "Set Voice (Robot)" "VOICE_EFFECT=4" voice 4
changes "Set Effect (Town Hall)" "SOUND_EFFECT=1" effect next
changes "Set Effect (Ghost)" "SOUND_EFFECT=4" effect prev
changes "Set Effect (Echo)" "SOUND_EFFECT=2" effect 2
changes "Set Voice (Custom Pitch|3.50)" "MANUAL_PITCH=350" set VOICE_EFFECT=14 MANUAL_PITCH=350
changes "" "FORMANT_SHIFT=300" set FORMANT_ENABLED=1 FORMANT_SHIFT=300
[ "$(ctl get FORMANT_ENABLED FORMANT_SHIFT)" = $'FORMANT_ENABLED=1\nFORMANT_SHIFT=300' ] ||
    fail "get: $(ctl get FORMANT_ENABLED FORMANT_SHIFT)"
[ "$(ctl get | wc -l)" -eq 16 ] || fail "get without a key gives $(ctl get | wc -l) lines"
changes "" "VOICE_ENGINE=1" set VOICE_ENGINE=1
ctl status --json | grep -qF '"voice_engine": 1' || fail "status does not tell the voice engine"
ctl status | grep -qF 'the low-latency voice engine' || fail "status: $(ctl status | head -n 1)"
changes "" "VOICE_ENGINE=0" set VOICE_ENGINE=0
changes "Set Voice (Woman)" "VOICE_EFFECT=21" voice woman
ctl status | grep -q '^speaker .*; shifts now ' || fail "status tells no speaker: $(ctl status)"
ctl status --json | grep -qF '"speaker": {"heard_seconds": ' || fail "the JSON tells no speaker"
changes "Set Voice (Custom Pitch|3.50)" "VOICE_EFFECT=14" voice 14
held=$(ctl set MANUAL_PITCH=99999)
grep -qx "MANUAL_PITCH=99999 held to 3000" <<<"$held" || fail "set held nothing: $held"
grep -qx "MANUAL_PITCH=3000" "$ini" || fail "the held value was not saved"

# An open sub-menu follows too, and the keys typed meanwhile work.
keys Down Down Down Enter
wait_for "| Audio settings"
changes "Bass (12dB)" "MICROPHONE_BASS=600" set MICROPHONE_BASS=600
keys Down Down Down +
wait_for "Treble (1dB)"
changes "Treble (4dB)" "MICROPHONE_TREBLE=200" set MICROPHONE_TREBLE=200
keys +
wait_for "Treble (5dB)"
keys BSpace
wait_for "| Main menu"

# 2. Bad commands: refused, the file and the screen as they were.
before_ini=$(cat "$ini")
before_screen=$(screen)
for bad in "frobnicate" "set MANUAL_PITCH=abc" "set NOPE=1" "set MANUAL_PITCH=100 NOPE=1" \
    "set DEVICE_CAPTURE_IDX=3" "voice 99" "voice womanly" "voice" "effect 9" "get NOPE" "status --yaml"; do
    # shellcheck disable=SC2086
    message=$(ctl $bad 2>&1)
    status=$?
    [ "$status" -eq 2 ] || fail "'$bad' ended with $status, not 2: $message"
    [ -n "$message" ] || fail "'$bad' was refused without a reason"
done
sleep 0.3
[ "$(cat "$ini")" = "$before_ini" ] || fail "a refused command changed MVConsole.ini"
[ "$(screen)" = "$before_screen" ] || fail "a refused command changed the screen"
echo "bad commands: refused with exit status 2, nothing changed"

# 3. The status as JSON.
ctl status --json | python3 -c '
import json, sys
s = json.load(sys.stdin)
assert s["running"] is True, s
assert s["backend"] in ("pulseaudio", "pipewire", "sdl"), s  # sdl: built without the servers
assert s["voice"] == {"id": 14, "label": "Custom Pitch"}, s["voice"]
assert s["capture"]["name"] == "Microphone" and s["capture"]["rate"] == 48000, s["capture"]
assert s["playback"]["name"] == "Virtual cable" and s["playback"]["channels"] == 1, s["playback"]
assert s["block_frames"] == 480, s
assert 5.0 < s["latency_ms"] < 400.0, s["latency_ms"]
assert s["effects_delay_ms"] > 15.0, s  # a pitch processor and the formant filter
assert isinstance(s["breaks"], int) and sum(s["break_causes"].values()) <= s["breaks"], s
# The largest share counts a callback the machine stood still in (or the first block, which
# builds the processing state) by its wall time, so it may pass a whole period; the mean may not.
assert 0.0 < s["load_mean"] < 1.0 and s["load_mean"] <= s["load_max"], s
print("status --json: latency %.1f ms, %d breaks, load %.2f %% (at most %.1f %%)" % (
    s["latency_ms"], s["breaks"], 100 * s["load_mean"], 100 * s["load_max"]))
' || fail "status --json: $(ctl status --json)"

# 4. Clients that misbehave while a tone goes through: junk, a line of 4 MiB, 300 short
# connections and 40 silent ones. The console answers within 2 s all along, its screen stays
# whole, and the cable breaks no more than in the same time without them.
ctl set VOICE_EFFECT=0 SOUND_EFFECT=0 FORMANT_ENABLED=0 MICROPHONE_BASS=0 >/dev/null
# A 1 kHz tone for 4 s through the console: the breaks on the cable; the longest the machine
# stood still meanwhile goes to $work/stall.
tone_breaks() {
    sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 4 sine 1000 vol 0.5
    longest_stall &
    local prober=$!
    parec -d virtual_cable.monitor --format=float32le --rate=48000 --channels=1 --raw \
        >"$work/cable.raw" 2>/dev/null &
    local recorder=$!
    sleep 0.3
    paplay -d fake_mic "$work/tone.wav"
    sleep 0.3
    kill "$recorder" "$prober" 2>/dev/null
    wait "$recorder" "$prober" 2>/dev/null
    python3 - "$work/cable.raw" <<'PY'
import array, math, sys
y = array.array("f", open(sys.argv[1], "rb").read())
c = 2 * math.cos(2 * math.pi * 1000 / 48000)
on = [i for i, v in enumerate(y) if abs(v) > 0.05]
breaks, last = 0, -10**9
for n in range(on[0] + 4800, on[-1] - 4800):
    if abs(y[n] - c * y[n - 1] + y[n - 2]) > 0.02:
        if n - last > 1200: breaks += 1
        last = n
print(breaks)
PY
}
# A pair of runs, without and with the clients. The machine breaks the cable now and then
# whatever runs: the clients are taken to break it only where the tone broke more among them
# in each of three pairs.
for attempt in 1 2 3; do
    quiet_breaks=$(tone_breaks)
    quiet_stall=$(cat "$work/stall" 2>/dev/null || echo 0)
    python3 - "$XDG_RUNTIME_DIR/moravel-control.sock" >"$work/crowd.txt" <<'PY' &
import socket, sys, time
path = sys.argv[1]
def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s
def ask(data):
    s = connect()
    try:
        s.sendall(data)
    except OSError:
        pass
    out = b""
    while True:
        try:
            chunk = s.recv(4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    s.close()
    return out
silent = [connect() for _ in range(40)]
answers = [ask(b"\x00\xffjunk\xfe\n"), ask(b"x" * (4 << 20))]
slowest = 0.0
for _ in range(300):
    start = time.time()
    answers.append(ask(b"get ENABLED\n"))
    slowest = max(slowest, time.time() - start)
print(sum(a.startswith(b"0\nENABLED=") for a in answers), slowest, answers[0][:1], answers[1][:1])
PY
    crowd=$!
    busy_breaks=$(tone_breaks)
    busy_stall=$(cat "$work/stall" 2>/dev/null || echo 0)
    wait "$crowd"
    read -r answered slowest junk huge <"$work/crowd.txt"
    [ "$answered" = 300 ] || fail "only $answered of 300 short requests were answered"
    python3 -c "import sys; sys.exit(0 if $slowest < 2.0 else 1)" || fail "a request waited $slowest s"
    if [ "$junk" != "b'2'" ] || [ "$huge" != "b'2'" ]; then
        fail "junk or a 4 MiB line was not refused: $junk $huge"
    fi
    [ "$busy_breaks" -le "$((quiet_breaks + 1))" ] && break
    [ "$attempt" -lt 3 ] ||
        fail "the tone broke more among the clients in each of three pairs ($busy_breaks against $quiet_breaks)"
    echo "the tone broke $busy_breaks times among the clients, $quiet_breaks without (the machine stood still for up to $busy_stall / $quiet_stall ms): once more"
done
screen | grep -qF "| Main menu" || fail "the screen is not whole after the clients"
start=$(now_ms)
ctl get ENABLED >/dev/null || fail "the console does not answer after the clients"
[ $(($(now_ms) - start)) -le 2000 ] || fail "the console answered only after $(($(now_ms) - start)) ms"
echo "misbehaving clients: 300 answered (the slowest in $slowest s), tone breaks $busy_breaks (without them $quiet_breaks)"

# 5. A second console leaves the socket to the first, and says so.
mkdir -p "$work/second"
cp "$ini" "$work/second/MVConsole.ini"
tmux_ new-window -d -t app -n second -c "$work/second" \
    "env PULSE_SERVER='$PULSE_SERVER' PULSE_COOKIE='$PULSE_COOKIE' XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' \
     PIPEWIRE_RUNTIME_DIR='${PIPEWIRE_RUNTIME_DIR:-}' LSAN_OPTIONS='$LSAN_OPTIONS' '$program' 2>/dev/null; sleep 600"
tries=0
until tmux_ capture-pane -p -t app:second | grep -qF "another Moravel console answers mvconsole-ctl"; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "the second console does not say that the first has the socket"
    sleep 0.1
done
changes "Turn on/off (Off)" "ENABLED=0" off
tmux_ send-keys -t app:second q
sleep 0.3
tmux_ send-keys -t app:second y
sleep 0.5
ctl status >/dev/null || fail "the second console took the socket with it"
echo "a second console: says so on its status line, and the first keeps answering"

# 6. The socket goes with the console: at Exit, and on SIGTERM.
keys q
wait_for "Quit? [Y/n]:"
keys y
wait_for "EXIT STATUS 0"
[ ! -e "$XDG_RUNTIME_DIR/moravel-control.sock" ] || fail "the socket outlived the console"
message=$(ctl status 2>&1)
[ $? -eq 1 ] || fail "with no console mvconsole-ctl did not end with 1"
grep -qF "no Moravel console is running" <<<"$message" || fail "with no console: $message"
tmux_ kill-server
sleep 0.5
start_program
wait_for "| Main menu"
[ -S "$XDG_RUNTIME_DIR/moravel-control.sock" ] || fail "the restarted console has no socket"
pane=$(tmux_ list-panes -t app -F '#{pane_pid}')
console=$(pgrep -P "$pane" -x mvconsole) || fail "the console's process was not found"
kill -TERM "$console" || fail "the console could not be sent SIGTERM"
tries=0
while [ -e "$XDG_RUNTIME_DIR/moravel-control.sock" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 50 ] && fail "the socket outlived the console on SIGTERM"
    sleep 0.1
done
echo "the socket is gone after Exit and after SIGTERM"
echo "PASSED ($server)"
