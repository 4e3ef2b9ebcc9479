/*
 * Reads a preset file's component state into the automatable parameter values, from a byte buffer,
 * an IBStream or a path. The stream and path forms first copy the whole file into memory, refusing
 * anything over kMaxPresetFileSize, then hand the image to readPresetFileBytes. That function
 * wraps the bytes in ByteRangeStream for the SDK's PresetFile parser, checks the class ID and the
 * component entry's bounds, and parses only that entry's range with readStateChunk.
 * PresetFileRefusal records which check failed.
 */
#include "core/state/PresetFileReader.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "base/source/fobject.h"
#include "core/state/ClassIds.h"
#include "core/state/StateChunks.h"
#include "pluginterfaces/base/ibstream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace Larkvane {

using namespace Steinberg;

namespace {

// Read-only stream over a byte range. Seeks outside the range are refused
// and reads never go past its end, whatever positions a file claims.
class ByteRangeStream : public IBStream {
public:
    ByteRangeStream(const unsigned char* data, int64 size) : data(data), size(size) {}
    virtual ~ByteRangeStream() = default;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Zeroing the count first means a caller sees 0 bytes on every refused call.
        if (numBytesRead) *numBytesRead = 0;
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
        const int64 left = size - position;
        // A read near the end is cut short, not refused: with 10 bytes left, a request for 64
        // yields 10 and kResultOk, and at the end it yields 0.
        const int32 n = static_cast<int32>(numBytes < left ? numBytes : left);
        if (n > 0) {
            std::memcpy(buffer, data + position, static_cast<size_t>(n));
            position += n;
        }
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write(void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten) *numBytesWritten = 0;
        return kResultFalse;
    }

    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        // An unknown mode leaves base at -1, which the check below refuses.
        int64 base = 0;
        if (mode == kIBSeekCur)
            base = position;
        else if (mode == kIBSeekEnd)
            base = size;
        else if (mode != kIBSeekSet)
            base = -1;
        int64 target = 0;
        // The overflow of base + pos is checked before the range; a refused seek keeps the old
        // position, which is still reported through result.
        const bool ok =
            base >= 0 && !__builtin_add_overflow(base, pos, &target) && target >= 0 && target <= size;
        if (ok) position = target;
        if (result) *result = position;
        return ok ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos == nullptr) return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IBStream)
        QUERY_INTERFACE(iid, obj, IBStream::iid, IBStream)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refCount;
        if (left == 0) delete this;
        return left;
    }

private:
    const unsigned char* data;
    int64 size;
    int64 position = 0;
    // Starts at 1 so owned() adopts the creating reference; the last release deletes the stream.
    std::atomic<uint32> refCount{1};
};

} // namespace

bool readPresetFileBytes(const void* data, size_t size, double (&values)[kNumAutomatable])
{
    PresetFileRefusal refusal;
    return readPresetFileBytes(data, size, values, refusal);
}

bool readPresetFileBytes(const void* data, size_t size, double (&values)[kNumAutomatable],
                         PresetFileRefusal& refusal)
{
    const auto refuse = [&refusal](PresetFileRefusal::Kind kind) {
        refusal.kind = kind;
        return false;
    };
    refusal = PresetFileRefusal{};
    // A null pointer with size 0 passes this check and goes on as an empty file.
    if (data == nullptr && size > 0) return refuse(PresetFileRefusal::kCannotRead);
    if (size > kMaxPresetFileSize) return refuse(PresetFileRefusal::kTooLarge);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto fileSize = static_cast<int64>(size);

    IPtr<ByteRangeStream> file = owned(new ByteRangeStream(bytes, fileSize));
    Vst::PresetFile preset(file);
    if (!preset.readChunkList()) return refuse(PresetFileRefusal::kNotAPresetFile);
    if (preset.getClassID() != ProcessorUID) return refuse(PresetFileRefusal::kOtherPlugin);

    const Vst::PresetFile::Entry* component = preset.getEntry(Vst::kComponentState);
    // The bounds are checked by subtraction so offset + size cannot overflow: for a 1000-byte
    // file, offset 900 and size 200 give 200 > 100, which is refused.
    if (component == nullptr || component->offset < 0 || component->size < 0 ||
        component->offset > fileSize || component->size > fileSize - component->offset)
        return refuse(PresetFileRefusal::kNoComponentState);

    // The chunk stream starts at the entry's offset and ends with it, so readStateChunk cannot
    // read into the rest of the file.
    IPtr<ByteRangeStream> chunk = owned(new ByteRangeStream(bytes + component->offset, component->size));
    if (!readStateChunk(chunk, values, refusal.state)) return refuse(PresetFileRefusal::kBadComponentState);
    return true;
}

bool readPresetFileStream(IBStream* stream, double (&values)[kNumAutomatable])
{
    if (stream == nullptr) return false;
    int64 start = -1;
    // The stream must seek back to 0 and report it, because the parse needs the whole file.
    if (stream->seek(0, IBStream::kIBSeekSet, &start) != kResultOk || start != 0) return false;
    std::vector<unsigned char> image;
    unsigned char block[65536];
    for (;;) {
        int32 got = 0;
        if (stream->read(block, sizeof(block), &got) != kResultOk || got < 0) return false;
        if (got == 0) break;
        // The limit is checked before appending, so the image never exceeds kMaxPresetFileSize;
        // this form does not report refusal details.
        if (image.size() + static_cast<size_t>(got) > kMaxPresetFileSize) return false;
        image.insert(image.end(), block, block + got);
    }
    return readPresetFileBytes(image.data(), image.size(), values);
}

bool readPresetFilePath(const std::filesystem::path& path, double (&values)[kNumAutomatable])
{
    PresetFileRefusal refusal;
    return readPresetFilePath(path, values, refusal);
}

bool readPresetFilePath(const std::filesystem::path& path, double (&values)[kNumAutomatable],
                        PresetFileRefusal& refusal)
{
    refusal = PresetFileRefusal{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refusal.kind = PresetFileRefusal::kCannotRead;
        return false;
    }
    bool tooLarge = false;
    std::vector<unsigned char> image;
    bool ok = true;
    try {
        unsigned char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof(block));
            // An interrupted read is retried rather than reported.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 || image.size() + static_cast<size_t>(got) > kMaxPresetFileSize) {
                // Only a successful read that would pass the limit counts as too large; a read
                // error becomes kCannotRead.
                tooLarge = got >= 0;
                ok = false;
                break;
            }
            if (got == 0) break;
            image.insert(image.end(), block, block + got);
        }
    } catch (...) {
        // An exception while growing the image becomes kCannotRead, and the descriptor is still
        // closed below.
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        refusal.kind = tooLarge ? PresetFileRefusal::kTooLarge : PresetFileRefusal::kCannotRead;
        return false;
    }
    return readPresetFileBytes(image.data(), image.size(), values, refusal);
}

} // namespace Larkvane
