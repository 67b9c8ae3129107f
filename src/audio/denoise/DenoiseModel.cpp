/*
 * Reads a noise suppressor export into a DenoiseModel. ParseDenoiseModel checks the "MVDN" tag,
 * the format version and four layer sizes, then pulls half-precision arrays through Reader in a
 * fixed order: feature mean and scale, the input dense layer, two recurrent layers, and the gains
 * layer. Each matrix arrives one row per output and is transposed to one row per input. The
 * built-in export is parsed once on first use and throws if it is damaged.
 */
#include "audio/denoise/DenoiseModel.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

extern const unsigned char kDenoiseModelData[];
extern const size_t kDenoiseModelDataSize;

namespace {

constexpr uint32_t kFormatVersion = 2;

// A cursor over the bytes: each read checks the bytes left before it advances, so offset_ never
// passes size_ and the subtractions below cannot wrap.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Word(uint32_t& value) {
        if (size_ - offset_ < 4) return false;
        // Little-endian: the bytes 01 02 00 00 give 513.
        value = static_cast<uint32_t>(data_[offset_]) | static_cast<uint32_t>(data_[offset_ + 1]) << 8 |
                static_cast<uint32_t>(data_[offset_ + 2]) << 16 |
                static_cast<uint32_t>(data_[offset_ + 3]) << 24;
        offset_ += 4;
        return true;
    }
    bool Halves(std::vector<float>& values, size_t count) {
        // Halving what is left, rather than doubling count, keeps a huge count from overflowing.
        if ((size_ - offset_) / 2 < count) return false;
        values.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t half = static_cast<uint16_t>(data_[offset_] | data_[offset_ + 1] << 8);
            values[i] = HalfToFloat(half);
            offset_ += 2;
        }
        return true;
    }
    bool AtEnd() const { return offset_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// `rows` is rowCount by columns; `out` is columns by rowCount, so [a b c; d e f] becomes [a d; b
// e; c f].
std::vector<float> Transpose(const std::vector<float>& rows, int rowCount, int columns) {
    std::vector<float> out(rows.size());
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columns; ++c) out[static_cast<size_t>(c) * rowCount + r] = rows[static_cast<size_t>(r) * columns + c];
    }
    return out;
}

bool ReadDense(Reader& reader, int inputs, int outputs, DenoiseDense& layer) {
    std::vector<float> rows;
    layer.inputs = inputs;
    layer.outputs = outputs;
    if (!reader.Halves(rows, static_cast<size_t>(inputs) * outputs)) return false;
    // The export holds `outputs` rows of `inputs` weights; the transpose gives the
    // [inputs][outputs] layout that DenoiseAffine streams.
    layer.weights = Transpose(rows, outputs, inputs);
    return reader.Halves(layer.bias, static_cast<size_t>(outputs));
}

bool ReadGru(Reader& reader, int inputs, int units, DenoiseGru& layer) {
    std::vector<float> rows;
    layer.inputs = inputs;
    layer.units = units;
    // The three gates' rows are stacked, 3 * units rows of `inputs` weights.
    if (!reader.Halves(rows, static_cast<size_t>(3 * units) * inputs)) return false;
    layer.inputWeights = Transpose(rows, 3 * units, inputs);
    if (!reader.Halves(rows, static_cast<size_t>(3 * units) * units)) return false;
    layer.recurrentWeights = Transpose(rows, 3 * units, units);
    return reader.Halves(layer.inputBias, static_cast<size_t>(3 * units)) &&
           reader.Halves(layer.recurrentBias, static_cast<size_t>(3 * units));
}

}  // namespace

// Subnormals are mantissa * 2^-24; normals are (mantissa + 1024) * 2^(exponent - 25), so 0x3C00
// (exponent 15, mantissa 0) gives 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t half) {
    const int sign = (half >> 15) & 1;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? INFINITY : NAN;
    } else {
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    }
    return sign ? -value : value;
}

bool ParseDenoiseModel(const uint8_t* data, size_t size, DenoiseModel& model, std::string& error) {
    Reader reader(data, size);
    uint32_t magic = 0, version = 0, inputs = 0, bands = 0, dense = 0, units = 0;
    // The size test comes first so that memcmp never reads past a shorter buffer.
    if (size < 4 || std::memcmp(data, "MVDN", 4) != 0) {
        error = "not a noise suppressor model (no MVDN header)";
        return false;
    }
    // Only skips the tag that was just checked; it cannot fail once size is at least 4.
    reader.Word(magic);
    if (!reader.Word(version)) {
        error = "the model's header is cut short";
        return false;
    }
    if (version != kFormatVersion) {
        error = "model format " + std::to_string(version) + ", this program reads " +
                std::to_string(kFormatVersion);
        return false;
    }
    if (!reader.Word(inputs) || !reader.Word(bands) || !reader.Word(dense) || !reader.Word(units)) {
        error = "the model's header is cut short";
        return false;
    }
    // These bounds keep the int casts exact and the largest matrix at 3 * 1024 * 1024 values.
    if (inputs == 0 || inputs > 1024 || bands == 0 || bands > 256 || dense == 0 || dense > 1024 || units == 0 || units > 1024) {
        error = "the model's layer sizes are out of range";
        return false;
    }
    model.inputs = static_cast<int>(inputs);
    model.bands = static_cast<int>(bands);
    const int d = static_cast<int>(dense);
    const int g = static_cast<int>(units);
    // This order must match the export byte for byte. The gains layer reads 2 * g inputs: both
    // recurrent states side by side.
    const bool complete = reader.Halves(model.featureMean, inputs) && reader.Halves(model.featureScale, inputs) &&
                          ReadDense(reader, model.inputs, d, model.input) &&
                          ReadGru(reader, d, g, model.first) && ReadGru(reader, g, g, model.second) &&
                          ReadDense(reader, 2 * g, model.bands, model.gains);
    if (!complete) {
        error = "the model's weights are cut short";
        return false;
    }
    if (!reader.AtEnd()) {
        error = "the model has data past its last layer";
        return false;
    }
    return true;
}

DenoiseModelBytes BuiltInDenoiseModelBytes() { return {kDenoiseModelData, kDenoiseModelDataSize}; }

const DenoiseModel& BuiltInDenoiseModel() {
    // A function-local static is built once, even across threads; if the lambda throws, the next
    // call tries again.
    static const DenoiseModel model = [] {
        DenoiseModel parsed;
        std::string error;
        if (!ParseDenoiseModel(kDenoiseModelData, kDenoiseModelDataSize, parsed, error)) {
            throw std::runtime_error("built-in noise suppressor model: " + error);
        }
        return parsed;
    }();
    return model;
}
