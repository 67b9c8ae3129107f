"""Writes the best model as the program's built-in one, and the frames the program's test
checks its own forward pass against.

    python3 export.py WORK MODEL.bin REFERENCE.f32 [DIR]

The model is DIR's best.pt (WORK's unless told: a run from a model keeps its own folder).
"""
import glob
import os
import sys

import numpy as np
import torch

import model as suppressor


def main():
    work, model_path, reference_path = sys.argv[1:4]
    state = torch.load(f"{sys.argv[4] if len(sys.argv) > 4 else work}/best.pt")
    net = suppressor.Suppressor(dense=state["dense.weight"].shape[0], units=state["first.weight_hh_l0"].shape[1])
    net.load_state_dict(state)
    suppressor.round_to_half(net)
    suppressor.export(net, model_path)

    # 200 frames of held-out features and the gains the trainer's own network gives them,
    # read back from the export so both sides hold the same half-precision weights.
    exported = suppressor.load_export(model_path)
    rows = np.load(sorted(glob.glob(f"{work}/valid/*.npy"))[0]).astype(np.float32)[:200, :suppressor.INPUTS]
    with torch.no_grad():
        gains, _, _ = exported(torch.from_numpy(rows)[None])
    np.concatenate([rows, gains[0].numpy()], axis=1).astype("<f4").tofile(reference_path)
    print(f"{model_path}: {os.path.getsize(model_path)} bytes")


if __name__ == "__main__":
    main()
