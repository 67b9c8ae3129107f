"""Noisy speech and its clean target, made at random from the corpus and synthesised noise.

Every example: one speaker's utterances with pauses between them, at a random level, through
a random microphone colour and sometimes a room; a noise of one kind (or two) at a random
SNR; a random sample rate, since the suppressor runs at the microphone's own.
"""
import json

import numpy as np
from scipy.signal import fftconvolve, lfilter, resample_poly

CORPUS_RATE = 22050
NOISE_KINDS = ["typing", "stationary", "hum", "fan", "babble", "music", "clicks", "effects"]
NOISE_WEIGHTS = [0.22, 0.12, 0.10, 0.12, 0.16, 0.16, 0.06, 0.06]
PEOPLE_WEIGHTS = [0.20, 0.10, 0.08, 0.10, 0.30, 0.14, 0.04, 0.04]
RATES = [48000, 44100, 16000, 32000, 24000, 8000, 96000]
RATE_WEIGHTS = [0.5, 0.1, 0.15, 0.05, 0.05, 0.05, 0.1]


class Source:
    """Clips of a collection written by corpus.py, grouped by their key."""

    def __init__(self, path, by_voice=False):
        """Grouped by the corpus's keys, or with `by_voice` by who speaks (a game's level holds
        several people, and the same people speak in many levels)."""
        self.data = np.load(path + ".npy", mmap_mode="r")
        self.index = json.load(open(path + ".json"))
        if by_voice and self.index and len(self.index[0]) < 4:
            raise SystemExit(f"{path}.json does not say who speaks: make it again with corpus.py")
        self.by_key = {}
        for key, start, length, *voice in self.index:
            self.by_key.setdefault(voice[0] if by_voice else key, []).append((start, length))
        self.keys = sorted(self.by_key)

    def speaker(self, rng):
        """A key drawn in proportion to how much it holds: a person who speaks a lot is met more."""
        seconds = np.array([sum(length for _, length in self.by_key[k]) for k in self.keys], np.float64)
        return self.keys[rng.choice(len(self.keys), p=seconds / seconds.sum())]

    def without(self, key):
        """The same clips less one key's: a room of other voices holds no one who is speaking."""
        other = object.__new__(Source)
        other.data, other.index, other.by_key = self.data, self.index, self.by_key
        other.keys = [k for k in self.keys if k != key]
        return other

    def clip(self, rng, key=None):
        key = key if key is not None else self.keys[rng.integers(len(self.keys))]
        start, length = self.by_key[key][rng.integers(len(self.by_key[key]))]
        return np.array(self.data[start:start + length], dtype=np.float32)


def db(x):
    return 10.0 * np.log10(np.mean(x.astype(np.float64) ** 2) + 1e-20)


def resample(x, rate):
    if rate == CORPUS_RATE:
        return x
    g = np.gcd(rate, CORPUS_RATE)
    return resample_poly(x, rate // g, CORPUS_RATE // g).astype(np.float32)


def biquad(kind, f, gain_db, q, rate):
    """RBJ cookbook coefficients: a peak or a shelf."""
    a = 10 ** (gain_db / 40)
    w = 2 * np.pi * min(f, 0.45 * rate) / rate
    alpha = np.sin(w) / (2 * q)
    cw = np.cos(w)
    if kind == "peak":
        b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
    elif kind == "low":
        s = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) - (a - 1) * cw + s), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - s)]
        den = [(a + 1) + (a - 1) * cw + s, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - s]
    else:
        s = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) + (a - 1) * cw + s), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - s)]
        den = [(a + 1) - (a - 1) * cw + s, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - s]
    return np.array(b) / den[0], np.array(den) / den[0]


def colour(x, rng, rate, strength=1.0):
    """A microphone's or a room's colour: a few random shelves and peaks."""
    for _ in range(rng.integers(1, 4)):
        kind = ["peak", "low", "high"][rng.integers(3)]
        f = float(np.exp(rng.uniform(np.log(80), np.log(8000))))
        b, a = biquad(kind, f, strength * rng.uniform(-9, 9), rng.uniform(0.5, 2.0), rate)
        x = lfilter(b, a, x).astype(np.float32)
    return x


def room(rng, rate, rt60=None):
    """An impulse response: a direct path, then noise decaying to -60 dB in rt60 seconds."""
    rt60 = rt60 if rt60 is not None else rng.uniform(0.15, 0.8)
    n = int(rate * min(rt60, 1.0))
    t = np.arange(n) / rate
    tail = rng.standard_normal(n) * np.exp(-6.9 * t / rt60) * rng.uniform(0.05, 0.3)
    tail[: int(0.002 * rate)] = 0
    tail[0] = 1.0
    return tail.astype(np.float32)


