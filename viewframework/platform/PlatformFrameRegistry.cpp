/*
 * Maps each platform type to its name through a fixed table, and keeps the registry of frame
 * factories by type name. The registry is a function-local static map built on its first use,
 * already holding the built-in "Headless" factory. Register replaces or removes an entry, and find
 * copies one out.
 */
#include "IPlatformFrame.h"

#include <cstring>
#include <map>

namespace VSTGUI {

namespace {
struct TypeName {
    PlatformType type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {PlatformType::kHWND, "HWND"},         {PlatformType::kNSView, "NSView"},
    {PlatformType::kUIView, "UIView"},     {PlatformType::kX11EmbedWindowID, "X11EmbedWindowID"},
    {PlatformType::kHeadless, "Headless"},
};

// A function-local static is built on the first call, whatever order other files' static
// initialisers run in, so registering during that initialisation still finds the map.
std::map<std::string, PlatformFrameFactory>& factories()
{
    static std::map<std::string, PlatformFrameFactory> map{{"Headless", &createHeadlessPlatformFrame}};
    return map;
}
} // namespace

const char* platformTypeName(PlatformType type)
{
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    return "";
}

// A null name matches nothing. The match is exact and case-sensitive, and type is written only
// when a name matches.
bool platformTypeFromName(const char* name, PlatformType& type)
{
    if (!name) return false;
    for (const auto& t : kTypeNames)
        if (std::strcmp(t.name, name) == 0) {
            type = t.type;
            return true;
        }
    return false;
}

PlatformFrameFactory registerPlatformFrameFactory(const std::string& typeName, PlatformFrameFactory factory)
{
    auto& map = factories();
    PlatformFrameFactory previous;
    auto it = map.find(typeName);
    if (it != map.end()) previous = it->second;
    // An empty factory unregisters the name. Either way the caller gets back the factory that was
    // there, empty when there was none.
    if (factory)
        map[typeName] = std::move(factory);
    else if (it != map.end())
        map.erase(it);
    return previous;
}

PlatformFrameFactory findPlatformFrameFactory(const std::string& typeName)
{
    auto& map = factories();
    auto it = map.find(typeName);
    return it == map.end() ? PlatformFrameFactory() : it->second;
}

} // namespace VSTGUI
