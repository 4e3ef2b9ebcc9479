#pragma once
// Turning a preset name into a file name.
#include <cstddef>
#include <string>

// Longest cleaned name in bytes: with ".vstpreset" the file name stays within
// the 255 bytes a file-system name may have.
constexpr size_t kMaxPresetFileNameBytes = 245;

// Removes control bytes (below 0x20) and the characters < > : " / \ | ? *;
// bytes of UTF-8 sequences stay.
std::string removeForbiddenFileNameChars(std::string text);

// A name that can serve as a file name: forbidden characters removed,
// leading spaces dropped, cut to kMaxPresetFileNameBytes on a UTF-8 character
// boundary, trailing spaces and dots dropped (a leading dot stays). May be empty.
std::string sanitizePresetFileName(std::string text);

// The name the save dialog proposes for a preset: the cleaned preset name,
// or "KVX7" when nothing is left, followed by ".vstpreset".
std::string defaultPresetSaveName(const std::string& presetName);
