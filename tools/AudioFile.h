#pragma once
// Whole audio files in memory, read and written with libsndfile.
// Samples are interleaved float64.

#include <string>
#include <vector>

namespace Larkvane {

struct AudioBuffer {
    int channels = 0;
    int sampleRate = 0;
    int format = 0; // libsndfile format of the source file, 0 when generated
    std::vector<double> samples;

    long long frames() const { return channels > 0 ? static_cast<long long>(samples.size()) / channels : 0; }
};

// False with an error text when the file is missing or unreadable.
bool readAudioFile(const std::string& path, AudioBuffer& audio, std::string& error);

// Writes 32-bit float samples. The container follows the source format when
// that is a WAV variant, else plain WAV.
bool writeAudioFile(const std::string& path, const AudioBuffer& audio, std::string& error);

} // namespace Larkvane
