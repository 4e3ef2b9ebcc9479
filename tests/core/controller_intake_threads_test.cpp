// Two threads delivering meter answers at once: the busy flag lets one of
// them feed the analyser at a time, the other's frames are dropped whole.
#include "core/DialbenchController.h"
#include "core/model/SpectrumAnalyser.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "DialbenchControllerTestAccess.h"

using namespace Larkvane;
using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(ControllerIntakeThreads, ConcurrentAnswersNeverShareTheAnalyser)
{
    // One controller shared by both threads. It is initialized without a host, which is enough for
    // its notify intake.
    auto controller = owned(new DialbenchController());
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    constexpr int kAnswers = 200;
    constexpr int kFrames = 10;
    const std::vector<StereoFrame> frames(kFrames, StereoFrame{0.25f, -0.25f});

    auto deliver = [&] {
        for (int i = 0; i < kAnswers; ++i) {
            auto m = owned(new HostMessage());
            m->setMessageID("KVX7.Meters");
            m->getAttributes()->setFloat("spectrumRate", 48000.0);
            m->getAttributes()->setInt("spectrumFrames", kFrames);
            m->getAttributes()->setBinary("spectrum", frames.data(), kFrames * sizeof(StereoFrame));
            EXPECT_EQ(controller->notify(m), kResultOk);
        }
    };
    // Both threads send the same 200 answers of 10 frames at the same time.
    std::thread a(deliver);
    std::thread b(deliver);
    a.join();
    b.join();

    // Once both threads are done, the busy flag must be cleared again.
    EXPECT_EQ(DialbenchControllerTestAccess::spectrumBusy(*controller).load(), 0);
    const uint32_t fill = DialbenchControllerTestAccess::analyser(*controller).fill;
    // fill counts frames fed: at least 200×10 = 2000, and 4000 if no answer was dropped. A
    // remainder modulo 10 would mean an answer was fed only in part.
    EXPECT_GE(fill, static_cast<uint32_t>(kAnswers * kFrames));
    EXPECT_LE(fill, static_cast<uint32_t>(2 * kAnswers * kFrames));
    EXPECT_EQ(fill % kFrames, 0u);
    controller->terminate();
}
