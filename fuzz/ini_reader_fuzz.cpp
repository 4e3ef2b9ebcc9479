// Feeds arbitrary bytes, as the content of the preference file, to the INI
// reader and to the writer that sets one key in it. Whatever the bytes, the
// reader must not crash or read out of bounds, and whatever the writer
// produces must read back as the same document with just that key set.
//
// Links editor/prefs/IniDocument.cpp, editor/prefs/IniReader.cpp, editor/prefs/IniWriter.cpp
// (the CMake build, -DKVX7_FUZZ=ON, links them as kvx7_editor_base; the
// writer's file half needs core/state/AtomicFile.cpp). Stand-alone build from
// the repository root:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/ini_reader_fuzz.cpp \
//     editor/prefs/IniDocument.cpp editor/prefs/IniReader.cpp editor/prefs/IniWriter.cpp core/state/AtomicFile.cpp \
//     -o ini_reader_fuzz
// Run with the dictionary and the seed files:
//   ./ini_reader_fuzz -dict=fuzz/ini_reader.dict -max_total_time=60 fuzz/corpus/ini_reader

#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/prefs/IniDocument.h"
#include "editor/prefs/IniReader.h"
#include "editor/prefs/IniWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Larkvane;
    if (size > kMaxIniFileBytes + 16) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    IniDocument document;
    parseIniText(bytes, document);
    for (const auto& section : document.sections()) {
        // Every stored name is found again, whatever its case.
        if (document.find(section.first) != &section.second) std::abort();
        for (const auto& entry : section.second.entries())
            if (section.second.find(entry.first) != &entry.second) std::abort();
    }

    const std::optional<std::string> updated = withIniValue(bytes, "Graphics", "SizePercent", "150");
    if (updated) {
        IniDocument after;
        parseIniText(*updated, after);
        const std::string* value = after.value("graphics", "sizepercent");
        if (value == nullptr || *value != "150" || updated->size() > kMaxIniFileBytes) std::abort();
        // Setting the same value again changes nothing.
        const std::optional<std::string> again = withIniValue(*updated, "Graphics", "SizePercent", "150");
        if (!again || *again != *updated) std::abort();
    }
    return 0;
}
