#pragma once
// The spectral envelope of a frame and the filter that moves it, as functions of arrays, so the
// formant stage and the tests run the same arithmetic. Spectra are bins 0 .. N/2 of an N-point
// transform; "log" means natural logarithm of the magnitude.
#include <cstdint>

#include "effects/RealFft.h"

// How many times the smoothed envelope is lifted onto the spectrum's peaks.
constexpr int kEnvelopeIterations = 3;

// Smooths `logMagnitude` by keeping its cepstrum up to `liftBins` quefrency bins (both signs).
// `cepstrum` and `spectrum` are work arrays of N and N + 2 floats.
void CepstralSmooth(RealFft& fft, const float* logMagnitude, float* envelope, uint32_t liftBins,
                    float* cepstrum, float* spectrum);

// The envelope that runs over the spectrum's harmonic peaks rather than through their valleys:
// smoothed, raised to the spectrum wherever the spectrum is above it, smoothed again,
// kEnvelopeIterations times. `raised` is a work array of N/2 + 1 floats.
void TrueEnvelope(RealFft& fft, const float* logMagnitude, float* envelope, uint32_t liftBins,
                  float* raised, float* cepstrum, float* spectrum);

// The envelope with every frequency moved by `ratio`: warped[k] = envelope[k / ratio], read
// between bins linearly; beyond the last bin the last bin's value.
void WarpEnvelope(const float* envelope, float* warped, uint32_t bins, float ratio);

// The minimum-phase filter whose log magnitude is `logGain` (N/2 + 1 bins) smoothed to
// `liftBins` quefrency bins: a causal filter, so it adds no delay of its own. `response` gets
// N/2 + 1 complex bins, interleaved.
void MinimumPhaseResponse(RealFft& fft, const float* logGain, float* response, uint32_t liftBins,
                          float* cepstrum, float* spectrum);
