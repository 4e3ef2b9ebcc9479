/*
 * Turns a preference file into an IniDocument in three stages. readIniFileBytes fetches at most
 * kMaxIniFileBytes from a regular file, splitIniLines cuts the bytes into the reader's lines, and
 * parseIniText classifies each line and fills the sections in order. IniReader reads in its
 * constructor and keeps the bytes and the status, so read and readTextLines can work on them
 * later. loadIniFile is the one-call path.
 */
#include "editor/prefs/IniReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Larkvane {

namespace {

bool startsWithBom(const std::string& bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
           static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF;
}

} // namespace

std::vector<std::string> splitIniLines(const std::string& bytes, bool* hasBom)
{
    const bool bom = startsWithBom(bytes);
    if (hasBom) *hasBom = bom;
    std::vector<std::string> lines;
    if (bytes.empty()) return lines;
    std::string current;
    // Starting at 3 skips only the byte-order mark; an empty first line after it still counts as a
    // line.
    for (size_t i = bom ? 3 : 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else if (c != '\0' && c != '\r') {
            current += c;
        }
    }
    // The text after the last line feed is always pushed, so "a\r\nb\n" gives "a", "b" and a final
    // "".
    lines.push_back(std::move(current));
    return lines;
}

void parseIniText(const std::string& bytes, IniDocument& document)
{
    document.clear();
    bool inSection = false;
    std::string sectionName;
    IniLine line;
    for (const std::string& text : splitIniLines(bytes)) {
        if (text.size() > kMaxIniLineBytes) continue;
        switch (classifyIniLine(text, line)) {
        case IniLineKind::kSection:
            sectionName = line.name;
            inSection = true;
            // Creates the section even when no pair follows, so an empty header still shows in
            // sections().
            document[sectionName];
            break;
        case IniLineKind::kKeyValue:
            // The section name is passed as read; the document's operator[] trims and lower-cases
            // both it and the key. A repeated key overwrites the value at its first position.
            if (inSection) document[sectionName][line.name] = line.value;
            break;
        default: break;
        }
    }
}

IniReadStatus readIniFileBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    if (path.empty()) return IniReadStatus::kMissing;
    // Non-blocking so a FIFO in the file's place cannot stall the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? IniReadStatus::kMissing : IniReadStatus::kUnreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return IniReadStatus::kUnreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return IniReadStatus::kNotAFile;
    }
    // Read one byte past the bound so a file that grew since fstat is caught too.
    std::string buffer(kMaxIniFileBytes + 1, '\0');
    size_t filled = 0;
    IniReadStatus status = IniReadStatus::kOk;
    // Example: a 65537-byte file fills all 65537 slots and then fails the bound check below as
    // kTooLarge. A 100-byte file stops at got == 0 with filled at 100.
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, &buffer[filled], buffer.size() - filled);
        if (got < 0) {
            // An interrupted read is retried rather than reported as a failure.
            if (errno == EINTR) continue;
            status = IniReadStatus::kUnreadable;
            break;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    if (status != IniReadStatus::kOk) return status;
    if (filled > kMaxIniFileBytes) return IniReadStatus::kTooLarge;
    buffer.resize(filled);
    bytes = std::move(buffer);
    return IniReadStatus::kOk;
}

IniReader::IniReader(const std::string& path) : status(readIniFileBytes(path, bytes)) {}

std::vector<std::string> readTextLines(IniReader& reader)
{
    if (!reader.isOpen()) return {};
    return splitIniLines(reader.bytes, &reader.hasBom);
}

bool IniReader::read(IniDocument& document)
{
    if (!isOpen()) return false;
    parseIniText(bytes, document);
    // Set here because read does not go through splitIniLines, the function that otherwise reports
    // the mark.
    hasBom = startsWithBom(bytes);
    return true;
}

bool loadIniFile(const std::string& path, IniDocument& document)
{
    // Cleared before the path check, so every failure, including an empty path or a missing file,
    // leaves an empty document.
    document.clear();
    if (path.empty()) return false;
    IniReader reader(path);
    return reader.read(document);
}

} // namespace Larkvane
