/*
 * Sets up a device without a backend and runs one processing period the same way the live duplex
 * does, so the renderer, the tests and the live path share one callback path. Each period clears
 * the output, calls the user callback, clips what it wrote, then adds its own duration to the
 * device's counters.
 */
#include <cmath>
#include <cstring>

#include "audio/layer/AudioLayer.h"

void audio_device_init_offline(AudioDevice* device, uint32_t captureChannels,
                               uint32_t playbackChannels, uint32_t sampleRate,
                               AudioDataCallback callback) {
    // Only the description part is reset through the base reference; the atomic counters cannot be
    // assigned, so they are reset one by one below.
    DeviceDescription& description = *device;
    description = DeviceDescription{};
    description.capture.channels = captureChannels;
    description.playback.channels = playbackChannels;
    description.sampleRate = sampleRate;
    description.periodFrames = period_frames(sampleRate);
    device->dataCallback = callback;
    device->callbacks.store(0, std::memory_order_relaxed);
    device->counters.reset();
    device->duplex = nullptr;
}

float clip_sample(float sample) {
    // NaN is tested first because both comparisons below are false for NaN, so it would otherwise
    // be returned unchanged.
    if (std::isnan(sample)) return 0.0f;
    if (sample > 1.0f) return 1.0f;
    if (sample < -1.0f) return -1.0f;
    return sample;
}

void audio_device_run_callback(AudioDevice* device, float* output, const float* input,
                               unsigned int frames) {
    // The timed span covers clearing, the callback and clipping, not just the user callback.
    const uint64_t start = monotonic_ns();
    const size_t samples = static_cast<size_t>(device->playback.channels) * frames;
    // Clearing first means a callback that writes nothing, or no callback at all, plays silence.
    std::memset(output, 0, samples * sizeof(float));
    if (device->dataCallback != nullptr) device->dataCallback(device, output, input, frames);
    for (size_t i = 0; i < samples; ++i) output[i] = clip_sample(output[i]);
    device->callbacks.fetch_add(1, std::memory_order_relaxed);

    DuplexCounters& counters = device->counters;
    const uint64_t took = monotonic_ns() - start;
    counters.callbackNs.fetch_add(took, std::memory_order_relaxed);
    if (took > counters.longestCallbackNs.load(std::memory_order_relaxed)) {
        counters.longestCallbackNs.store(took, std::memory_order_relaxed);
    }
}
