#pragma once
// espeak-ng with voice variants of its own, whose pitch and formant scales are set in their
// files: speech of a known scale to measure voice changes against. The variants live in a copy
// of espeak-ng's data folder (made of links) inside `folder`, which must exist.
#include <string>

class EspeakVariants {
public:
    explicit EspeakVariants(std::string folder);
    // False where espeak-ng or its data folder is missing.
    bool ready() const { return ready_; }

    // `text` spoken by a variant named `name` with a base pitch of `pitchHz` and every formant
    // at `formantPercent` of espeak-ng's own, as a .wav in the folder; "" when it failed.
    std::string Speak(const std::string& name, int pitchHz, int formantPercent,
                      const std::string& text) const;

private:
    std::string folder_;
    bool ready_ = false;
};
