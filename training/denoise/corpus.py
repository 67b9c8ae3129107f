"""Gathers the training sources from Debian's packages into work/corpus, at 22050 Hz mono.

Speech: the recorded dialogue of Fish Fillets NG (Czech and Dutch actors), split by level so
that some lines are never trained on; synthetic speech from espeak-ng and flite reading
the game's own dialogue texts, for breadth. Noise: keyboard recordings (bucklespring), the
game's music and sound effects. Every other noise is synthesised by mixtures.py.
"""
import glob
import json
import os
import random
import re
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf
from scipy.signal import resample_poly

RATE = 22050
FILLETS = "/usr/share/games/fillets-ng"
KEYS = "/usr/share/buckle/wav"
# Levels (language, the files' prefix) kept out of training, for our own decisions. Their lines
# are new to the training, but the two fish who speak most of them speak in the other levels too.
HELD_OUT_LEVELS = {("cs", "dr"), ("cs", "sp"), ("nl", "ob"), ("nl", "sp")}
HELD_OUT_MUSIC = {"rybky13.ogg", "rybky14.ogg", "rybky15.ogg"}


def load(path):
    audio, rate = sf.read(path, dtype="float32", always_2d=True)
    audio = audio.mean(axis=1)
    if rate != RATE:
        g = np.gcd(rate, RATE)
        audio = resample_poly(audio, RATE // g, rate // g).astype(np.float32)
    return audio


def trim(audio, threshold=1e-3):
    loud = np.flatnonzero(np.abs(audio) > threshold)
    return audio[loud[0]:loud[-1] + 1] if len(loud) else audio[:0]


class Collection:
    def __init__(self):
        self.parts, self.index, self.offset = [], [], 0

    def add(self, key, audio, voice=None):
        """A clip under its key (a level of the game, a synthetic voice); `voice` is who speaks
        it, where a key holds more than one person."""
        if len(audio) < RATE // 10:
            return
        self.parts.append(audio.astype(np.float32))
        self.index.append([key, self.offset, len(audio), voice or key])
        self.offset += len(audio)

    def save(self, path):
        data = np.concatenate(self.parts) if self.parts else np.zeros(0, np.float32)
        np.save(path + ".npy", data)
        with open(path + ".json", "w") as out:
            json.dump(self.index, out)
        return self.offset / RATE


def fillets_voice(name):
    """Who speaks a line of the game: its files are named level-role-line, and the two fish
    ("m", "v") speak in nearly every level, so a level is not a speaker. Other roles are taken
    as their level's own character."""
    parts = os.path.splitext(name)[0].split("-")
    if parts[0] in ("m", "v"):
        return parts[0]
    if len(parts) >= 2 and parts[1] in ("m", "v"):
        return parts[1]
    return "/".join(parts[:2]) if len(parts) >= 3 else parts[0]


def fillets_speech(train, held):
    files = sorted(glob.glob(f"{FILLETS}/sound/**/*.ogg", recursive=True))
    for path in files:
        lang = os.path.basename(os.path.dirname(path))
        if lang not in ("cs", "nl", "en"):
            continue
        level = os.path.basename(path).split("-")[0]
        audio = trim(load(path))
        target = held if (lang, level) in HELD_OUT_LEVELS else train
        target.add(f"{lang}:{level}", audio, f"{lang}:{fillets_voice(os.path.basename(path))}")


def dialogue_texts():
    texts = {}
    for path in glob.glob(f"{FILLETS}/script/*/dialogs_*.lua"):
        lang = re.search(r"dialogs_(\w+)\.lua", path).group(1)
        for line in open(path, encoding="utf-8", errors="ignore"):
            match = re.search(r'dialogId\("[^"]*",\s*"[^"]*",\s*"(.+)"\)', line)
            if match and len(match.group(1)) > 12:
                texts.setdefault(lang, []).append(match.group(1))
    return texts


def synthetic_speech(train, rng, count):
    texts = dialogue_texts()
    espeak_langs = [l for l in ("en", "de", "fr", "es", "it", "cs", "nl", "pl", "ru", "sv", "pt") if l in texts]
    variants = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5"]
    flite_voices = ["kal", "awb", "rms", "slt", "kal16"]
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "s.wav")
        for i in range(count):
            if i % 4 == 3:
                voice = rng.choice(flite_voices)
                text = " ".join(rng.choice(texts["en"]) for _ in range(3))
                command = ["flite", "-voice", voice, "-t", text, "-o", wav]
                key = f"flite:{voice}"
            else:
                lang = rng.choice(espeak_langs)
                variant = rng.choice(variants)
                text = " ".join(rng.choice(texts[lang]) for _ in range(3))
                command = ["espeak-ng", "-v", lang + variant, "-s", str(rng.randint(130, 200)),
                           "-p", str(rng.randint(25, 75)), "-w", wav, text]
                key = f"espeak:{lang}{variant}"
            if subprocess.run(command, capture_output=True).returncode == 0:
                train.add(key, trim(load(wav)))


def noises(train, held):
    for i, path in enumerate(sorted(glob.glob(f"{KEYS}/*.wav"))):
        (held if i % 5 == 4 else train).add("keys", load(path))
    return


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "work/corpus"
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1)
    train, held = Collection(), Collection()
    fillets_speech(train, held)
    synthetic_speech(train, rng, 600)
    print(f"speech: {train.save(out + '/speech_train') / 3600:.2f} h to train on, "
          f"{held.save(out + '/speech_held') / 3600:.2f} h held out")

    keys_train, keys_held = Collection(), Collection()
    noises(keys_train, keys_held)
    keys_train.save(out + "/keys_train")
    keys_held.save(out + "/keys_held")

    music_train, music_held = Collection(), Collection()
    for path in sorted(glob.glob(f"{FILLETS}/music/*.ogg")):
        name = os.path.basename(path)
        (music_held if name in HELD_OUT_MUSIC else music_train).add(f"music:{name}", load(path))
    print(f"music: {music_train.save(out + '/music_train') / 60:.1f} min to train on, "
          f"{music_held.save(out + '/music_held') / 60:.1f} min held out")

    effects = Collection()
    for path in sorted(glob.glob(f"{FILLETS}/sound/**/*.ogg", recursive=True)):
        if os.path.basename(os.path.dirname(path)) not in ("cs", "nl", "en"):
            effects.add("effects", trim(load(path)))
    print(f"effects: {effects.save(out + '/effects_train'):.0f} s")


if __name__ == "__main__":
    main()
