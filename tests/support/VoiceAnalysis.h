#pragma once
// What a listener uses to tell voices apart, measured on a recording of speech: the pitch (the
// median F0 of the voiced frames) and the first three formants (their medians over the same
// frames, from the roots of an LPC fit at 16 kHz), and the level.
#include <cstdint>
#include <vector>

struct VoiceMeasure {
    double f0 = 0.0;                  // Hz; 0 when no frame was voiced
    double formants[3] = {0, 0, 0};   // F1, F2, F3 in Hz
    int voicedFrames = 0;
    // Voiced frames whose F0 leaves the median of the voiced frames within 50 ms by more than 8 %:
    // a period cracked, doubled or halved.
    int crackedFrames = 0;
    double levelDb = 0.0;             // RMS of the whole recording, dB full scale
};

// Mono samples at `rate`, any rate: brought to 16 kHz first.
VoiceMeasure MeasureVoice(const std::vector<float>& samples, uint32_t rate);

// One 10 ms step of the analysis above.
struct VoiceFrame {
    double pitch = 0.0;              // Hz, 0 where nothing repeats
    double formants[3] = {0, 0, 0};  // where `voiced`
    bool pitched = false;            // a pitch, and within 20 dB of the loudest frame
    bool voiced = false;             // pitched, and three formants found
};
std::vector<VoiceFrame> VoiceFrames(const std::vector<float>& samples, uint32_t rate);

// The measure of `frames` (the level left 0), of those `only` marks when it is given: two
// versions of the same speech compared on the same stretches of it.
VoiceMeasure SummariseVoice(const std::vector<VoiceFrame>& frames,
                            const std::vector<bool>* only = nullptr);

// `samples` at `from` Hz as they would be at `to` Hz (windowed-sinc interpolation, low-passed
// below the lower of the two Nyquist frequencies).
std::vector<float> Resample(const std::vector<float>& samples, uint32_t from, uint32_t to);
