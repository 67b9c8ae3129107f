"""The suppressor's network and its export, the format src/audio/denoise/DenoiseModel reads.

The analysis's features in (band log energies, how much each band repeats at the voice's
period, how well the window repeats and at what pitch), normalised by the training set's mean
and deviation; a dense layer (tanh); two GRUs; the gains of every band (sigmoid) from both GRUs' states side by side, and a
voice-activity output that only the training uses.
"""
import struct

import numpy as np
import torch
from torch import nn

BANDS = 46
INPUTS = 2 * BANDS + 2
DENSE = 96
UNITS = 96
FORMAT_VERSION = 2


class Suppressor(nn.Module):
    def __init__(self, inputs=INPUTS, bands=BANDS, dense=DENSE, units=UNITS):
        super().__init__()
        self.register_buffer("mean", torch.zeros(inputs))
        self.register_buffer("scale", torch.ones(inputs))
        self.dense = nn.Linear(inputs, dense)
        self.first = nn.GRU(dense, units, batch_first=True)
        self.second = nn.GRU(units, units, batch_first=True)
        self.gains = nn.Linear(2 * units, bands)
        self.vad = nn.Linear(units, 1)

    def forward(self, features, states=None):
        x = torch.tanh(self.dense((features - self.mean) * self.scale))
        first_state, second_state = states if states is not None else (None, None)
        a, first_state = self.first(x, first_state)
        b, second_state = self.second(a, second_state)
        gains = torch.sigmoid(self.gains(torch.cat([a, b], dim=-1)))
        vad = torch.sigmoid(self.vad(b))
        return gains, vad, (first_state, second_state)


def round_to_half(model):
    """Rounds every exported weight to half precision, as the export stores it."""
    with torch.no_grad():
        for tensor in exported_tensors(model):
            tensor.copy_(tensor.to(torch.float16).to(torch.float32))


def exported_tensors(model):
    return [
        model.mean, model.scale,
        model.dense.weight, model.dense.bias,
        model.first.weight_ih_l0, model.first.weight_hh_l0, model.first.bias_ih_l0, model.first.bias_hh_l0,
        model.second.weight_ih_l0, model.second.weight_hh_l0, model.second.bias_ih_l0, model.second.bias_hh_l0,
        model.gains.weight, model.gains.bias,
    ]


def export(model, path):
    header = b"MVDN" + struct.pack("<5I", FORMAT_VERSION, model.dense.in_features, model.gains.out_features,
                                   model.dense.out_features, model.first.hidden_size)
    body = b"".join(t.detach().cpu().numpy().astype("<f2").tobytes() for t in exported_tensors(model))
    with open(path, "wb") as out:
        out.write(header + body)


def load_export(path):
    """A model whose exported weights are read back from `path` (the voice output left as is)."""
    data = open(path, "rb").read()
    if data[:4] != b"MVDN":
        raise ValueError(f"{path}: not a suppressor model")
    version, = struct.unpack("<I", data[4:8])
    if version != FORMAT_VERSION:
        raise ValueError(f"{path}: format {version}")
    inputs, bands, dense, units = struct.unpack("<4I", data[8:24])
    model = Suppressor(inputs, bands, dense, units)
    values = np.frombuffer(data[24:], dtype="<f2").astype(np.float32)
    offset = 0
    with torch.no_grad():
        for tensor in exported_tensors(model):
            count = tensor.numel()
            tensor.copy_(torch.from_numpy(values[offset:offset + count].copy()).view_as(tensor))
            offset += count
    if offset != len(values):
        raise ValueError(f"{path}: {len(values) - offset} values past the last layer")
    return model
