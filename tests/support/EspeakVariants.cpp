/*
 * Sets up a private copy of espeak-ng's data folder under a given folder, so custom voice variants
 * can be added without touching the installed data. The constructor asks espeak-ng where its data
 * lives, links every top-level entry except voices, and links each voices entry except "!v", which
 * is created as a real folder. ready_ records whether the last link step reported no error. Speak
 * writes a variant file into that "!v" folder and runs espeak-ng with --path pointing at the copy,
 * so the variant can be picked as en+name.
 */
#include "support/EspeakVariants.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// True only when the shell command ran and exited with status 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Where espeak-ng keeps its data, from its own --version line ("... Data at: PATH").
std::string EspeakData(const std::string& folder) {
    // The version text goes through a file in the folder, because system gives back only a status;
    // it is empty when espeak-ng cannot run or prints no data path.
    const std::string version = folder + "/espeak-version";
    if (!Shell("espeak-ng --version > '" + version + "' 2>/dev/null")) return "";
    std::stringstream read;
    read << std::ifstream(version).rdbuf();
    const std::string text = read.str();
    const size_t at = text.find("Data at: ");
    if (at == std::string::npos) return "";
    // Skips the nine characters of "Data at: ", then trims trailing whitespace, including the
    // newline.
    std::string path = text.substr(at + 9);
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
    return path;
}

}  // namespace

EspeakVariants::EspeakVariants(std::string folder) : folder_(std::move(folder)) {
    const std::string data = EspeakData(folder_);
    // Without a data path nothing is built, and ready_ keeps its initial value.
    if (data.empty()) return;
    const fs::path copy = fs::path(folder_) / "espeak" / "espeak-ng-data";
    std::error_code error;
    fs::create_directories(copy / "voices" / "!v", error);
    for (const auto& entry : fs::directory_iterator(data, error)) {
        if (entry.path().filename() != "voices") {
            fs::create_symlink(entry.path(), copy / entry.path().filename(), error);
        }
    }
    for (const auto& entry : fs::directory_iterator(fs::path(data) / "voices", error)) {
        if (entry.path().filename() != "!v") {
            fs::create_symlink(entry.path(), copy / "voices" / entry.path().filename(), error);
        }
    }
    ready_ = !error;
}

std::string EspeakVariants::Speak(const std::string& name, int pitchHz, int formantPercent,
                                  const std::string& text) const {
    // The pitch range's upper end is four thirds of the base, using integer division: 90 Hz gives
    // 120.
    std::string variant = "name " + name + "\ngender male\npitch " + std::to_string(pitchHz) +
                          " " + std::to_string(pitchHz * 4 / 3) + "\n";
    // Formants 0 to 8 all get the same frequency percentage, with amplitude and width fixed at
    // 100.
    for (int f = 0; f <= 8; ++f) {
        variant += "formant " + std::to_string(f) + " " + std::to_string(formantPercent) +
                   " 100 100\n";
    }
    std::ofstream(folder_ + "/espeak/espeak-ng-data/voices/!v/" + name) << variant;
    const std::string wav = folder_ + "/" + name + ".wav";
    const bool spoken = Shell("espeak-ng --path='" + folder_ + "/espeak' -v en+" + name +
                              " -w '" + wav + "' \"" + text + "\" 2>/dev/null");
    // Empty when espeak-ng fails; otherwise the path of the WAV written into the folder.
    return spoken ? wav : "";
}
