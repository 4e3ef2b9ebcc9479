// Loads the built bundle as a Linux host does and checks what the module
// exposes: its exports, its entry points and its factory.
#include "core/model/PluginIdentity.h"
#include "core/state/ClassIds.h"
#include "host/ConnectionLink.h"
#include "host/HostText.h"
#include "host/HostedPlugin.h"
#include "host/PluginModule.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

using EntryProc = bool (*)(void*);
using ExitProc = bool (*)();

// dlopen/dlclose around one test, so every test sees a freshly loaded module.
class RawModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = dlopen(KVX7_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        moduleEntry = reinterpret_cast<EntryProc>(dlsym(handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<ExitProc>(dlsym(handle, "ModuleExit"));
        initDll = reinterpret_cast<ExitProc>(dlsym(handle, "InitDll"));
        exitDll = reinterpret_cast<ExitProc>(dlsym(handle, "ExitDll"));
        ASSERT_TRUE(getFactory && moduleEntry && moduleExit && initDll && exitDll);
    }
    void TearDown() override
    {
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
    GetFactoryProc getFactory = nullptr;
    EntryProc moduleEntry = nullptr;
    ExitProc moduleExit = nullptr;
    ExitProc initDll = nullptr;
    ExitProc exitDll = nullptr;
};

std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t space = text.find_last_of(' ');
        if (space != std::string::npos) names.insert(text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

TEST(ModuleExports, ExactlyTheFiveEntryPoints)
{
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit", "InitDll",
                                            "ExitDll"};
    EXPECT_EQ(definedDynamicSymbols(KVX7_MODULE_PATH), expected);
}

TEST_F(RawModule, EntryAndExitAreCounted)
{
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

TEST_F(RawModule, SecondCallReturnsSameFactoryWithOneMoreReference)
{
    ASSERT_TRUE(moduleEntry(handle));
    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    IPluginFactory* second = getFactory();
    EXPECT_EQ(first, second);
    // Two references now: the first release leaves one.
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);

    // With the last reference gone the next call builds a new factory.
    IPluginFactory* again = getFactory();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->release(), 0u);
    EXPECT_TRUE(moduleExit());
}

TEST_F(RawModule, FactoryInfo)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Larkvane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    for (const FUID* iid : {&IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        EXPECT_EQ(factory->queryInterface(iid->toTUID(), &obj), kResultOk);
        if (obj) static_cast<FUnknown*>(obj)->release();
    }
    factory->release();
}

TEST(PluginModuleLoader, LoadsBundleAndLibraryPaths)
{
    for (const char* path : {KVX7_BUNDLE_PATH, KVX7_BUNDLE_PATH "/", KVX7_MODULE_PATH}) {
        SCOPED_TRACE(path);
        std::string error;
        auto module = Larkvane::PluginModule::load(path, error);
        ASSERT_TRUE(module) << error;
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(module->libraryPath().substr(module->libraryPath().size() - 7), "KVX7.so");
        ASSERT_NE(module->factory(), nullptr);
        PFactoryInfo info;
        EXPECT_EQ(module->factory()->getFactoryInfo(&info), kResultOk);
    }
}

TEST(PluginModuleLoader, FailuresGiveReadableErrors)
{
    const std::string dir = ::testing::TempDir() + "kvx7_loader_test_" + std::to_string(::getpid());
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
        EXPECT_NE(error.find(c.expectedFragment), std::string::npos) << error;
    }
}

TEST(PluginModuleLoader, BundleLibraryPath)
{
    EXPECT_EQ(Larkvane::bundleLibraryPath("/a/b/KVX7.vst3"), "/a/b/KVX7.vst3/Contents/x86_64-linux/KVX7.so");
    EXPECT_EQ(Larkvane::bundleLibraryPath("X.vst3//"), "X.vst3/Contents/x86_64-linux/X.so");
}

TEST_F(RawModule, ListsProcessorThenController)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->countClasses(), 2);
    FUnknownPtr<IPluginFactory2> factory2(factory);
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory2 && factory3);

    struct Row {
        const FUID* id;
        const char* category;
        const char* name;
        uint32 flags;
        const char* subCategories;
    };
    const Row rows[] = {
        {&Larkvane::ProcessorUID, "Audio Module Class", "KVX7", 1, "Fx|Distortion|Dynamics"},
        {&Larkvane::ControllerUID, "Component Controller Class", "KVX7Controller", 0, ""},
    };
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
        EXPECT_EQ(0, std::memcmp(info.cid, row.id->toTUID(), 16));
        EXPECT_STREQ(info.category, row.category);
        EXPECT_STREQ(info.name, row.name);

        PClassInfo2 info2;
        ASSERT_EQ(factory2->getClassInfo2(i, &info2), kResultOk);
        EXPECT_EQ(0, std::memcmp(info2.cid, row.id->toTUID(), 16));
        EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info2.category, row.category);
        EXPECT_STREQ(info2.name, row.name);
        EXPECT_EQ(info2.classFlags, row.flags);
        EXPECT_STREQ(info2.subCategories, row.subCategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, Larkvane::PluginIdentity::kVersionText);
        EXPECT_STREQ(info2.sdkVersion, "VST 3.7.2");

        PClassInfoW infoW;
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &infoW), kResultOk);
        EXPECT_EQ(0, std::memcmp(infoW.cid, row.id->toTUID(), 16));
        EXPECT_STREQ(infoW.category, row.category);
        EXPECT_EQ(Larkvane::toUtf8(infoW.name), row.name);
        EXPECT_EQ(infoW.classFlags, row.flags);
        EXPECT_STREQ(infoW.subCategories, row.subCategories);
        EXPECT_EQ(Larkvane::toUtf8(infoW.vendor), "");
        EXPECT_EQ(Larkvane::toUtf8(infoW.version), Larkvane::PluginIdentity::kVersionText);
        EXPECT_EQ(Larkvane::toUtf8(infoW.sdkVersion), "VST 3.7.2");
    }
    factory->release();
}

