/*
 * Wraps libsndfile for whole-file reads and writes of float samples and asks the shell whether a
 * tool exists. WriteSound and ReadSound open the file, move every frame in one call and close it;
 * ReadMono and ReadMonoSound build on ReadSound and return empty samples for any file that is not
 * mono. ToolExists runs `command -v` through std::system.
 */
#include "SoundFiles.h"

#include <cstdlib>

bool WriteSound(const std::string& path, int channels, int rate, const std::vector<float>& data,
                int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // Integer division drops a partial frame at the end of `data`.
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / channels);
    const bool whole = sf_writef_float(file, data.data(), frames) == frames;
    return sf_close(file) == 0 && whole;
}

std::vector<float> ReadSound(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    // Sized for every frame of every channel.
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    return data;
}

std::vector<float> ReadMono(const std::string& path) { return ReadMonoSound(path).samples; }

MonoSound ReadMonoSound(const std::string& path) {
    SF_INFO info;
    std::vector<float> samples = ReadSound(path, info);
    if (info.channels != 1) return {};
    return MonoSound{samples, static_cast<uint32_t>(info.samplerate)};
}

bool ToolExists(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}