def reverb(x, rng, rate, early_only_target=True):
    """The reverberant signal, and the direct sound with the first 50 ms as the target."""
    h = room(rng, rate)
    wet = fftconvolve(x, h)[: len(x)].astype(np.float32)
    early = h.copy()
    early[int(0.05 * rate):] = 0
    dry = fftconvolve(x, early)[: len(x)].astype(np.float32) if early_only_target else wet
    return wet, dry


def pick_speaker(speech, rng):
    return speech.keys[rng.integers(len(speech.keys))]


def speech_track(speech, rng, rate, length, key=None):
    """One speaker's utterances with pauses between them; sometimes long silences."""
    key = key if key is not None else pick_speaker(speech, rng)
    out = np.zeros(length, np.float32)
    position = int(rng.uniform(0, 1.0) * rate)
    sparse = rng.random() < 0.25
    while position < length:
        clip = resample(speech.clip(rng, key), rate)
        clip *= 10 ** (rng.uniform(-4, 4) / 20)
        end = min(length, position + len(clip))
        out[position:end] = clip[: end - position]
        gap = rng.uniform(0.5, 3.0) if sparse else rng.uniform(0.05, 1.2)
        position = end + int(gap * rate)
    return out


def pink_like(rng, n, slope):
    """Noise whose power falls by `slope` dB per octave."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=np.float64)
    f[0] = 1.0
    spectrum *= f ** (-slope / 6.02 / 2)
    return np.fft.irfft(spectrum, n).astype(np.float32)


def noise_track(kind, rng, rate, length, noises):
    t = np.arange(length) / rate
    if kind == "typing":
        out = np.zeros(length, np.float32)
        position = int(rng.uniform(0, 0.3) * rate)
        speed = rng.uniform(3, 12)
        burst_end = position + int(rng.uniform(1, 6) * rate)
        while position < length:
            for part in range(2):  # the press, then the release
                clip = resample(noises["keys"].clip(rng), rate) * 10 ** (rng.uniform(-6, 3) / 20)
                at = position + int(part * rng.uniform(0.04, 0.12) * rate)
                end = min(length, at + len(clip))
                if at < length:
                    out[at:end] += clip[: end - at]
            position += int(rng.exponential(1.0 / speed) * rate) + int(0.03 * rate)
            if position > burst_end:  # a pause in the typing
                position += int(rng.uniform(0, 2.5) * rate)
                burst_end = position + int(rng.uniform(1, 6) * rate)
        if rng.random() < 0.5:
            out, _ = reverb(out, rng, rate, False)
        return colour(out, rng, rate, 0.7)
    if kind == "stationary":
        out = pink_like(rng, length, rng.uniform(-1, 6))
        return colour(out, rng, rate) * (1 + 0.2 * np.sin(2 * np.pi * rng.uniform(0.05, 0.5) * t)).astype(np.float32)
    if kind == "hum":
        f0 = rng.choice([50.0, 60.0]) * rng.uniform(0.995, 1.005)
        out = np.zeros(length)
        decay = rng.uniform(0.5, 4.0)
        for h in range(1, int(min(3000, rate / 2 - 100) / f0)):
            amplitude = rng.uniform(0.2, 1.0) * h ** -decay * (1.0 if h % 2 or rng.random() < 0.5 else 0.3)
            out += amplitude * np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 2 * np.pi))
        out = out.astype(np.float32)
        if rng.random() < 0.5:
            out += pink_like(rng, length, 3) * 0.05 * np.std(out)
        return out
    if kind == "fan":
        out = colour(pink_like(rng, length, rng.uniform(1, 5)), rng, rate)
        blade = rng.uniform(20, 250)
        for h in range(1, 6):
            out += (np.std(out) * rng.uniform(0, 0.6) / h) * np.sin(2 * np.pi * blade * h * t).astype(np.float32)
        wobble = 1 + rng.uniform(0, 0.15) * np.sin(2 * np.pi * rng.uniform(0.1, 2) * t)
        return (out * wobble).astype(np.float32)
    if kind == "babble":
        out = np.zeros(length, np.float32)
        for _ in range(rng.integers(3, 9)):
            voice = speech_track(noises["speech"], rng, rate, length)
            out += reverb(voice, rng, rate, False)[0] * 10 ** (rng.uniform(-6, 0) / 20)
        return colour(out, rng, rate)
    if kind == "music":
        clip = resample(noises["music"].clip(rng), rate)
        start = rng.integers(max(1, len(clip) - length))
        out = np.resize(clip[start:], length).astype(np.float32)
        return colour(out, rng, rate)
    if kind == "clicks":
        out = np.zeros(length, np.float32)
        for at in np.cumsum(rng.exponential(rng.uniform(0.1, 1.0), size=200) * rate).astype(int):
            if at >= length:
                break
            n = int(rate * rng.uniform(0.002, 0.02))
            ring = rng.standard_normal(n) * np.exp(-np.arange(n) / (n / 4))
            out[at:at + n] += ring[: length - at].astype(np.float32) * rng.uniform(0.2, 1.0)
        return colour(out, rng, rate)
    clip = resample(noises["effects"].clip(rng), rate)
    out = np.zeros(length, np.float32)
    for at in rng.integers(0, length, size=rng.integers(2, 8)):
        end = min(length, at + len(clip))
        out[at:end] += clip[: end - at]
    return out


def air(clean, rng, rate):
    """Speech from the corpus stops at 11 kHz; a real microphone's goes on. Noise shaped by the
    speech's own 4-11 kHz envelope stands for what lies above, so that high bands that follow
    the voice are not taken for noise."""
    if rate < 32000:
        return clean
    spectrum = np.fft.rfft(clean)
    f = np.fft.rfftfreq(len(clean), 1 / rate)
    band = np.fft.irfft(spectrum * ((f > 4000) & (f < 10500)), len(clean))
    window = int(0.005 * rate)
    envelope = np.sqrt(np.convolve(band ** 2, np.ones(window) / window, mode="same"))
    noise = np.fft.irfft(np.fft.rfft(rng.standard_normal(len(clean))) * ((f > 10500) & (f < 20000)), len(clean))
    shaped = noise * envelope / (np.std(noise) + 1e-9)
    return (clean + shaped * 10 ** (rng.uniform(-12, -3) / 20)).astype(np.float32)


def example(rng, speech, noises, seconds=8.0, rate=None, kind=None, snr=None, kind_only=False,
            people=False):
    """(noisy, clean target, rate, kind) for one random example; with kind_only, the kind of
    its noise alone, drawn as the whole example would draw it, without making the noise.

    With `people` (sources grouped by voice), the speaker is one person drawn by how much they
    speak, a room of other voices holds only other people, and rooms are met more often."""
    rate = rate if rate is not None else int(rng.choice(RATES, p=RATE_WEIGHTS))
    length = int(seconds * rate)
    speaker = speech.speaker(rng) if people else None
    if people:
        noises = dict(noises, speech=noises["speech"].without(speaker))
    clean = speech_track(speech, rng, rate, length, speaker)
    if rate >= 32000 and rng.random() < 0.6:
        clean = air(clean, rng, rate)
    clean = colour(clean, rng, rate, rng.uniform(0, 1))
    if rng.random() < 0.3:
        wet, clean = reverb(clean, rng, rate)
    else:
        wet = clean
    level = rng.uniform(-38, -14)
    active = np.abs(clean) > 1e-4
    gain = 10 ** ((level - db(clean[active] if active.any() else clean)) / 20)
    clean, wet = clean * gain, wet * gain

    if kind is None:
        weights = PEOPLE_WEIGHTS if people else NOISE_WEIGHTS
        kind = "none" if rng.random() < 0.05 else str(rng.choice(NOISE_KINDS, p=weights))
    if kind_only:
        return kind
    if kind == "none":
        noise = np.zeros(length, np.float32)
    else:
        noise = noise_track(kind, rng, rate, length, noises)
        if rng.random() < 0.15:
            other = str(rng.choice(NOISE_KINDS, p=NOISE_WEIGHTS))
            extra = noise_track(other, rng, rate, length, noises)
            noise = noise + extra * 10 ** ((db(noise) - db(extra) + rng.uniform(-10, 0)) / 20)
        snr = snr if snr is not None else float(np.clip(rng.normal(6, 8), -6, 30))
        speech_db = db(wet[np.abs(wet) > 1e-4 * gain]) if (np.abs(wet) > 1e-4 * gain).any() else level
        noise = noise * 10 ** ((speech_db - snr - db(noise)) / 20)
        if rng.random() < 0.2:  # noise with no speech at all: pauses must go quiet
            wet, clean = wet * 0, clean * 0
    noisy = wet + noise
    peak = np.max(np.abs(noisy))
    if peak > 0.98:
        noisy, clean = noisy * 0.98 / peak, clean * 0.98 / peak
    # The 16-bit floor a real microphone has.
    noisy = noisy + rng.standard_normal(length).astype(np.float32) * 10 ** (rng.uniform(-100, -85) / 20)
    return noisy.astype(np.float32), clean.astype(np.float32), rate, kind


def load_sources(corpus, split, by_voice=False):
    speech = Source(f"{corpus}/speech_{split}", by_voice)
    noises = {
        "keys": Source(f"{corpus}/keys_{split}"),
        "music": Source(f"{corpus}/music_{split}"),
        "effects": Source(f"{corpus}/effects_train"),
        "speech": speech,
    }
    return speech, noises
