#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace Larkvane {

// Stores `size` bytes as the whole content of the file at `path`: the bytes go
// to a fresh temporary file in the same folder, which is flushed to disk and
// then renamed over the target. An existing file is therefore either replaced
// whole or left untouched. Returns false on any failure (the temporary file is
// removed again); the target is never opened for writing.
bool writeFileAtomically(const std::filesystem::path& path, const void* data, uint64_t size);

// Name of the temporary file for one attempt: the target's file name followed
// by ".tmp-<pid>-<ms ticks>-<attempt>", in the target's folder. The target's
// part is shortened when needed so the file name stays within NAME_MAX bytes.
std::filesystem::path temporaryFileName(const std::filesystem::path& path, uint64_t processId,
                                        uint64_t tickMs, int attempt);

// True for a file name that ends the way temporaryFileName ends names.
bool isTemporaryFileName(const std::string& fileName);

// Temporary files a writer left behind in `folder` (it was killed, or the
// machine went down mid-save) are removed the next time a writer opens
// there: names in temporaryFileName's form, plain files of this user, not
// modified for `minimumAgeSeconds` and not held open by a live writer.
// Returns how many were removed.
constexpr int64_t kStaleTemporaryAgeSeconds = 60;
int removeStaleTemporaryFiles(const std::filesystem::path& folder, int64_t minimumAgeSeconds);

// Milliseconds of the monotonic clock.
uint64_t monotonicTickMs();

// A file written piece by piece that appears at its path whole or not at all:
// open() creates the temporary file beside the target, write() (or writing
// to descriptor()) appends, commit() flushes it and renames it over the
// target. A writer destroyed before a successful commit removes its
// temporary file, so a failure anywhere leaves the old file untouched.
// The new file takes the permission bits of the file it replaces; a target
// that is a symbolic link stays a link and the file it points to is
// replaced. The open temporary file carries an flock so that another
// writer's clean-up never takes it for a stale one.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path target, uint64_t (*tickSource)() = &monotonicTickMs);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open();
    // The temporary file's descriptor while open, else -1.
    int descriptor() const { return fd; }
    bool write(const void* data, uint64_t size);
    bool commit();
    // Closes and removes the temporary file; the target stays as it was.
    void abort();

private:
    std::filesystem::path target;
    std::filesystem::path temp;
    uint64_t (*ticks)();
    int fd = -1;
};

// The same write with the tick source given, so name collisions can be staged.
bool writeFileAtomicallyWithTicks(const std::filesystem::path& path, const void* data, uint64_t size,
                                  uint64_t (*tickSource)());

} // namespace Larkvane
