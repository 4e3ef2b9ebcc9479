#pragma once
#include <cstddef>
// Whole audio files in memory, read and written with libsndfile.
// Samples are interleaved float64.

#include "core/state/AtomicFile.h"

#include <memory>
#include <string>
#include <vector>

namespace Larkvane {

// The most samples (frames times channels) an input may hold: 2 GiB of
// doubles, about an hour of stereo at 192 kHz.
constexpr size_t kMaxInputSamples = size_t(1) << 28;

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

// An audio file read block by block: memory does not grow with its length,
// and the header's length is never trusted for an allocation.
class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    // False with an error text when the file is missing or unreadable.
    bool open(const std::string& path, std::string& error);
    // Up to `frames` interleaved frames into `samples`; 0 at the end.
    long long read(double* samples, long long frames);
    // The frames the header declares; -1 when it does not say (a pipe).
    long long declaredFrames() const;
    int channels = 0;
    int sampleRate = 0;
    int format = 0;

private:
    struct File;
    std::unique_ptr<File> file;
};

// An audio file written block by block into a temporary file that replaces
// the file at `path` only when finish() succeeds; otherwise any file there
// stays as it was and no half file is left. 32-bit float samples, in the
// source's WAV variant where it has one, else plain WAV.
class AudioFileWriter {
public:
    AudioFileWriter();
    ~AudioFileWriter();
    bool open(const std::string& path, int channels, int sampleRate, int sourceFormat, std::string& error);
    bool write(const double* samples, long long frames);
    bool finish(std::string& error);

private:
    struct File;
    std::unique_ptr<File> file;
};

} // namespace Larkvane
