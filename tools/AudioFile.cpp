#include "tools/AudioFile.h"

#include <sndfile.h>

namespace Larkvane {

bool readAudioFile(const std::string& path, AudioBuffer& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.samples.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels), 0.0);
    const sf_count_t read = sf_readf_double(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    return true;
}

bool writeAudioFile(const std::string& path, const AudioBuffer& audio, std::string& error)
{
    int major = SF_FORMAT_WAV;
    switch (audio.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64: major = audio.format & SF_FORMAT_TYPEMASK; break;
    default: break;
    }
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = major | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = audio.frames();
    const sf_count_t written = sf_writef_double(file, audio.samples.data(), frames);
    const int closed = sf_close(file);
    if (written != frames || closed != 0) {
        error = "cannot write " + path + ": the disk refused the data";
        return false;
    }
    return true;
}

} // namespace Larkvane
