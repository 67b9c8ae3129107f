"""Makes the training and validation examples and their features with the program's own
analysis (denoise-tool features), one .npy of rows per example: the 94 noisy features (46 log
band energies, 46 band correlations at the period found, its strength and pitch) | 46 ideal
gains | 46 mask | clean log power | noisy log power. The kind of each training example's noise
goes to kinds.json beside them, for the training to weigh some kinds differently.
"""
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy as np

import mixtures

BANDS = 46
INPUTS = 2 * BANDS + 2
COLUMNS = INPUTS + 2 * BANDS + 2


def features(tool, noisy, clean, rate):
    with tempfile.TemporaryDirectory() as tmp:
        paths = [os.path.join(tmp, name) for name in ("noisy.f32", "clean.f32", "rows.f32")]
        noisy.astype(np.float32).tofile(paths[0])
        clean.astype(np.float32).tofile(paths[1])
        subprocess.run([tool, "features", str(rate), *paths], check=True)
        return np.fromfile(paths[2], dtype=np.float32).reshape(-1, COLUMNS)


def make(job):
    tool, corpus, split, out, seed, index, rate, people = job
    path = f"{out}/{index:05d}.npy"
    if os.path.exists(path):
        return
    rng = np.random.default_rng([seed, index])
    speech, noises = mixtures.load_sources(corpus, split, people)
    noisy, clean, rate, _ = mixtures.example(rng, speech, noises, rate=rate, people=people)
    np.save(path + ".tmp.npy", features(tool, noisy, clean, rate).astype(np.float16))
    os.replace(path + ".tmp.npy", path)


def kind_of(job):
    corpus, split, seed, index, rate, people = job
    rng = np.random.default_rng([seed, index])
    speech, noises = mixtures.load_sources(corpus, split, people)
    return mixtures.example(rng, speech, noises, rate=rate, kind_only=True, people=people)


def write_kinds(corpus, split, out, count, seed, rate=None, workers=2, people=False):
    """The noise kind of each example, drawn again from its seed (a few minutes for 6400)."""
    path = f"{out}/kinds.json"
    if os.path.exists(path) and len(json.load(open(path))) >= count:
        return
    with multiprocessing.Pool(workers) as pool:
        kinds = pool.map(kind_of, [(corpus, split, seed, i, rate, people) for i in range(count)], chunksize=16)
    with open(path + ".tmp", "w") as file:
        json.dump(kinds, file)
    os.replace(path + ".tmp", path)


def build(tool, corpus, split, out, count, seed, rate=None, workers=2, first=0, people=False):
    os.makedirs(out, exist_ok=True)
    jobs = [(tool, corpus, split, out, seed, i, rate, people) for i in range(first, count)]
    with multiprocessing.Pool(workers) as pool:
        for done, _ in enumerate(pool.imap_unordered(make, jobs, chunksize=4)):
            if done % 200 == 0:
                print(f"  {split}: {done}/{len(jobs)} examples", flush=True)


if __name__ == "__main__":
    tool, corpus, work = sys.argv[1:4]
    # FIRST skips the examples a run before this one was made of (a run that goes on from its
    # model learns from new ones).
    # PEOPLE=1 makes every example of one person, and rooms of other people (mixtures.example).
    examples = int(os.environ.get("EXAMPLES", "1600"))
    people = os.environ.get("PEOPLE", "0") == "1"
    build(tool, corpus, "train", f"{work}/train", examples, seed=11,
          first=int(os.environ.get("FIRST", "0")), people=people)
    write_kinds(corpus, "train", f"{work}/train", examples, seed=11, people=people)
    build(tool, corpus, "held", f"{work}/valid", 120, seed=12, rate=48000, people=people)