TEST_F(RawModule, CreatesBothClassesByIdAndChecksTheInterface)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    struct Case {
        const FUID* cid;
        const FUID* iid;
        tresult expected;
    };
    const Case cases[] = {
        {&Larkvane::ProcessorUID, &IComponent::iid, kResultOk},
        {&Larkvane::ProcessorUID, &IAudioProcessor::iid, kResultOk},
        {&Larkvane::ControllerUID, &IEditController::iid, kResultOk},
        {&Larkvane::ProcessorUID, &IEditController::iid, kNoInterface},
        {&Larkvane::ControllerUID, &IAudioProcessor::iid, kNoInterface},
    };
    for (const Case& c : cases) {
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->createInstance(c.cid->toTUID(), c.iid->toTUID(), &obj), c.expected);
        if (c.expected == kResultOk) {
            ASSERT_NE(obj, nullptr);
            // The caller holds the only reference.
            EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
        } else {
            EXPECT_EQ(obj, nullptr);
        }
    }
    factory->release();
}

// Builds a component state chunk: 'KVX1', version 2, count 59, values.
std::vector<char> componentChunk(const std::vector<double>& values)
{
    std::vector<char> bytes;
    auto put = [&bytes](const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        bytes.insert(bytes.end(), p, p + size); // little-endian host
    };
    const int32 header[3] = {0x4B565831, 2, static_cast<int32>(values.size())};
    put(header, sizeof header);
    for (double v : values) put(&v, sizeof v);
    return bytes;
}

TEST_F(RawModule, HostFlowInitialisesConnectsAndHandsStateToController)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    HostApplication hostApplication; // not reference counted
    auto* host = &hostApplication;

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(Larkvane::ProcessorUID.toTUID(), IComponent::iid.toTUID(), &obj),
              kResultOk);
    IPtr<IComponent> component = owned(static_cast<IComponent*>(obj));
    FUnknownPtr<IAudioProcessor> processor(component);
    ASSERT_TRUE(processor);
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(host)), kResultOk);

    TUID controllerId;
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(0, std::memcmp(controllerId, Larkvane::ControllerUID.toTUID(), 16));
    ASSERT_EQ(factory->createInstance(controllerId, IEditController::iid.toTUID(), &obj), kResultOk);
    IPtr<IEditController> controller = owned(static_cast<IEditController*>(obj));
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host)), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 65);

    {
        Larkvane::ConnectionLink link;
        ASSERT_TRUE(link.connect(component, controller));

        // The processor's own state goes to the controller unchanged.
        IPtr<MemoryStream> stream = owned(new MemoryStream);
        ASSERT_EQ(component->getState(stream), kResultOk);
        int64 size = 0;
        stream->tell(&size);
        EXPECT_EQ(size, 484);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(controller->setComponentState(stream), kResultOk);

        // A changed state reaches the controller's parameters.
        std::vector<double> values(59);
        for (ParamID id = 0; id < 59; ++id) values[id] = controller->getParamNormalized(id);
        values[1] = 0.25;
        values[15] = 10.0 / 32.0;
        const std::vector<char> chunk = componentChunk(values);
        IPtr<MemoryStream> changed = owned(new MemoryStream);
        changed->write(const_cast<char*>(chunk.data()), static_cast<int32>(chunk.size()), nullptr);
        changed->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(component->setState(changed), kResultOk);

        IPtr<MemoryStream> handed = owned(new MemoryStream);
        ASSERT_EQ(component->getState(handed), kResultOk);
        handed->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(controller->setComponentState(handed), kResultOk);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(1), 0.25);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(15), 10.0 / 32.0);
    }

    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    controller = nullptr;
    processor = nullptr;
    component = nullptr;
    EXPECT_EQ(factory->release(), 0u);
}

TEST(HostedPluginHelper, OpensConnectedPair)
{
    std::string error;
    auto plugin = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    ASSERT_TRUE(plugin) << error;
    EXPECT_NE(plugin->processor(), nullptr);
    EXPECT_NE(plugin->controller(), nullptr);
    EXPECT_EQ(plugin->transferState(), kResultOk);
}

} // namespace
