#pragma once
// Measures the person speaking while they speak: the median pitch of their voiced speech over
// the last seconds, and the scale of their vocal tract, read from the medians of their second
// and third formants. Every 10 ms of
// voiced sound the pitch is read (PitchTracker) and the formants are taken from the peaks of a
// linear-prediction envelope of the voice brought down to about 12 kHz. Prepare allocates;
// Push allocates and locks nothing.
#include <cstdint>
#include <vector>

#include "effects/PitchTracker.h"

// The median of the latest `capacity` values of a quantity, each kept to a bin of a tenth of a
// semitone between `lowest` and `highest` (values outside are held at the edges).
class RunningMedian {
public:
    void Prepare(float lowest, float highest, uint32_t capacity);
    void Reset();
    void Add(float value);
    uint32_t Count() const { return count_; }
    // The middle value of those held (the centre of its bin); 0 while none is held.
    float Median() const;

private:
    float lowest_ = 1.0f;
    std::vector<uint32_t> bins_;
    std::vector<uint16_t> ring_;  // the bin of each value held, oldest first from `next_`
    uint32_t next_ = 0, count_ = 0;
};

// A typical man's second and third formants in running speech: a 17.5 cm tract's resonances.
constexpr float kManSecondFormantHz = 1500.0f;
constexpr float kManThirdFormantHz = 2500.0f;

// The tract scale that formants at `second` and `third` Hz tell: 1 a typical man's.
float FormantScaleOf(float second, float third);

// The coefficients 1, a1 .. a`order` of the predictor whose autocorrelation is `r` (`order` + 1
// values), by the Levinson-Durbin recursion; false when `r` is not a voice's (no energy).
bool PredictorFromAutocorrelation(const double* r, int order, double* a);

class SpeakerEstimate {
public:
    bool Prepare(uint32_t sampleRate);
    void Reset();

    // `frames` interleaved frames of `channels` channels of the speaker.
    void Push(const float* input, uint32_t frames, uint32_t channels);

    // Seconds of voiced speech the figures stand on (at most the window's).
    float HeardSeconds() const;
    // The median pitch in Hz and the tract scale; 0 while nothing voiced was heard.
    float PitchHz() const { return pitch_.Median(); }
    float FormantScale() const { return FormantScaleOf(second_.Median(), third_.Median()); }

private:
    void Analyse();

    PitchTracker tracker_;
    uint32_t step_ = 1;            // speaker frames per sample analysed
    uint32_t hopFrames_ = 0;       // speaker frames between two readings
    uint32_t phase_ = 0, sinceHop_ = 0;
    float reducedRate_ = 0.0f;
    LowPass antiAlias_[2];
    float lastReduced_ = 0.0f;     // for the pre-emphasis
    float loudest_ = 0.0f;         // the tracker's loudest power lately, falling slowly
    float loudestFall_ = 1.0f;     // its fall per reading
    std::vector<float> history_;   // the analysed signal, a ring of a power of two
    uint32_t mask_ = 0, written_ = 0;
    std::vector<float> window_;    // the analysis window
    std::vector<float> frame_;
    std::vector<float> gridCos_, gridSin_;  // e^-jwk for each grid frequency and lag
    std::vector<float> grid_;               // the envelope's frequencies, Hz
    std::vector<float> envelope_;
    RunningMedian pitch_, second_, third_;
};
