// Loads the built bundle as a Linux host does and checks what the module
// exposes: its exports, its entry points and its factory.
#include "sdklayer/hosting/PluginModule.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

using namespace Steinberg;

namespace {

using EntryProc = bool (*)(void*);
using ExitProc = bool (*)();

// dlopen/dlclose around one test, so every test sees a freshly loaded module.
class RawModule : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(KVX7_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        moduleEntry = reinterpret_cast<EntryProc>(dlsym(handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<ExitProc>(dlsym(handle, "ModuleExit"));
        initDll = reinterpret_cast<ExitProc>(dlsym(handle, "InitDll"));
        exitDll = reinterpret_cast<ExitProc>(dlsym(handle, "ExitDll"));
        // The tests call all five pointers without null checks, so every one of them must resolve
        // before any test body runs.
        ASSERT_TRUE(getFactory && moduleEntry && moduleExit && initDll && exitDll);
    }
    // The handle stays null when dlopen failed in SetUp, so the null check avoids calling dlclose
    // on a null handle.
    void TearDown() override {
        if (handle)
            dlclose(handle);
    }
    void* handle = nullptr;
    GetFactoryProc getFactory = nullptr;
    EntryProc moduleEntry = nullptr;
    ExitProc moduleExit = nullptr;
    ExitProc initDll = nullptr;
    ExitProc exitDll = nullptr;
};

// Runs `nm -D --defined-only` on the library and keeps the last space-separated field of each
// output line, which is the symbol name. For example, "0000000000012340 T ModuleEntry" gives
// "ModuleEntry". If popen fails, the set comes back empty, so the exports test fails its
// comparison instead of crashing.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Strips the line ending so that it does not become part of the symbol name.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t space = text.find_last_of(' ');
        if (space != std::string::npos)
            names.insert(text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

// The whole sets are compared, so an extra exported symbol fails this test as surely as a missing
// one does.
TEST(ModuleExports, ExactlyTheFiveEntryPoints) {
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit",
                                            "InitDll", "ExitDll"};
    EXPECT_EQ(definedDynamicSymbols(KVX7_MODULE_PATH), expected);
}

// Traces the count that the steps expect. ModuleExit at 0 fails. ModuleEntry brings it to 1 and
// InitDll to 2. ModuleExit takes it to 1 and ExitDll to 0, so the second ExitDll fails.
// ModuleEntry then brings it to 1, ModuleExit takes it to 0, and the last ModuleExit fails.
TEST_F(RawModule, EntryAndExitAreCounted) {
    struct Step {
        const char* call;
        bool expected;
    };
    // Exits never go below zero; the two entry pairs share one count.
    const Step steps[] = {
        {"ModuleExit", false}, {"ModuleEntry", true}, {"InitDll", true},
        {"ModuleExit", true},  {"ExitDll", true},     {"ExitDll", false},
        {"ModuleEntry", true}, {"ModuleExit", true},  {"ModuleExit", false},
    };
    for (const Step& step : steps) {
        const std::string call = step.call;
        bool result = false;
        // Any name that is not one of the first three goes to ExitDll.
        if (call == "ModuleEntry")
            result = moduleEntry(handle);
        else if (call == "ModuleExit")
            result = moduleExit();
        else if (call == "InitDll")
            result = initDll();
        else
            result = exitDll();
        EXPECT_EQ(result, step.expected) << call;
    }
}

// Each getFactory call is expected to add one reference to the single shared factory until the
// last release drops it.
TEST_F(RawModule, SecondCallReturnsSameFactoryWithOneMoreReference) {
    ASSERT_TRUE(moduleEntry(handle));
    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    IPluginFactory* second = getFactory();
    EXPECT_EQ(first, second);
    // Two references now: the first release leaves one.
    EXPECT_EQ(second->release(), 1u);
    // A release that returns 0 means the factory's last reference is gone.
    EXPECT_EQ(first->release(), 0u);

    // With the last reference gone the next call builds a new factory.
    IPluginFactory* again = getFactory();
    ASSERT_NE(again, nullptr);
    // The rebuilt factory starts with one reference, so a single release brings it to 0.
    EXPECT_EQ(again->release(), 0u);
    // Balances the ModuleEntry at the start of the test while the count is 1, so it must succeed.
    EXPECT_TRUE(moduleExit());
}

TEST_F(RawModule, FactoryInfo) {
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Larkvane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    // Each successful queryInterface adds a reference, which is released here so that the final
    // release only balances getFactory.
    for (const FUID* iid : {&IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(factory->queryInterface(iid->toTUID(), &obj), kResultOk);
        if (obj)
            static_cast<FUnknown*>(obj)->release();
    }
    factory->release();
}

TEST(PluginModuleLoader, LoadsBundleAndLibraryPaths) {
    // The bundle folder, the same folder with a trailing slash, and the library file itself must
    // all resolve to the same library.
    for (const char* path : {KVX7_BUNDLE_PATH, KVX7_BUNDLE_PATH "/", KVX7_MODULE_PATH}) {
        SCOPED_TRACE(path);
        std::string error;
        auto module = Larkvane::PluginModule::load(path, error);
        ASSERT_TRUE(module) << error;
        EXPECT_TRUE(error.empty());
        // Takes the last seven characters, which is the length of "KVX7.so".
        EXPECT_EQ(module->libraryPath().substr(module->libraryPath().size() - 7), "KVX7.so");
        ASSERT_NE(module->factory(), nullptr);
        PFactoryInfo info;
        EXPECT_EQ(module->factory()->getFactoryInfo(&info), kResultOk);
    }
}

// The temporary folder, an empty .vst3 bundle and a text file are prepared first. mkdir fails
// harmlessly when a folder already exists from an earlier run.
TEST(PluginModuleLoader, FailuresGiveReadableErrors) {
    const std::string dir = ::testing::TempDir() + "kvx7_loader_test";
    std::remove((dir + "/plain.txt").c_str());
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/Empty.vst3").c_str(), 0755);
    std::ofstream(dir + "/plain.txt") << "not a library";

    struct Case {
        std::string path;
        std::string expectedFragment;
    };
    const Case cases[] = {
        {"", "no module path"},
        {dir + "/missing.vst3", "module not found"},
        {dir + "/Empty.vst3", "no library for this platform"},
        {dir + "/plain.txt", "cannot load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(Larkvane::PluginModule::load(c.path, error));
        // Only a fragment of the message is checked, so its wording around that fragment can
        // change.
        EXPECT_NE(error.find(c.expectedFragment), std::string::npos) << error;
    }
}

TEST(PluginModuleLoader, BundleLibraryPath) {
    EXPECT_EQ(Larkvane::bundleLibraryPath("/a/b/KVX7.vst3"),
              "/a/b/KVX7.vst3/Contents/x86_64-linux/KVX7.so");
    // Trailing slashes are dropped and a relative bundle path stays relative, with the library
    // named after the bundle minus ".vst3".
    EXPECT_EQ(Larkvane::bundleLibraryPath("X.vst3//"), "X.vst3/Contents/x86_64-linux/X.so");
}

} // namespace
