/*
 * Stores INI sections and keys as vectors in first-seen order, each paired with a hash map from
 * the normalised name (trimmed, ASCII lower-cased) to its vector position, and classifies single
 * lines for the reader and the writer. Both levels follow one pattern: operator[] looks up the
 * normalised name and appends when it is absent, while find looks it up without adding anything.
 * classifyIniLine trims a copy of the line and then tests for blank, comment, section header and
 * key/value in that order. It uses iniSeparatorPosition so that an escaped "\=" never splits a
 * pair.
 */
#include "editor/prefs/IniDocument.h"

namespace Larkvane {

namespace {

bool isIniWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void normaliseName(std::string& name)
{
    // Trimming comes before lower-casing, so " Graphics " and "GRAPHICS" both become the same name
    // "graphics".
    trimWhitespace(name);
    toLowerInPlace(name);
}

// Replaces every "\=" (left to right, not overlapping) by `replacement`.
std::string replaceEscapedEquals(const std::string& text, const char* replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '=') {
            out += replacement;
            // Skips the '=' just consumed, so "a\=b" with the replacement "=" gives "a=b".
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void trimWhitespace(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && isIniWhitespace(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && isIniWhitespace(text[begin])) ++begin;
    text = text.substr(begin, end - begin);
}

void toLowerInPlace(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string& IniSection::operator[](std::string key)
{
    normaliseName(key);
    const auto found = index_.find(key);
    // The map holds positions, not references. The returned reference points into entries_ and
    // stays valid only until the next append, which may reallocate the vector.
    if (found != index_.end()) return entries_[found->second].second;
    // The index entry is added first because the next line moves key into the vector.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::string());
    return entries_.back().second;
}

const std::string* IniSection::find(std::string key) const
{
    normaliseName(key);
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
}

IniSection& IniDocument::operator[](std::string name)
{
    normaliseName(name);
    const auto found = index_.find(name);
    if (found != index_.end()) return sections_[found->second].second;
    index_.emplace(name, sections_.size());
    sections_.emplace_back(std::move(name), IniSection());
    return sections_.back().second;
}

const IniSection* IniDocument::find(std::string name) const
{
    normaliseName(name);
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &sections_[found->second].second;
}

const std::string* IniDocument::value(const std::string& section, const std::string& key) const
{
    const IniSection* s = find(section);
    return s ? s->find(key) : nullptr;
}

void IniDocument::clear()
{
    sections_.clear();
    index_.clear();
}

size_t iniSeparatorPosition(const std::string& line)
{
    // Escaped equals signs become two blanks so the positions stay the same.
    return replaceEscapedEquals(line, "  ").find('=');
}

IniLineKind classifyIniLine(std::string line, IniLine& result)
{
    result.name.clear();
    result.value.clear();
    trimWhitespace(line);
    if (line.empty()) return IniLineKind::kEmpty;
    if (line[0] == ';') return IniLineKind::kComment;
    if (line[0] == '[') {
        // A ';' ends the header before the closing bracket is searched for, so "[a] ; [b]" names
        // a. "[a ; x]" has no ']' left and falls through to the key/value test.
        const size_t semicolon = line.find(';');
        if (semicolon != std::string::npos) line.resize(semicolon);
        // The last ']' closes the name, so "[a]b]" gives "a]b" and "[]" gives an empty name.
        const size_t close = line.rfind(']');
        if (close != std::string::npos) {
            result.name = line.substr(1, close - 1);
            trimWhitespace(result.name);
            return IniLineKind::kSection;
        }
    }
    const size_t separator = iniSeparatorPosition(line);
    if (separator == std::string::npos) return IniLineKind::kInvalid;
    result.name = line.substr(0, separator);
    trimWhitespace(result.name);
    // Unescaping follows trimming. For example, "a\=b = 1" has its separator at 5, which gives the
    // key "a=b" and the value "1".
    result.name = replaceEscapedEquals(result.name, "=");
    result.value = line.substr(separator + 1);
    trimWhitespace(result.value);
    return IniLineKind::kKeyValue;
}

} // namespace Larkvane
