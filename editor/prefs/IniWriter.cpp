/*
 * Rewrites an INI file's bytes to set one key while keeping every other line, then writes the
 * result atomically. splitRawLines keeps each line's own ending, and readerView shows each line as
 * the reader would see it. A walk with classifyIniLine then finds either the key's last line or
 * the insertion point in the wanted section. The edited text is parsed again alongside the old
 * one, and onlyKeyChanged refuses any result whose document differs from the old one in more than
 * the set key. writeIniValue resolves a link, reads the bytes under the reader's bounds and passes
 * the result to writeFileAtomically.
 */
#include "editor/prefs/IniWriter.h"

#include <vector>

#include "core/state/AtomicFile.h"
#include "editor/prefs/IniDocument.h"
#include "editor/prefs/IniReader.h"

namespace Larkvane {

namespace {

// One line of the file as stored: its bytes and its own line ending.
struct RawLine {
    std::string body;       // without the line ending
    std::string terminator; // "\n", "\r\n" or "" for a last line without one
};

std::vector<RawLine> splitRawLines(const std::string& bytes)
{
    std::vector<RawLine> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t feed = bytes.find('\n', start);
        RawLine line;
        if (feed == std::string::npos) {
            line.body = bytes.substr(start);
            start = bytes.size();
        } else {
            size_t end = feed;
            // Only a carriage return directly before the line feed counts as part of the ending;
            // one anywhere else stays in body.
            if (end > start && bytes[end - 1] == '\r') {
                --end;
                line.terminator = "\r\n";
            } else {
                line.terminator = "\n";
            }
            line.body = bytes.substr(start, end - start);
            start = feed + 1;
        }
        // No line is pushed for empty input or after a final line feed, so "a\n" gives one line
        // with terminator "\n".
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line as the reader sees it: carriage returns and zero bytes dropped,
// the byte-order mark dropped from the first line.
std::string readerView(const std::string& body, bool first)
{
    size_t begin = 0;
    if (first && body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF &&
        static_cast<unsigned char>(body[1]) == 0xBB && static_cast<unsigned char>(body[2]) == 0xBF)
        begin = 3;
    std::string text;
    text.reserve(body.size() - begin);
    for (size_t i = begin; i < body.size(); ++i)
        if (body[i] != '\0' && body[i] != '\r') text += body[i];
    return text;
}

bool hasLineBreakOrZero(const std::string& text)
{
    // The string is built with length 3 so that the zero byte is part of the set; a plain C string
    // would end at it.
    return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

bool writableNames(const std::string& section, const std::string& key, const std::string& value)
{
    std::string trimmed;
    for (const std::string* text : {&section, &key, &value}) {
        trimmed = *text;
        trimWhitespace(trimmed);
        // A name or value with outer blanks would come back trimmed by the reader, and a line
        // break or zero byte would split the line or lose part of it.
        if (trimmed != *text || hasLineBreakOrZero(*text)) return false;
    }
    // A ';' would end the header early, and a ']' would change which bracket closes it.
    if (section.empty() || section.find_first_of("];") != std::string::npos) return false;
    // An '=' or '\' would move or escape the separator, and a leading ';' or '[' would make the
    // line a comment or a header.
    if (key.empty() || key.find_first_of("=\\") != std::string::npos || key[0] == ';' || key[0] == '[')
        return false;
    return value.size() <= kMaxIniLineBytes / 2;
}

bool sameEntries(const IniSection& a, const IniSection& b) { return a.entries() == b.entries(); }

// `after` must read as `before` with only section/key set to value.
bool onlyKeyChanged(const IniDocument& before, const IniDocument& after, const std::string& section,
                    const std::string& key, const std::string& value)
{
    // Setting the key on a copy of the old document gives what the rewritten text must parse to.
    // The two are then compared section by section and entry by entry, with names and values
    // matched exactly.
    IniDocument expected = before;
    expected[section][key] = value;
    const auto& x = expected.sections();
    const auto& y = after.sections();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].first != y[i].first || !sameEntries(x[i].second, y[i].second)) return false;
    return true;
}

} // namespace

std::optional<std::string> withIniValue(const std::string& bytes, const std::string& section,
                                        const std::string& key, const std::string& value)
{
    if (!writableNames(section, key, value) || bytes.size() > kMaxIniFileBytes) return std::nullopt;
    std::string wantedSection = section;
    std::string wantedKey = key;
    // These lower-cased copies are compared below with the lower-cased parsed names. No trimming
    // is needed, because writableNames has already refused untrimmed names.
    toLowerInPlace(wantedSection);
    toLowerInPlace(wantedKey);

    std::vector<RawLine> lines = splitRawLines(bytes);
    std::string newline = "\n";
    // The first line ending found is used for new lines; a file with no ending at all, including
    // an empty one, uses "\n".
    for (const RawLine& line : lines)
        if (!line.terminator.empty()) {
            newline = line.terminator;
            break;
        }

    // Walk the lines as the reader does, remembering the key's last line in
    // the section and the place after the section's last block.
    long keyLine = -1;
    long insertAfter = -1;
    bool inWanted = false;
    IniLine parsed;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = readerView(lines[i].body, i == 0);
        // Lines the reader skips for their length are skipped here too, so they can neither open a
        // section nor hold the key.
        if (text.size() > kMaxIniLineBytes) continue;
        const IniLineKind kind = classifyIniLine(text, parsed);
        if (kind == IniLineKind::kSection) {
            toLowerInPlace(parsed.name);
            inWanted = parsed.name == wantedSection;
            // A later header of the same section moves the insertion point there, so a new pair
            // joins the last block of a section written twice.
            if (inWanted) insertAfter = static_cast<long>(i);
        } else if (kind == IniLineKind::kKeyValue && inWanted) {
            // Only pairs move the insertion point, so comments and unknown lines after the
            // section's last pair stay after the new line.
            insertAfter = static_cast<long>(i);
            toLowerInPlace(parsed.name);
            // The last match is kept because the reader lets a later repeat of the key supply the
            // value.
            if (parsed.name == wantedKey) keyLine = static_cast<long>(i);
        }
    }

