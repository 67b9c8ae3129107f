"""Judges a suppressor on held-out mixtures: lines of the game, keyboard recordings and music
that the training never saw, and noise synthesised from other seeds. Each mixture's speaker is
one person, drawn by how much they speak; most held-out lines are the two fish's, whose actors
the training heard in other levels, so speakers wholly new are judged elsewhere.

    python3 evaluate.py CORPUS SUPPRESSOR [SUPPRESSOR ...] [--rates] [--count N]

A SUPPRESSOR is `tool:DENOISE_TOOL:MODEL` (the program's suppressor with a model file),
`render:MVCONSOLE_RENDER` (the whole program's renderer with noise removal on, as a user hears
it) or `command:CMD` (any program that reads raw 16-bit 48 kHz mono on its standard input and
writes the same on its standard output, for a suppressor built beside the project).

For each noise, at 5 dB SNR (typing at 0 dB too): the SI-SDR gain (output against the clean
speech, its delay found and taken out), the noise left in the pauses (dB below the input's
noise there) and the level of the speech (dB, output against clean, on clean speech alone).
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

import mixtures

CASES = [("typing", 5), ("typing", 0), ("fan", 5), ("hum", 5), ("babble", 5), ("music", 5)]
NAMES = {"typing": "typing", "fan": "fan", "hum": "hum", "babble": "other voices", "music": "music"}


def si_sdr(reference, estimate):
    reference = reference - reference.mean()
    estimate = estimate - estimate.mean()
    scale = np.dot(estimate, reference) / (np.dot(reference, reference) + 1e-12)
    target = scale * reference
    return 10 * np.log10(np.sum(target ** 2) / (np.sum((estimate - target) ** 2) + 1e-12) + 1e-12)


def delay_of(reference, output, rate):
    """The lag (0..50 ms) at which the output best matches the reference."""
    most = int(0.05 * rate)
    n = len(reference) - most
    size = 1 << int(np.ceil(np.log2(len(output) + n)))
    correlation = np.fft.irfft(np.fft.rfft(output, size) * np.conj(np.fft.rfft(reference[:n], size)), size)
    return int(np.argmax(correlation[:most]))


def aligned(output, lag, length):
    out = np.zeros(length, np.float32)
    piece = output[lag:lag + length]
    out[:len(piece)] = piece
    return out


def run(suppressor, signal, rate, stereo=False):
    if stereo:  # the second channel carries the same voice and noise, quieter and a little late
        other = np.concatenate([np.zeros(7, np.float32), 0.7 * signal[:-7]])
        out = run_raw(suppressor, np.stack([signal, other], axis=1), rate)[:, 0]
    else:
        out = run_raw(suppressor, signal, rate)
    return np.concatenate([out, np.zeros(max(0, len(signal) - len(out)), np.float32)])[:len(signal)]


def run_raw(suppressor, signal, rate):
    kind, _, rest = suppressor.partition(":")
    with tempfile.TemporaryDirectory() as tmp:
        if kind == "tool":
            tool, model = rest.split(":", 1)
            signal.astype(np.float32).tofile(f"{tmp}/in.f32")
            subprocess.run([tool, "apply", model, str(rate), f"{tmp}/in.f32", f"{tmp}/out.f32"], check=True)
            return np.fromfile(f"{tmp}/out.f32", dtype=np.float32)
        if kind == "render":
            sf.write(f"{tmp}/in.wav", signal, rate, subtype="FLOAT")
            subprocess.run([rest, "--set", "VOICE_EFFECT=0", "--set", "ENABLE_NOISE_REMOVAL=1", f"{tmp}/in.wav", f"{tmp}/out.wav"],
                           check=True, capture_output=True)
            return sf.read(f"{tmp}/out.wav", dtype="float32")[0]
        pcm = (np.clip(signal, -1, 1) * 32767).astype("<i2").tobytes()
        out = subprocess.run(rest, shell=True, input=pcm, capture_output=True, check=True).stdout
        return np.frombuffer(out, dtype="<i2").astype(np.float32) / 32768


def held_out_mixture(rng, speech, noises, kind, snr, rate, seconds=10.0):
    length = int(seconds * rate)
    speaker = speech.speaker(rng)
    clean = mixtures.speech_track(speech, rng, rate, length, speaker)
    clean *= 10 ** ((-24 - mixtures.db(clean)) / 20)
    # The other voices are other people: the speaker's own is not among them.
    others = dict(noises, speech=noises["speech"].without(speaker))
    noise = mixtures.noise_track(kind, rng, rate, length, others)
    noise *= 10 ** ((mixtures.db(clean) - snr - mixtures.db(noise)) / 20)
    return clean.astype(np.float32), noise.astype(np.float32)


def measure(suppressor, clean, noise, rate, stereo):
    noisy = clean + noise
    out = run(suppressor, noisy, rate, stereo)
    alone = run(suppressor, clean, rate, stereo)
    lag = delay_of(clean, alone, rate)
    out, alone = aligned(out, lag, len(clean)), aligned(alone, lag, len(clean))
    skip = int(0.5 * rate)  # the recurrent state's first half second
    c, n, o, a = clean[skip:], noise[skip:], out[skip:], alone[skip:]
    gain = si_sdr(c, o) - si_sdr(c, c + n)
    # Pauses: 20 ms windows where the clean speech is silent.
    window = int(0.02 * rate)
    frames = len(c) // window
    energy = lambda x: (x[:frames * window].reshape(frames, window) ** 2).mean(axis=1)
    pauses = energy(c) < 1e-9
    speaking = energy(c) > 10 ** (-45 / 10)
    left = 10 * np.log10((energy(o)[pauses].sum() + 1e-15) / (energy(n)[pauses].sum() + 1e-15)) if pauses.any() else float("nan")
    level = 10 * np.log10(energy(a)[speaking].sum() / energy(c)[speaking].sum())
    return gain, left, level, si_sdr(c, a), lag


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("suppressors", nargs="+")
    parser.add_argument("--count", type=int, default=4)
    parser.add_argument("--rates", action="store_true", help="typing at 16, 44.1 and 96 kHz as well")
    args = parser.parse_args()
    speech, noises = mixtures.load_sources(args.corpus, "held", by_voice=True)
    cases = [(kind, snr, 48000, False) for kind, snr in CASES]
    if args.rates:
        cases += [("typing", 5, rate, False) for rate in (16000, 44100, 96000)] + [("typing", 5, 48000, True)]
    for suppressor in args.suppressors:
        print(f"== {suppressor}")
        print(f"{'noise':<24}{'SI-SDR gain':>12}{'left in pauses':>16}{'speech level':>14}{'clean SI-SDR':>14}{'delay':>8}")
        for kind, snr, rate, stereo in cases:
            if suppressor.startswith("command:") and (rate != 48000 or stereo):
                continue  # such a command takes 48 kHz mono only
            if suppressor.startswith("tool:") and stereo:
                continue  # the tool runs one channel; stereo is measured through the renderer
            results = []
            for i in range(args.count):
                rng = np.random.default_rng([99, i, snr, rate, CASES.index((kind, snr)) if (kind, snr) in CASES else 0])
                clean, noise = held_out_mixture(rng, speech, noises, kind, snr, rate)
                results.append(measure(suppressor, clean, noise, rate, stereo))
            r = np.array(results)
            label = f"{NAMES[kind]} at {snr} dB" + ("" if rate == 48000 else f", {rate / 1000:g} kHz")
            label += ", stereo" if stereo else ""
            print(f"{label:<24}{np.mean(r[:, 0]):>+11.1f} {np.nanmean(r[:, 1]):>+15.1f} {np.mean(r[:, 2]):>+13.2f} "
                  f"{np.mean(r[:, 3]):>13.1f} {np.mean(r[:, 4]) / rate * 1000:>6.1f} ms", flush=True)


if __name__ == "__main__":
    main()
