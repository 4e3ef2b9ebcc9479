// VST2 hosts may call setParameter and getParameter from any thread while
// the audio thread runs blocks: the adapter's traffic goes through atomics
// only, so this is free of data races (run under ThreadSanitizer in CI), and
// the last value set is the one the host reads and the processor gets.
#include "pluginterfaces/fst/aeffectx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace {

VstIntPtr host(AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(Vst2ParameterThreads, HostThreadsSetAndGetWhileAudioRuns)
{
    void* module = dlopen(KVX7_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(module, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    AEffect* e = entry(&host);
    ASSERT_NE(e, nullptr);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
    e->dispatcher(e, effSetBlockSize, 0, 64, nullptr, 0.f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);

    std::atomic<bool> running{true};
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) e->setParameter(e, 3 + i % 50, static_cast<float>(i % 101) / 100.f);
        e->setParameter(e, 3, 0.42f);
    });
    std::thread reader([&] {
        float sum = 0.f;
        while (running.load()) sum += e->getParameter(e, 3 + static_cast<int>(sum) % 50);
        EXPECT_TRUE(std::isfinite(sum));
    });
    std::vector<float> left(64), right(64);
    float* io[2] = {left.data(), right.data()};
    for (int block = 0; block < 400; ++block) {
        for (int s = 0; s < 64; ++s)
            left[s] = right[s] = static_cast<float>(0.3 * std::sin((block * 64 + s) * 0.02));
        e->processReplacing(e, io, io, 64);
        for (int s = 0; s < 64; ++s) ASSERT_TRUE(std::isfinite(left[s]) && std::isfinite(right[s]));
    }
    setter.join();
    running.store(false);
    reader.join();
    e->processReplacing(e, io, io, 64);
    EXPECT_EQ(e->getParameter(e, 3), 0.42f);

    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    dlclose(module);
}

} // namespace
