#include "core/state/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// ".tmp-<digits>-<digits>-<digits>" at the end of a file name: the suffix
// temporaryFileName gives (the attempt number has one or two digits).
bool endsWithTemporarySuffix(const char* name)
{
    const size_t length = std::strlen(name);
    size_t end = length;
    for (int group = 0; group < 3; ++group) {
        size_t start = end;
        while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
        const size_t digits = end - start;
        if (digits == 0 || digits > 20 || (group == 0 && digits > 2)) return false;
        if (start == 0) return false;
        if (group < 2) {
            if (name[start - 1] != '-') return false;
            end = start - 1;
        } else {
            end = start;
        }
    }
    static constexpr char kTag[] = ".tmp-";
    constexpr size_t tagLength = sizeof kTag - 1;
    // The tag must follow some part of the target's own name.
    return end > tagLength && std::memcmp(name + end - tagLength, kTag, tagLength) == 0;
}

} // namespace

bool isTemporaryFileName(const std::string& fileName) { return endsWithTemporarySuffix(fileName.c_str()); }

int removeStaleTemporaryFiles(const std::filesystem::path& folder, int64_t minimumAgeSeconds)
{
    const std::string where = folder.empty() ? std::string(".") : folder.native();
    const int dirFd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        closeOnce(dirFd);
        return 0;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (!endsWithTemporarySuffix(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only plain files of this user that nobody wrote to for a while.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now.tv_sec - st.st_mtim.tv_sec < minimumAgeSeconds) continue;
        // A writer holds a lock on its temporary file while it is open; the
        // kernel drops it when the writer dies, however it dies.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        const bool same =
            ::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev;
        if (same && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
        }
        closeOnce(fd);
    }
    ::closedir(dir);
    return removed;
}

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
        // A target that is a link stays one: the file it points to is the
        // one replaced.
        std::error_code error;
        if (std::filesystem::is_symlink(target, error)) {
            std::filesystem::path resolved = std::filesystem::canonical(target, error);
            if (error) return false;
            target = std::move(resolved);
        }
        // The replacement keeps the old file's permissions; a new file gets
        // the default ones (0666 less the umask).
        struct stat old {};
        const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        removeStaleTemporaryFiles(target.parent_path(), kStaleTemporaryAgeSeconds);
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            // A name that is taken belongs to someone else: only the file
            // this writer created is ever removed.
            const std::filesystem::path name =
                temporaryFileName(target, static_cast<uint64_t>(::getpid()), ticks(), attempt);
            do {
                fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0) {
                temp = name;
                // Marks the file as in use until this writer closes it (or dies).
                bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (ok && replacing) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
                if (!ok) {
                    abort();
                    return false;
                }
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