    const std::string pair = key + "=" + value;
    if (keyLine >= 0) {
        RawLine& line = lines[static_cast<size_t>(keyLine)];
        const std::string text = readerView(line.body, keyLine == 0);
        const size_t separator = iniSeparatorPosition(text);
        if (separator == std::string::npos) return std::nullopt;
        // Keep the key as written and the blanks after its '='.
        size_t valueStart = separator + 1;
        // Example: "Size =  120" has its '=' at 5 and valueStart stops at 8, so the line becomes
        // "Size =  " followed by the new value.
        while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t'))
            ++valueStart;
        line.body = text.substr(0, valueStart) + value;
    } else if (insertAfter >= 0) {
        RawLine& previous = lines[static_cast<size_t>(insertAfter)];
        // The line before the new one may be the file's last line with no ending; it is given one
        // so that the new pair starts on its own line.
        if (previous.terminator.empty()) previous.terminator = newline;
        lines.insert(lines.begin() + insertAfter + 1, RawLine{pair, newline});
    } else {
        // When the section is absent, its header uses the caller's spelling and is appended at the
        // end, after an ending is added to a last line that had none.
        if (!lines.empty() && lines.back().terminator.empty()) lines.back().terminator = newline;
        lines.push_back(RawLine{"[" + section + "]", newline});
        lines.push_back(RawLine{pair, newline});
    }

    std::string result;
    result.reserve(bytes.size() + pair.size() + section.size() + 8);
    for (const RawLine& line : lines) result += line.body + line.terminator;
    // The grown text must meet the same bound the reader applies, so a file written here can
    // always be read back.
    if (result.size() > kMaxIniFileBytes) return std::nullopt;

    IniDocument before;
    IniDocument after;
    parseIniText(bytes, before);
    parseIniText(result, after);
    // Parsing both texts and comparing them stops any result from being returned if the reader
    // would see it differ in more than this one key.
    if (!onlyKeyChanged(before, after, section, key, value)) return std::nullopt;
    return result;
}

bool writeIniValue(const std::filesystem::path& path, const std::string& section, const std::string& key,
                   const std::string& value)
{
    if (path.empty()) return false;
    // A preference file that is a link (kept in a dotfiles folder, say) stays
    // a link: the file it points to is the one replaced.
    std::error_code error;
    std::filesystem::path target = path;
    // A link is resolved with canonical, which fails for a broken link; in that case nothing is
    // written.
    if (std::filesystem::is_symlink(path, error)) {
        target = std::filesystem::canonical(path, error);
        if (error) return false;
    }
    std::string bytes;
    const IniReadStatus status = readIniFileBytes(target.string(), bytes);
    // A missing file reads as empty bytes, so the section and key are appended to an empty text
    // and the file is created; any other read failure stops here.
    if (status != IniReadStatus::kOk && status != IniReadStatus::kMissing) return false;
    const std::optional<std::string> updated = withIniValue(bytes, section, key, value);
    if (!updated) return false;
    return writeFileAtomically(target, updated->data(), updated->size());
}

} // namespace Larkvane
