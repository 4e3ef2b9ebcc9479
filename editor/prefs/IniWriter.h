#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace Larkvane {

// The text of an INI file with one key set, on the reader's line grammar:
// the key's last line in the section gets the new value (the text up to its
// '=' kept), or a "key=value" line is added after the section's last pair,
// or the section is appended at the end. Every other line stays byte for
// byte; new lines take the file's own line ending. Nothing when a name or
// value cannot be written on one line, or when the result would not read
// back as the old document with just this key set (which keeps unknown or
// odd content safe), or when it would exceed the reader's size bound.
std::optional<std::string> withIniValue(const std::string& bytes, const std::string& section,
                                        const std::string& key, const std::string& value);

// Sets one key in the file at `path`, writing the whole file through a
// temporary file renamed over it, so a crash leaves the old or the new file
// whole. A missing file is created; a file that cannot be read, a folder in
// its place or a file above the size bound is left alone and gives false.
bool writeIniValue(const std::filesystem::path& path, const std::string& section, const std::string& key,
                   const std::string& value);

} // namespace Larkvane
