// kvx7-info: loads the bundle as a host does and lists its factory and
// classes; with --parameters also the controller's parameters.

#include "host/ClassCreation.h"
#include "host/HostText.h"
#include "host/HostedPlugin.h"
#include "host/PluginModule.h"

#include "pluginterfaces/base/ustring.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Larkvane;

namespace {

// Goes to stderr even for --help, which still exits with 0.
void printUsage()
{
    std::fprintf(stderr,
                 "usage: kvx7-info [--parameters] [BUNDLE]\n"
                 "  BUNDLE defaults to %s\n",
                 KVX7_DEFAULT_BUNDLE);
}

// Prints the richest class record the factory offers: the Unicode one from IPluginFactory3, then
// IPluginFactory2's converted by fromAscii, then the plain PClassInfo. The interface queries give
// null when the factory lacks them.
void printClasses(IPluginFactory* factory)
{
    FUnknownPtr<IPluginFactory3> factory3(factory);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    const int32 count = factory->countClasses();
    std::printf("Classes: %d\n", count);
    // The fallback is chosen per class, so one index can fail the Unicode query and still print
    // from the version 2 record.
    for (int32 i = 0; i < count; ++i) {
        // Linux hosts read the Unicode records first, as here.
        PClassInfoW info{};
        bool haveInfo = false;
        // The name, vendor, version and SDK fields are UTF-16 in PClassInfoW and go through
        // toUtf8. Category and subcategories are plain char arrays.
        if (factory3 && factory3->getClassInfoUnicode(i, &info) == kResultOk) {
            haveInfo = true;
        } else if (factory2) {
            PClassInfo2 info2{};
            if (factory2->getClassInfo2(i, &info2) == kResultOk) {
                info.fromAscii(info2);
                haveInfo = true;
            }
        }
        if (haveInfo) {
            std::printf("  [%d] \"%s\"\n", i, toUtf8(info.name).c_str());
            std::printf("      category \"%s\", subcategories \"%s\", flags 0x%X\n", info.category,
                        info.subCategories, info.classFlags);
            std::printf("      vendor \"%s\", version \"%s\", SDK \"%s\"\n", toUtf8(info.vendor).c_str(),
                        toUtf8(info.version).c_str(), toUtf8(info.sdkVersion).c_str());
            std::printf("      class ID %s, cardinality 0x%X\n", classIdText(info.cid).c_str(),
                        static_cast<unsigned>(info.cardinality));
            // Skips the plain record once a fuller one was printed.
            continue;
        }
        // Last resort for factories without version 2 or 3; it prints only the name, category and
        // class ID.
        PClassInfo basic{};
        if (factory->getClassInfo(i, &basic) == kResultOk)
            std::printf("  [%d] \"%s\" category \"%s\" class ID %s\n", i, basic.name, basic.category,
                        classIdText(basic.cid).c_str());
        else
            std::printf("  [%d] (no class information)\n", i);
    }
}

// Opens the bundle afresh through HostedPlugin, because the parameters need a live controller
// instance that the module listing never creates. It returns false, with the message on stderr,
// when the bundle cannot be opened.
bool printParameters(const std::string& bundle)
{
    std::string error;
    auto plugin = HostedPlugin::open(bundle, error);
    if (!plugin) {
        std::fprintf(stderr, "kvx7-info: %s\n", error.c_str());
        return false;
    }
    IEditController* controller = plugin->controller();
    const int32 count = controller->getParameterCount();
    std::printf("Parameters: %d\n", count);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        // An index the controller cannot describe is skipped silently, so fewer lines than the
        // count may appear.
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        String128 text{};
        std::string defaultText;
        // The default appears as the controller's own text for the default normalized value. When
        // the controller has no text, it stays empty.
        if (controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text) == kResultOk)
            defaultText = toUtf8(text);
        std::string flags;
        // Only these four flags are named; others set in info.flags are not shown.
        if (info.flags & ParameterInfo::kCanAutomate) flags += " automatable";
        if (info.flags & ParameterInfo::kIsReadOnly) flags += " read-only";
        if (info.flags & ParameterInfo::kIsList) flags += " list";
        if (info.flags & ParameterInfo::kIsBypass) flags += " bypass";
        std::printf("  %3u  %-24s unit \"%s\", steps %d, default \"%s\"%s\n", info.id,
                    toUtf8(info.title).c_str(), toUtf8(info.units).c_str(), info.stepCount,
                    defaultText.c_str(), flags.c_str());
    }
    return true;
}

} // namespace

// The first argument that does not start with '-' is the bundle; a second one is a usage error
// with exit code 2. An empty argument counts as a bundle path.
int main(int argc, char** argv)
{
    bool parameters = false;
    std::string bundle = KVX7_DEFAULT_BUNDLE;
    bool bundleGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--parameters") {
            parameters = true;
        } else if (arg == "-h" || arg == "--help") {
            printUsage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kvx7-info: unknown option %s\n", arg.c_str());
            printUsage();
            return 2;
        } else if (!bundleGiven) {
            bundle = arg;
            bundleGiven = true;
        } else {
            printUsage();
            return 2;
        }
    }

    std::string error;
    // A load failure exits with 1, before anything is printed.
    auto module = PluginModule::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "kvx7-info: %s\n", error.c_str());
        return 1;
    }
    IPluginFactory* factory = module->factory();
    std::printf("Module: %s\n", module->libraryPath().c_str());
    PFactoryInfo info{};
    // Factory information is optional; without it the Factory line is left out.
    if (factory->getFactoryInfo(&info) == kResultOk)
        std::printf("Factory: vendor \"%s\", url \"%s\", email \"%s\", flags 0x%X\n", info.vendor, info.url,
                    info.email, static_cast<unsigned>(info.flags));
    printClasses(factory);
    // The module is released before printParameters opens the bundle again on its own.
    module.reset();

    // Exit code 1 only when --parameters was asked for and the plug-in could not be opened.
    if (parameters && !printParameters(bundle)) return 1;
    return 0;
}
