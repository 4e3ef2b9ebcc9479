/*
 * Looks up and instantiates classes in a plug-in factory the way a host does, and formats class
 * IDs for the error text that creation failures carry.
 */
#include "host/ClassCreation.h"

#include <cstdio>
#include <cstring>

namespace Larkvane {

using namespace Steinberg;

// Scans entries in index order and returns the first whose category matches; entries the factory
// cannot describe are skipped, and info is left untouched when nothing matches.
bool findClassByCategory(IPluginFactory* factory, const char* category, PClassInfo& info)
{
    if (factory == nullptr || category == nullptr) return false;
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo candidate;
        if (factory->getClassInfo(i, &candidate) != kResultOk) continue;
        if (std::strncmp(candidate.category, category, PClassInfo::kCategorySize) == 0) {
            info = candidate;
            return true;
        }
    }
    return false;
}

FUnknown* createByClassId(IPluginFactory* factory, const TUID cid, const TUID iid, std::string& error)
{
    // Cleared first so that a successful call always leaves error empty.
    error.clear();
    if (factory == nullptr) {
        error = "no factory";
        return nullptr;
    }
    void* obj = nullptr;
    const tresult result = factory->createInstance(cid, iid, &obj);
    if (result != kResultOk || obj == nullptr) {
        error = "cannot create class " + classIdText(cid) + " (result " + std::to_string(result) + ")";
        return nullptr;
    }
    return static_cast<FUnknown*>(obj);
}

std::string classIdText(const TUID cid)
{
    char text[40];
    const auto* b = reinterpret_cast<const unsigned char*>(cid);
    // The 16 bytes print in memory order as 32 hex digits and four dashes, 36 characters plus the
    // terminator, within the 40-byte buffer.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

} // namespace Larkvane
