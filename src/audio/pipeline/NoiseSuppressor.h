#pragma once
#include <cstdint>

struct DenoiseModel;

// The noise suppressor behind three calls: a per-channel state, one 480-sample frame on the
// 16-bit scale processed from in to out (they may be the same array), and destruction.
struct DenoiseState;

constexpr int kDenoiseFrameSize = 480;

// A state for one channel at `sampleRate`, with the built-in model; null when the rate is
// outside what it takes.
DenoiseState* denoise_create(int sampleRate);
// The same with another model (the training's evaluation); the model must outlive the state.
DenoiseState* denoise_create_with_model(int sampleRate, const DenoiseModel& model);
void denoise_process_frame(DenoiseState* state, float* out, const float* in);
void denoise_destroy(DenoiseState* state);
