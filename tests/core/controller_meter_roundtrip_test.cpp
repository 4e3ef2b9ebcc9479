// Processor and controller connected peer to peer, as a host connects them:
// the controller's requests are answered inside its own send call, and the
// answers become meter parameters and the spectrum display.
#include "core/DialbenchController.h"
#include "core/model/ParameterTable.h"
#include "core/model/SpectrumAnalyser.h"
#include "engine/DialbenchProcessor.h"
#include "host/ProcessingSession.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include "core/model/MathConstants.h"
#include "DialbenchControllerTestAccess.h"

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

// A processor and a controller connected to each other, plus a running stereo session at 48 kHz
// with 512-frame blocks.
struct Rig : ::testing::Test {
    void SetUp() override
    {
        processor = owned(new DialbenchProcessor());
        controller = owned(new DialbenchController());
        ASSERT_EQ(processor->initialize(&host), kResultOk);
        ASSERT_EQ(controller->initialize(&host), kResultOk);
        // Connected in both directions, so a request sent by the controller is answered during its
        // own send.
        ASSERT_EQ(processor->connect(static_cast<IConnectionPoint*>(controller.get())), kResultOk);
        ASSERT_EQ(controller->connect(static_cast<IConnectionPoint*>(processor.get())), kResultOk);
        SessionSetup setup;
        setup.channels = 2;
        setup.sampleRate = kRate;
        setup.maxBlockSize = kBlock;
        setup.processMode = kRealtime;
        std::string error;
        ASSERT_TRUE(session.start(processor.get(), processor.get(), setup, error)) << error;
    }
    void TearDown() override
    {
        session.stop();
        // Disconnected in the reverse order of connecting, after processing has stopped.
        controller->disconnect(static_cast<IConnectionPoint*>(processor.get()));
        processor->disconnect(static_cast<IConnectionPoint*>(controller.get()));
        controller->terminate();
        processor->terminate();
    }

    // Parameter changes for the next block, on both sides as a host sends them.
    void setParameter(int32_t id, double normalized)
    {
        // The change goes into the next block's queue at offset 0. The controller gets the same
        // value so its side matches.
        session.changes().addChange(static_cast<ParamID>(id), 0, normalized);
        controller->setParamNormalized(static_cast<ParamID>(id), normalized);
    }

    // Runs blocks of `signal` and sends a request after every third block
    // (about 32 ms, like the editor's timer); `afterRequest` sees each answer.
    void run(double seconds, const std::function<double(uint64_t)>& signal,
             const std::function<void()>& afterRequest = {})
    {
        // 2.0 s gives 2.0×48000/512 = 187.5, truncated to 187 blocks. The frame counter carries on
        // across calls, so the signal's phase continues.
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            float* left = session.buffers().input32(0);
            float* right = session.buffers().input32(1);
            for (int32 i = 0; i < kBlock; ++i) {
                const float s = static_cast<float>(signal(frame++));
                left[i] = s;
                right[i] = s;
            }
            ASSERT_EQ(session.processBlock(kBlock), kResultOk);
            // Blocks 2, 5, 8 and so on send a request: every third block, 3×512/48000 = 32 ms.
            if (b % 3 == 2) {
                EXPECT_EQ(controller->sendMeterRequest(), kResultOk);
                if (afterRequest) afterRequest();
            }
        }
    }

    // Turns the controller's normalized meter value back into its plain units for comparison.
    double meterPlain(int32_t id) { return normalizedToPlain(id, controller->getParamNormalized(id)); }

    HostApplication host; // not reference counted: lives with the fixture
    IPtr<DialbenchProcessor> processor;
    IPtr<DialbenchController> controller;
    ProcessingSession session;
    uint64_t frame = 0;
};

// Returns the first band whose bin range contains the bin. A bin no band holds gives 0.
uint32_t bandHolding(uint32_t bin)
{
    for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b) {
        uint32_t lo, hi;
        if (spectrumBandBins(b, kRate, lo, hi) && lo <= bin && bin <= hi) return b;
    }
    return 0;
}

} // namespace

TEST_F(Rig, FullScaleSineReadsZeroDecibelsInItsBand)
{
    setParameter(kBypassId, 1.0);                              // the output is the untouched input
    // The frequency falls exactly on bin 171, so the sine's energy is not split across bins.
    const double freq = 171 * kRate / SpectrumAnalyser::kSize; // a bin centre
    run(2.0, [&](uint64_t n) { return std::sin(2.0 * kPi * freq * static_cast<double>(n) / kRate); });

    const uint32_t band = bandHolding(171);
    // Bin 171 lies in band 144 at this rate.
    EXPECT_EQ(band, 144u);
    EXPECT_NEAR(controller->getSpectrumDisplay()[band], 0.0f, 0.05f);
    for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b)
        if (b + 3 < band || b > band + 3) ASSERT_LT(controller->getSpectrumDisplay()[b], -40.0f) << b;
    EXPECT_EQ(DialbenchControllerTestAccess::analyser(*controller).sampleRate, kRate);
    EXPECT_NEAR(meterPlain(kInputPeakId), 0.0, 0.01);
    EXPECT_NEAR(meterPlain(kOutputPeakId), 0.0, 0.01);

    // Silence: the display and the peak meters go down to -90.
    run(5.0, [](uint64_t) { return 0.0; });
    // After five seconds of silence every band sits at the -90 floor.
    for (uint32_t b = 0; b < SpectrumAnalyser::kBands; ++b)
        ASSERT_NEAR(controller->getSpectrumDisplay()[b], -90.0f, 1e-4f) << b;
    EXPECT_EQ(meterPlain(kOutputPeakId), -90.0);
    EXPECT_EQ(meterPlain(kInputPeakId), -90.0);
}

TEST_F(Rig, ReductionMetersShowWhatTheCompressorReports)
{
    for (int32_t band = 0; band < kNumBands; ++band) {
        // Every band gets the lowest threshold, the highest ratio, no knee and the fastest attack,
        // so a 400 Hz tone at half scale is compressed hard.
        setParameter(bandParameterId(band, kBandThreshold), 0.0); // -60 dB
        setParameter(bandParameterId(band, kBandRatio), 1.0);     // 20:1
        setParameter(bandParameterId(band, kBandKnee), 0.0);
        setParameter(bandParameterId(band, kBandAttack), 0.0);
    }
    double strongest = 0.0;
    int answers = 0;
    run(
        1.5, [](uint64_t n) { return 0.5 * std::sin(2.0 * kPi * 400.0 * static_cast<double>(n) / kRate); },
        [&] {
            ++answers;
            for (int32_t band = 0; band < kNumBands; ++band) {
                // The meter must equal what the processor reports, limited to the range 0 to 60.
                const double reported = processor->meterValues.values[band].load();
                const double expected = std::min(60.0, std::max(0.0, reported));
                ASSERT_NEAR(meterPlain(kFirstReductionId + band), expected, 1e-9) << band;
            }
            strongest = std::max(strongest, meterPlain(kFirstReductionId + 1));
        });
    // 1.5 s is 140 blocks, and requests go out at blocks 2 through 137: 46 answers.
    EXPECT_GT(answers, 40);
    EXPECT_GT(strongest, 20.0); // band 2 (150 Hz to 1 kHz) holds the tone
}
