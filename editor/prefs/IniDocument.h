#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Larkvane {

// Trimming removes space, tab, line feed, carriage return, form feed and
// vertical tab at both ends.
void trimWhitespace(std::string& text);
// Lower-cases the ASCII letters A to Z only; every other byte (UTF-8 sequences
// included) stays as it is, whatever the locale.
void toLowerInPlace(std::string& text);

// One section of an INI document: keys in the order they first appeared,
// stored trimmed and lower-cased; values as read.
class IniSection {
public:
    // The value of a key, appending the key with an empty value when absent.
    std::string& operator[](std::string key);
    // The value of a key, or null when absent; adds nothing.
    const std::string* find(std::string key) const;

    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// A parsed INI file: sections in the order their names first appeared, names
// stored trimmed and lower-cased, so [ Graphics ] and [GRAPHICS] are one.
class IniDocument {
public:
    // The section, appending an empty one when absent.
    IniSection& operator[](std::string name);
    // The section, or null when absent; adds nothing.
    const IniSection* find(std::string name) const;
    // The value of a key, or null when the section or key is absent.
    const std::string* value(const std::string& section, const std::string& key) const;

    void clear();
    const std::vector<std::pair<std::string, IniSection>>& sections() const { return sections_; }

private:
    std::vector<std::pair<std::string, IniSection>> sections_;
    std::unordered_map<std::string, size_t> index_;
};

enum class IniLineKind { kEmpty = 0, kComment = 1, kSection = 2, kKeyValue = 3, kInvalid = 4 };

struct IniLine {
    std::string name;  // section name or key
    std::string value; // value of a key line
};

// The line grammar shared by the reader and the writer:
//   blank                       kEmpty
//   ; text                      kComment (after leading blanks)
//   [ name ] text               kSection; a ';' ends the header, text after the last ']' is ignored
//   key = value                 kKeyValue at the first '=' not written as "\="; "\=" in the key
//                               stands for '=', in the value it stays as written
//   anything else               kInvalid
// Names and values come out trimmed (not lower-cased).
IniLineKind classifyIniLine(std::string line, IniLine& result);

// Position of the '=' that separates key and value in `line` as classified
// above (the line untrimmed), or npos when there is none.
size_t iniSeparatorPosition(const std::string& line);

} // namespace Larkvane
