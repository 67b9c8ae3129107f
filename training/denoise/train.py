"""Trains the suppressor on the examples features.py made, resuming from work/checkpoint.pt.

    python3 train.py WORK [--minutes M] [--steps N] [--units U] [--threads T] [--babble-keep K]
                          [--typing-left L] [--init MODEL.bin [--rate R] [--out DIR]]

With --init a new run starts from an exported model rather than from nothing (its learning rate
R at most, 5e-4 unless told), keeps speech as the end of a full run does from the start, and
writes its last step rather than its best held-out one; its state goes to DIR (WORK unless
told), so that it does not resume the run that made WORK's model. --babble-keep weighs taking
speech away from examples whose noise is other people's voices K times (5, as every other
noise, unless told), from WORK/train/kinds.json; --typing-left weighs noise left in examples
whose noise is typing L times more (0 unless told).

Every 100 steps the state is saved; every 200 the loss on the held-out examples is measured
and the best model so far kept in DIR/best.pt.
"""
import argparse
import glob
import json
import os
import time

import numpy as np
import torch

import model as suppressor

BANDS = suppressor.BANDS
INPUTS = suppressor.INPUTS
WIDTH = INPUTS + 2 * BANDS  # features, ideal gains, mask; then voice activity, keep and left weights
KEEP = 5.0  # how many times more taking speech away weighs than leaving noise
SEQUENCE = 400
BATCH = 32


def load(folder, keep_of_kind=None, left_of_kind=None):
    """Every example's rows, with its voice activity, its weight on keeping speech and its
    weight on noise left."""
    kinds = json.load(open(f"{folder}/kinds.json")) if keep_of_kind or left_of_kind else None
    examples = []
    for index, path in enumerate(sorted(glob.glob(f"{folder}/*.npy"))):
        rows = np.load(path).astype(np.float32)
        clean = rows[:, -2]
        # Voice where the clean signal is within 40 dB of its loudest frame.
        vad = (clean > max(clean.max() - 4.0, -9.0)).astype(np.float32)[:, None]
        keep = (keep_of_kind or {}).get(kinds[index], KEEP) / KEEP if kinds else 1.0
        left = (left_of_kind or {}).get(kinds[index], 0.0) if kinds else 0.0
        examples.append(np.concatenate([rows[:, :WIDTH], vad, np.full_like(vad, keep),
                                        np.full_like(vad, left)], axis=1))
    return examples


def batch(examples, rng, size=BATCH, length=SEQUENCE):
    out = np.zeros((size, length, WIDTH + 3), np.float32)
    for i in range(size):
        rows = examples[rng.integers(len(examples))]
        start = rng.integers(max(1, len(rows) - length + 1))
        crop = rows[start:start + length]
        out[i, :len(crop)] = crop
        out[i, len(crop):, INPUTS + BANDS:WIDTH] = 0  # padding has no mask
    return torch.from_numpy(out)


def learning_rate(step, steps, peak=2e-3):
    """Halved every 3000 steps, then brought down in a straight line over the last 600."""
    return max(5e-5, peak * 0.5 ** (step / 3000) * min(1.0, (steps - step) / 600))


def loss_of(net, data, keep_speech, voice_weight=0.05):
    features, target, mask = data[..., :INPUTS], data[..., INPUTS:INPUTS + BANDS], data[..., INPUTS + BANDS:WIDTH]
    vad, keep, left = data[..., WIDTH:WIDTH + 1], data[..., WIDTH + 1:WIDTH + 2], data[..., WIDTH + 2:]
    gains, voice, _ = net(features)
    d = torch.sqrt(target) - torch.sqrt(gains.clamp(min=1e-6))
    # Squared error of the gains' square roots, a fourth-power term against large misses, and
    # more again (keep_speech times, scaled by the example's own weight) where speech would be
    # taken away than where noise would be left; and in the examples that ask it, more where
    # noise would be left.
    per_band = (d ** 2 + 10 * d ** 4 + keep_speech * keep * torch.relu(d) ** 2
                + left * torch.relu(-d) ** 2)
    gain_loss = (mask * per_band).sum() / mask.sum().clamp(min=1)
    voice_loss = torch.nn.functional.binary_cross_entropy(voice, vad)
    return gain_loss + voice_weight * voice_loss


