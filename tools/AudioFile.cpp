#include "tools/AudioFile.h"

#include "core/state/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sndfile.h>

namespace Larkvane {

namespace {

// A growing in-memory file for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<char> bytes;
    sf_count_t position = 0;
    bool failed = false;
};

SF_VIRTUAL_IO memoryFileIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        sf_count_t base = whence == SEEK_CUR   ? f->position
                          : whence == SEEK_END ? sf_count_t(f->bytes.size())
                                               : 0;
        if (base + offset < 0) return -1;
        f->position = base + offset;
        return f->position;
    };
    io.read = [](void* ptr, sf_count_t count, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
        const sf_count_t n = f->position >= size ? 0 : std::min(count, size - f->position);
        if (n > 0) std::memcpy(ptr, f->bytes.data() + f->position, static_cast<size_t>(n));
        f->position += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        try {
            const size_t end = static_cast<size_t>(f->position + count);
            if (f->bytes.size() < end) f->bytes.resize(end);
            std::memcpy(f->bytes.data() + f->position, ptr, static_cast<size_t>(count));
        } catch (...) {
            f->failed = true;
            return 0;
        }
        f->position += count;
        return count;
    };
    io.tell = [](void* user) -> sf_count_t { return static_cast<MemoryFile*>(user)->position; };
    return io;
}

} // namespace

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
    // Encoded in memory, then stored through the temporary-file-and-rename
    // writer: a failed write leaves any file at path as it was, and no half file.
    MemoryFile memory;
    SF_VIRTUAL_IO io = memoryFileIo();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = audio.frames();
    const sf_count_t written = sf_writef_double(file, audio.samples.data(), frames);
    const int closed = sf_close(file);
    if (written != frames || closed != 0 || memory.failed ||
        !writeFileAtomically(path, memory.bytes.data(), memory.bytes.size())) {
        error = "cannot write " + path + ": the disk refused the data";
        return false;
    }
    return true;
}

} // namespace Larkvane
