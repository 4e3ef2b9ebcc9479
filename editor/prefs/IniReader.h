#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "editor/prefs/IniDocument.h"

namespace Larkvane {

// Anyone can edit the preference file, so what is read from it is bounded:
// a larger file is refused whole, a longer line is skipped as unknown.
constexpr size_t kMaxIniFileBytes = 64 * 1024;
constexpr size_t kMaxIniLineBytes = 4096;

// Splits file bytes into lines the way the reader sees them: a line feed ends
// a line, carriage returns and zero bytes are dropped wherever they stand, a
// leading UTF-8 byte-order mark is skipped (reported in `hasBom`). The last
// line is kept even when empty; empty bytes give no lines at all.
std::vector<std::string> splitIniLines(const std::string& bytes, bool* hasBom = nullptr);

// Fills `document` (emptied first) from file bytes. Lines the grammar does not
// know, lines above the length bound and pairs before the first section are
// skipped; a repeated key keeps its first position and takes the later value.
void parseIniText(const std::string& bytes, IniDocument& document);

enum class IniReadStatus { kOk, kMissing, kUnreadable, kNotAFile, kTooLarge };

// Reads a whole file of at most kMaxIniFileBytes bytes. Only regular files
// are read (a folder, FIFO or device in its place is kNotAFile); opening does
// not block. `bytes` is filled on kOk only.
IniReadStatus readIniFileBytes(const std::string& path, std::string& bytes);

// The reader of one file, opened at construction; a failed open leaves it
// closed without raising anything.
class IniReader {
public:
    explicit IniReader(const std::string& path);

    // False when the file could not be read; otherwise fills the document.
    bool read(IniDocument& document);

    bool isOpen() const { return status == IniReadStatus::kOk; }
    IniReadStatus readStatus() const { return status; }

    bool hasBom = false;

private:
    friend std::vector<std::string> readTextLines(IniReader& reader);
    std::string bytes; // before `status`, which the constructor fills from it
    IniReadStatus status;
};

// The reader's lines (empty when the file could not be read).
std::vector<std::string> readTextLines(IniReader& reader);

// Empties the document, then reads the file at `path` (UTF-8) into it. False
// for an empty path or a file that cannot be read; a missing file leaves the
// document empty.
bool loadIniFile(const std::string& path, IniDocument& document);

} // namespace Larkvane
