/*
 * Replaces every global operator new and delete with malloc and free based versions that bump a
 * shared counter while a flag is on, so tests can count heap allocations across any code they
 * call. CountScope zeroes the counter and turns counting on for its lifetime, and each test reads
 * the count before the scope closes. The tests check that the counter sees a plain new, then that
 * a DspEngine allocates nothing while it processes samples and applies parameter changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/model/ParameterTable.h"
#include "engine/dsp/DspEngine.h"

// Every global allocation of this program goes through these counters.
namespace {
// Relaxed order is enough because only the count's value is read, not any data ordered around it.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAllocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request still asks malloc for one byte, so operator new returns a usable
    // non-null pointer instead of throwing.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 64 gives (10 + 63) / 64 * 64 = 64.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
// The nothrow forms are counted the same way and turn bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
// Memory from aligned_alloc is released with free, so every aligned delete shares the plain path.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Larkvane;

namespace {

struct CountScope {
    CountScope()
    {
        // The counter is zeroed before counting turns on.
        allocations = 0;
        counting = true;
    }
    ~CountScope() { counting = false; }
};

} // namespace

TEST(EngineAllocation, CounterSeesAllocations)
{
    long seen;
    {
        CountScope scope;
        auto* p = new int(3);
        delete p;
        // The count is read while still counting, before the scope ends; delete adds nothing to
        // it.
        seen = allocations.load();
    }
    EXPECT_EQ(seen, 1);
}

// Processing and parameter mapping, through every distortion type, both
// positions, solo, bypass and crossover moves, allocate nothing.
TEST(EngineAllocation, ProcessingAndMappingAllocateNothing)
{
    for (double fs : {44100.0, 96000.0}) {
        DspEngine engine;
        ASSERT_TRUE(engine.setSampleRate(fs));
        long seen;
        {
            // The scope opens after setSampleRate, so allocations made while preparing the engine
            // are not counted.
            CountScope scope;
            double l, r;
            for (int n = 0; n < kDistortionTypeCount * 2 * 512; ++n) {
                // Every 512 samples starts a new step, giving 2 * kDistortionTypeCount steps;
                // within a step the bands get different settings through the offsets 9 * b and b.
                if (n % 512 == 0) {
                    const int step = n / 512;
                    for (int32_t b = 0; b < 4; ++b) {
                        engine.setValue(bandParameterId(b, kBandDistortionType),
                                        ((step + 9 * b) % kDistortionTypeCount) / double{kMaxDistortionType});
                        engine.setValue(bandParameterId(b, kBandPostCompression), (step + b) % 2);
                        engine.setValue(bandParameterId(b, kBandDrive), (step % 7) / 6.0);
                        engine.setValue(bandParameterId(b, kBandSolo), step % 5 == b ? 1.0 : 0.0);
                        engine.setValue(bandParameterId(b, kBandBypass), step % 6 == b ? 1.0 : 0.0);
                    }
                    engine.setValue(kCrossover1Id, (step % 3) / 2.0);
                    engine.setValue(kBypassId, step % 11 == 10 ? 1.0 : 0.0);
                    engine.applyParameters();
                }
                const double x = 0.8 * std::sin(0.01 * n) + 0.1 * std::sin(0.37 * n);
                // The flag flips every 512 samples, so it alternates with the parameter steps:
                // even steps see true and odd steps see false.
                engine.processSample(x, -x, l, r, n % 1024 < 512);
            }
            seen = allocations.load();
        }
        EXPECT_EQ(seen, 0) << "fs " << fs;
    }
}
