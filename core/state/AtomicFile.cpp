#include "core/state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Larkvane {

namespace {

constexpr int kMaxAttempts = 100;
constexpr uint64_t kMaxSize = 4294967295u;

bool writeAll(int fd, const unsigned char* data, uint64_t size)
{
    while (size > 0) {
        const size_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<size_t>(size);
        const ssize_t written = ::write(fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<uint64_t>(written);
    }
    return true;
}

// Linux releases the descriptor even when close reports EINTR, so never retry.
int closeOnce(int fd) { return ::close(fd); }

bool syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const bool ok = rc == 0;
    closeOnce(fd);
    return ok;
}

} // namespace

uint64_t monotonicTickMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::filesystem::path temporaryFileName(const std::filesystem::path& path, uint64_t processId,
                                        uint64_t tickMs, int attempt)
{
    const std::string suffix =
        ".tmp-" + std::to_string(processId) + "-" + std::to_string(tickMs) + "-" + std::to_string(attempt);
    std::string name = path.filename().native();
    if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
    return path.parent_path() / (name + suffix);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path targetPath, uint64_t (*tickSource)())
    : target(std::move(targetPath)), ticks(tickSource)
{}

AtomicFileWriter::~AtomicFileWriter() { abort(); }

bool AtomicFileWriter::open()
{
    if (fd >= 0 || target.empty() || !target.has_filename() || ticks == nullptr) return false;
    try {
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            // A name that is taken belongs to someone else: only the file
            // this writer created is ever removed.
            const std::filesystem::path name =
                temporaryFileName(target, static_cast<uint64_t>(::getpid()), ticks(), attempt);
            do {
                fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                temp = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
    } catch (...) {
        abort();
    }
    return false;
}

bool AtomicFileWriter::write(const void* data, uint64_t size)
{
    if (fd < 0 || (data == nullptr && size > 0)) return false;
    return writeAll(fd, static_cast<const unsigned char*>(data), size);
}

bool AtomicFileWriter::commit()
{
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    bool ok = rc == 0;
    if (closeOnce(fd) != 0 && errno != EINTR) ok = false;
    fd = -1;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        temp.clear();
        // The new name must survive a crash too: flush the folder entry.
        try {
            return syncFolder(target.parent_path());
        } catch (...) {
            return false;
        }
    }
    ::unlink(temp.c_str());
    temp.clear();
    return false;
}

void AtomicFileWriter::abort()
{
    if (fd >= 0) closeOnce(fd);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
}

bool writeFileAtomicallyWithTicks(const std::filesystem::path& path, const void* data, uint64_t size,
                                  uint64_t (*tickSource)())
{
    if (path.empty() || !path.has_filename() || (data == nullptr && size > 0) || size > kMaxSize ||
        tickSource == nullptr)
        return false;
    try {
        AtomicFileWriter writer(path, tickSource);
        return writer.open() && writer.write(data, size) && writer.commit();
    } catch (...) {
        return false;
    }
}

bool writeFileAtomically(const std::filesystem::path& path, const void* data, uint64_t size)
{
    return writeFileAtomicallyWithTicks(path, data, size, &monotonicTickMs);
}

} // namespace Larkvane
