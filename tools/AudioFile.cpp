/*
 * Reads and writes audio through libsndfile in two ways: whole files held as interleaved doubles
 * in an AudioBuffer, and streams handled block by block by AudioFileReader and AudioFileWriter.
 * Whole-file reads grow memory only with the data that arrives, capped by kMaxInputSamples, and
 * then check the count against the header. Whole-file writes encode into a growing memory buffer
 * through libsndfile's virtual I/O and hand the bytes to writeFileAtomically only after encoding
 * succeeds. The streaming writer encodes straight into an AtomicFileWriter's temporary file and
 * must be driven as open, any number of write calls, then finish, which commits the file. Both
 * writers produce float samples in the source's WAV variant or plain WAV.
 */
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
    // The encoded file so far; a write past the end grows it, and any gap left by an earlier seek
    // is filled with zero bytes by resize.
    std::vector<char> bytes;
    // May lie past the end after a seek; reads there return 0 bytes.
    sf_count_t position = 0;
    // Set when a write throws, such as a failed resize; libsndfile only sees a short write, so the
    // caller checks this after sf_close.
    bool failed = false;
};

// The callbacks expect the user pointer given to sf_open_virtual to be a MemoryFile.
SF_VIRTUAL_IO memoryFileIo()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        // SEEK_SET, or any other whence, counts from 0. Example: a 100-byte file with SEEK_END and
        // offset -10 moves to 90.
        sf_count_t base = whence == SEEK_CUR   ? f->position
                          : whence == SEEK_END ? sf_count_t(f->bytes.size())
                                               : 0;
        // A target before the start is refused with -1 and the position is left unchanged.
        if (base + offset < 0) return -1;
        f->position = base + offset;
        return f->position;
    };
    io.read = [](void* ptr, sf_count_t count, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        const sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
        // Clamped to what remains. Example: position 90, size 100, count 32 copies 10 bytes.
        const sf_count_t n = f->position >= size ? 0 : std::min(count, size - f->position);
        if (n > 0) std::memcpy(ptr, f->bytes.data() + f->position, static_cast<size_t>(n));
        f->position += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* user) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(user);
        try {
            // Example: position 44 and count 8 on a 44-byte vector resize it to 52.
            const size_t end = static_cast<size_t>(f->position + count);
            if (f->bytes.size() < end) f->bytes.resize(end);
            std::memcpy(f->bytes.data() + f->position, ptr, static_cast<size_t>(count));
        } catch (...) {
            // Nothing is reported written and the position stays, so libsndfile sees a failed
            // write.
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
    // These fields are set before the samples are read, so they stay filled in even when the read
    // fails later.
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.samples.clear();
    // Read in blocks, never trusting the header's length: a header may
    // declare far more than the file (or pipe) holds, and memory grows only
    // with the data that really arrives, up to kMaxInputSamples. The block
    // holds a fixed number of samples, so a header declaring many channels
    // (libsndfile allows 1024) costs no more than a stereo one.
    constexpr size_t kBlockSamples = 131072;
    // A header reporting no channels is treated as mono, which keeps the divisions below away from
    // zero.
    const size_t channels = static_cast<size_t>(info.channels > 0 ? info.channels : 1);
    // Example: stereo reads 65536 frames per block. Six channels read 21845 frames, which is
    // 131070 samples. With 1024 channels a block holds 128 frames.
    const sf_count_t kBlockFrames = static_cast<sf_count_t>(std::max<size_t>(1, kBlockSamples / channels));
    bool tooLong = false, failed = false;
    try {
        std::vector<double> block(static_cast<size_t>(kBlockFrames) * channels);
        for (;;) {
            const sf_count_t got = sf_readf_double(file, block.data(), kBlockFrames);
            // Zero or a negative count means the end of the data or a read error.
            if (got <= 0) break;
            const size_t count = static_cast<size_t>(got) * channels;
            // Checked before appending, so the buffer never holds more than kMaxInputSamples, and
            // an input over the cap is dropped entirely.
            if (audio.samples.size() + count > kMaxInputSamples) {
                tooLong = true;
                break;
            }
            audio.samples.insert(audio.samples.end(), block.begin(),
                                 block.begin() + static_cast<long>(count));
            // A short block means the data ended, so no further read is made.
            if (got < kBlockFrames) break;
        }
    } catch (...) {
        // Catches allocation failures from the block or from the insert.
        failed = true;
    }
    sf_close(file);
    if (tooLong || failed) {
        audio.samples.clear();
        // Releases the memory already taken instead of only emptying the vector.
        audio.samples.shrink_to_fit();
        error = "cannot read " + path + ": longer than the " + std::to_string(kMaxInputSamples / channels) +
                " frames the tool renders";
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(audio.samples.size() / channels);
    // SF_COUNT_MAX means the length is unknown, as with a pipe. Otherwise, any frame count other
    // than the declared one fails, and the samples read so far are kept.
    if (info.frames != SF_COUNT_MAX && frames != info.frames) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    return true;
}

namespace {

// The WAV variant of the source, else plain WAV, with float samples.
int outputFormat(int sourceFormat)
{
    int major = SF_FORMAT_WAV;
    // The mask drops the sample encoding. Example: WAVEX with 16-bit PCM becomes WAVEX with float
    // samples, and FLAC becomes WAV with float samples.
    switch (sourceFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64: major = sourceFormat & SF_FORMAT_TYPEMASK; break;
    default: break;
    }
    return major | SF_FORMAT_FLOAT;
}

} // namespace

// Keeps libsndfile out of the header. frames holds the header's count, which may be SF_COUNT_MAX.
struct AudioFileReader::File {
    SNDFILE* handle = nullptr;
    sf_count_t frames = 0;
};

// The File is always allocated, so every method can dereference it.
AudioFileReader::AudioFileReader() : file(std::make_unique<File>()) {}

AudioFileReader::~AudioFileReader()
{
    if (file->handle != nullptr) sf_close(file->handle);
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    SF_INFO info{};
    file->handle = sf_open(path.c_str(), SFM_READ, &info);
    if (file->handle == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The public fields change only when the open succeeds.
    channels = info.channels;
    sampleRate = info.samplerate;
    format = info.format;
    file->frames = info.frames;
    return true;
}

long long AudioFileReader::read(double* samples, long long frames)
{
    // Before open, or for a request of zero or fewer frames, samples is left untouched. Otherwise
    // it must hold frames times channels doubles.
    if (file->handle == nullptr || frames <= 0) return 0;
    const sf_count_t got = sf_readf_double(file->handle, samples, frames);
    // Read errors are reported as 0, the same as the end of the file.
    return got > 0 ? got : 0;
}

long long AudioFileReader::declaredFrames() const { return file->frames == SF_COUNT_MAX ? -1 : file->frames; }

// target owns the temporary file whose descriptor the handle writes through. Once failed is set,
// it stays set.
struct AudioFileWriter::File {
    std::unique_ptr<AtomicFileWriter> target;
    SNDFILE* handle = nullptr;
    std::string path;
    bool failed = false;
};

AudioFileWriter::AudioFileWriter() : file(std::make_unique<File>()) {}

AudioFileWriter::~AudioFileWriter()
{
    // Not finished: the temporary file goes with the atomic writer.
    if (file->handle != nullptr) sf_close(file->handle);
}

bool AudioFileWriter::open(const std::string& path, int channels, int sampleRate, int sourceFormat,
                           std::string& error)
{
    file->path = path;
    file->target = std::make_unique<AtomicFileWriter>(path);
    // On failure no libsndfile handle exists, so finish will abort the temporary file.
    if (!file->target->open()) {
        error = "cannot write " + path + ": the folder refused a new file";
        return false;
    }
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = outputFormat(sourceFormat);
    // libsndfile writes through the temporary file's descriptor and leaves
    // closing it to the atomic writer.
    file->handle = sf_open_fd(file->target->descriptor(), SFM_WRITE, &info, 0);
    if (file->handle == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool AudioFileWriter::write(const double* samples, long long frames)
{
    // A short write fails this call and every later one, and finish then refuses to commit.
    if (file->handle == nullptr || file->failed) return false;
    // A call with no frames writes nothing and only reports the current state.
    if (frames > 0 && sf_writef_double(file->handle, samples, frames) != frames) file->failed = true;
    return !file->failed;
}

bool AudioFileWriter::finish(std::string& error)
{
    bool ok = file->handle != nullptr && !file->failed;
    // The handle is closed before the commit so libsndfile finishes the header in the temporary
    // file. Clearing the handle keeps the destructor from closing it again.
    if (file->handle != nullptr && sf_close(file->handle) != 0) ok = false;
    file->handle = nullptr;
    // The commit is tried only when everything before it succeeded; on any failure the temporary
    // file is discarded.
    if (!ok || !file->target->commit()) {
        file->target->abort();
        error = "cannot write " + file->path + ": the disk refused the data";
        return false;
    }
    return true;
}

bool writeAudioFile(const std::string& path, const AudioBuffer& audio, std::string& error)
{
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = outputFormat(audio.format);
    // Encoded in memory, then stored through the temporary-file-and-rename
    // writer: a failed write leaves any file at path as it was, and no half file.
    MemoryFile memory;
    SF_VIRTUAL_IO io = memoryFileIo();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // frames() is whole frames only, so a trailing partial frame in samples is not written.
    const sf_count_t frames = audio.frames();
    const sf_count_t written = sf_writef_double(file, audio.samples.data(), frames);
    // The close must come first because libsndfile completes the header into memory then; its
    // result is checked below.
    const int closed = sf_close(file);
    if (written != frames || closed != 0 || memory.failed ||
        !writeFileAtomically(path, memory.bytes.data(), memory.bytes.size())) {
        error = "cannot write " + path + ": the disk refused the data";
        return false;
    }
    return true;
}

} // namespace Larkvane
