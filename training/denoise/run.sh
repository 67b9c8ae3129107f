#!/usr/bin/env bash
# Trains the noise suppressor from Debian's packages alone and writes the program's built-in
# model, src/audio/denoise/DenoiseModel.bin, with the frames its test checks it against.
#   bash training/denoise/run.sh            2000 steps on 1600 examples: about 2 hours
#   EXAMPLES=3200 STEPS=4000 bash training/denoise/run.sh
#   EXAMPLES=4800 STEPS=5000 bash training/denoise/run.sh
#   EXAMPLES=6400 STEPS=6000 bash training/denoise/run.sh
#                                           then 1600 examples and 2000 steps more, 1600 and
#                                           1000 more, and 1600 and 1000 more, each resumed
#                                           (about 90, 45 and 45 minutes), the step with the
#                                           best held-out loss
#   INIT=src/audio/denoise/DenoiseModel.bin STAGE=babble BABBLE_KEEP=15 THREADS=2 \
#   EXAMPLES=6400 STEPS=1000 bash training/denoise/run.sh
#                                           then 1000 steps from that model on the same
#                                           examples, taking speech away from other people's
#                                           voices weighed three times as much (40 minutes),
#                                           its last step
#   INIT=src/audio/denoise/DenoiseModel.bin STAGE=typing BABBLE_KEEP=15 TYPING_LEFT=3 \
#   THREADS=2 EXAMPLES=6400 STEPS=400 bash training/denoise/run.sh
#                                           then 400 steps from that, with noise left in the
#                                           typing examples weighed more too (17 minutes):
#                                           the committed model, its last step
#   PEOPLE=1 WORK=work-people INIT=src/audio/denoise/DenoiseModel.bin STAGE=people \
#   BABBLE_KEEP=15 TYPING_LEFT=3 THREADS=2 EXAMPLES=6400 STEPS=1000 bash training/denoise/run.sh
#                                           then 1000 steps from that on 6400 new examples,
#                                           each of one person, rooms of other people only and
#                                           met more often (PEOPLE, see mixtures.example)
#   STEPS=200 bash training/denoise/run.sh  a short one, to try the pipeline
# Every stage keeps what it made in training/denoise/work (WORK, a folder there) and is skipped
# when that is there, so a run that stopped goes on where it was (training resumes from its last
# checkpoint; a run from a model, INIT, keeps its own in WORK/STAGE). Seeds are fixed: the same
# packages and THREADS (1 unless told) give the same model.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${WORK:-$here/work}
steps=${STEPS:-2000}
python=/usr/bin/python3

packages=(python3-torch python3-numpy python3-scipy python3-soundfile
          fillets-ng-data fillets-ng-data-cs fillets-ng-data-nl bucklespring-data espeak-ng flite
          build-essential cmake pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  run=()
  [ "$(id -u)" -eq 0 ] || run=(sudo)
  echo "Installing: ${missing[*]}"
  "${run[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$root/scripts/setup.sh"

# The features come from the program's own analysis, so the tool is built from this tree.
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" --target denoise-tool -j2 >/dev/null
tool=$root/build/denoise-tool

cd "$here"
mkdir -p "$work"
[ -e "$work/corpus/speech_train.json" ] || $python corpus.py "$work/corpus"
$python features.py "$tool" "$work/corpus" "$work"
init=()
out=$work
if [ -n "${INIT:-}" ]; then
  out=$work/${STAGE:-from-model}
  init=(--init "$(cd "$root" && realpath "$INIT")" --out "$out")
fi
$python train.py "$work" --steps "$steps" --threads "${THREADS:-1}" \
  --babble-keep "${BABBLE_KEEP:-5}" --typing-left "${TYPING_LEFT:-0}" "${init[@]}"
$python export.py "$work" "$root/src/audio/denoise/DenoiseModel.bin" \
  "$root/tests/audio/data/denoise_forward_reference.f32" "$out"
$python evaluate.py "$work/corpus" "tool:$tool:$root/src/audio/denoise/DenoiseModel.bin" --rates
