// Feeds arbitrary bytes, as the input file of kvx7-render, to both of the
// render tool's readers: the whole-file reader and the block reader. Whatever
// the bytes, neither may crash, read out of bounds or trust a header's length
// for an allocation; what the whole-file reader accepts has at least one
// channel and whole frames, and the block reader gives the same samples.
//
// Links tools/AudioFile.cpp and libsndfile (kvx7_tools in the CMake build,
// -DKVX7_FUZZ=ON). libsndfile itself is not instrumented: the coverage that
// guides the search is the tool's. Run with the seed files (short WAV files
// written by writeAudioFile):
//   ./wav_reader_fuzz -max_total_time=30 fuzz/corpus/wav_reader

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "tools/AudioFile.h"

namespace {

// The input as a file: an anonymous in-memory file reached through /proc.
class MemoryFile {
public:
    MemoryFile() : fd(memfd_create("wav_reader_fuzz", 0))
    {
        if (fd < 0) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { ::close(fd); }
    void fill(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
        if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    }
    int fd;
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryFile file;
    file.fill(data, size);

    Larkvane::AudioBuffer audio;
    std::string error;
    const bool whole = Larkvane::readAudioFile(file.path, audio, error);
    if (whole) {
        if (audio.channels < 1 || audio.samples.size() % static_cast<size_t>(audio.channels) != 0)
            std::abort();
    } else if (error.empty()) {
        std::abort(); // refused without saying why
    }

    Larkvane::AudioFileReader reader;
    std::string readerError;
    if (!reader.open(file.path, readerError)) {
        if (whole || readerError.empty()) std::abort();
        return 0;
    }
    if (!whole) return 0;
    if (reader.channels != audio.channels || reader.sampleRate != audio.sampleRate) std::abort();
    std::vector<double> blocks;
    std::vector<double> block(static_cast<size_t>(97) * static_cast<size_t>(reader.channels));
    for (;;) {
        const long long got = reader.read(block.data(), 97);
        if (got <= 0) break;
        blocks.insert(blocks.end(), block.begin(), block.begin() + static_cast<long>(got) * reader.channels);
        if (blocks.size() > audio.samples.size()) std::abort();
    }
    if (blocks.size() != audio.samples.size() ||
        (!blocks.empty() &&
         std::memcmp(blocks.data(), audio.samples.data(), blocks.size() * sizeof(double)) != 0))
        std::abort();
    if (reader.declaredFrames() >= 0 && reader.declaredFrames() != audio.frames()) std::abort();
    return 0;
}