def normalisation(examples):
    sample = np.concatenate([e[::7, :INPUTS] for e in examples])
    return sample.mean(axis=0), np.maximum(sample.std(axis=0), 0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("--minutes", type=float, default=1e9)
    parser.add_argument("--steps", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--init")
    parser.add_argument("--rate", type=float, default=5e-4)
    parser.add_argument("--babble-keep", type=float, default=KEEP)
    parser.add_argument("--typing-left", type=float, default=0.0)
    parser.add_argument("--out")
    parser.add_argument("--units", type=int, default=suppressor.UNITS, help="the GRUs' width, from nothing")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(5)

    keep_of_kind = {"babble": args.babble_keep} if args.babble_keep != KEEP else None
    left_of_kind = {"typing": args.typing_left} if args.typing_left else None
    train = load(f"{args.work}/train", keep_of_kind, left_of_kind)
    valid = load(f"{args.work}/valid")
    net = suppressor.load_export(args.init) if args.init else suppressor.Suppressor(units=args.units)
    peak = args.rate if args.init else 2e-3
    optimiser = torch.optim.Adam(net.parameters(), lr=2e-3)
    out = args.out or args.work
    os.makedirs(out, exist_ok=True)
    checkpoint_path, best_path = f"{out}/checkpoint.pt", f"{out}/best.pt"
    step, best = 0, float("inf")
    rng = np.random.default_rng(7)
    if os.path.exists(checkpoint_path):
        state = torch.load(checkpoint_path)
        net.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        step, best = state["step"], state["best"]
        rng.bit_generator.state = state["rng"]
        torch.set_rng_state(state["torch_rng"])
        print(f"resumed at step {step}, best held-out loss {best:.4f}", flush=True)
    elif args.init:
        print(f"starting from {args.init}", flush=True)
    else:
        mean, std = normalisation(train)
        net.mean.copy_(torch.from_numpy(mean))
        net.scale.copy_(torch.from_numpy(1.0 / std))
    valid_rng = np.random.default_rng(3)
    valid_batches = [batch(valid, valid_rng, 32, 800) for _ in range(4)]
    held_voice = 0.0 if args.init else 0.05
    if args.init and step == 0:
        # The model it starts from is the one to beat, on the gains alone: the export leaves
        # out the voice output, which starts again from nothing.
        with torch.no_grad():
            best = float(np.mean([loss_of(net, b, KEEP, held_voice).item() for b in valid_batches]))
        torch.save(net.state_dict(), best_path)
        print(f"held-out loss at the start {best:.4f}", flush=True)

    started = time.time()
    running = 0.0
    while step < args.steps and time.time() - started < args.minutes * 60:
        # The first half learns what is noise. A network still unsure of a band answers the
        # middle, which takes clean speech down too, so the second half weighs taking speech
        # away five times as much, and the best model is chosen afresh by that measure. A run
        # from a model that has been through that keeps speech from the start.
        keep_speech = KEEP if args.init or step >= args.steps // 2 else 1.0
        if step == args.steps // 2 and not args.init:
            best = float("inf")
        for group in optimiser.param_groups:
            group["lr"] = learning_rate(step, args.steps, peak)
        loss = loss_of(net, batch(train, rng), keep_speech)
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        optimiser.step()
        step += 1
        running += loss.item()
        if step % 200 == 0:
            with torch.no_grad():
                held = float(np.mean([loss_of(net, b, keep_speech, held_voice).item()
                                      for b in valid_batches]))
            marker = ""
            if held < best:
                best = held
                torch.save(net.state_dict(), best_path)
                marker = " (best)"
            print(f"step {step}: training loss {running / 200:.4f}, held-out {held:.4f}{marker}, "
                  f"{(time.time() - started) / 60:.1f} min", flush=True)
            running = 0.0
        if step % 100 == 0:
            torch.save({"model": net.state_dict(), "optimiser": optimiser.state_dict(), "step": step,
                        "best": best, "rng": rng.bit_generator.state, "torch_rng": torch.get_rng_state()},
                       checkpoint_path + ".tmp")
            os.replace(checkpoint_path + ".tmp", checkpoint_path)
    if args.init and step >= args.steps:
        # A run from a model ends where its learning rate has come down: that last step is the
        # one written. Its held-out loss can read a little above an earlier step's while the
        # mixtures it cleans read better, and those are what is heard.
        torch.save(net.state_dict(), best_path)
        print(f"step {step}: the last step is the one written", flush=True)


if __name__ == "__main__":
    main()
