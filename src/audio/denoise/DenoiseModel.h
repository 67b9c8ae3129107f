#pragma once
// The suppressor's network weights, read from the training's export: a header ("MVDN", format
// version, input count, band count, dense width, recurrent width) and then half-precision little-endian
// arrays in a fixed order. Layer matrices are stored as torch keeps them, one row per output;
// they are kept here transposed, one row per input, so that the inference loops stream them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DenoiseDense {
    int inputs = 0;
    int outputs = 0;
    std::vector<float> weights;  // [inputs][outputs]
    std::vector<float> bias;     // [outputs]
};

struct DenoiseGru {
    int inputs = 0;
    int units = 0;
    std::vector<float> inputWeights;      // [inputs][3 units]: reset, update, candidate
    std::vector<float> recurrentWeights;  // [units][3 units]
    std::vector<float> inputBias;         // [3 units]
    std::vector<float> recurrentBias;     // [3 units]
};

struct DenoiseModel {
    int inputs = 0;  // features read per hop
    int bands = 0;   // gains given per hop
    std::vector<float> featureMean;
    std::vector<float> featureScale;  // 1 / the training features' deviation
    DenoiseDense input;               // inputs -> dense, tanh
    DenoiseGru first;                 // dense -> units
    DenoiseGru second;                // units -> units
    DenoiseDense gains;               // both recurrent layers' states -> bands, sigmoid
};

// Parses an export; false with the reason in `error` for anything damaged or of another shape.
bool ParseDenoiseModel(const uint8_t* data, size_t size, DenoiseModel& model, std::string& error);

// The model built into the program, parsed on first use, and the export it was parsed from.
const DenoiseModel& BuiltInDenoiseModel();
struct DenoiseModelBytes {
    const uint8_t* data;
    size_t size;
};
DenoiseModelBytes BuiltInDenoiseModelBytes();

// Half precision (IEEE binary16) to float.
float HalfToFloat(uint16_t half);
