// Whole-editor pictures at 100 %: the default state and a factory preset,
// held within a tolerance of goldens checked by eye. KVX7_UPDATE_GOLDENS=1
// writes new goldens instead of comparing. The crossover display's area is
// left out of the comparison: that view has pictures of its own.

#include "editor_test_support.h"
#include "DialbenchControllerTestAccess.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace EditorTest;

namespace {

struct Difference {
    double meanAbs = 0;       // mean absolute channel difference
    double largeFraction = 0; // pixels with a channel off by more than 40
    bool sameSize = false;
};

Difference compare(const std::string& actualPath, const std::string& goldenPath)
{
    Difference d;
    cairo_surface_t* a = cairo_image_surface_create_from_png(actualPath.c_str());
    cairo_surface_t* g = cairo_image_surface_create_from_png(goldenPath.c_str());
    if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(g) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(a) == cairo_image_surface_get_width(g) &&
        cairo_image_surface_get_height(a) == cairo_image_surface_get_height(g)) {
        d.sameSize = true;
        const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        const unsigned char* pa = cairo_image_surface_get_data(a);
        const unsigned char* pg = cairo_image_surface_get_data(g);
        const int sa = cairo_image_surface_get_stride(a), sg = cairo_image_surface_get_stride(g);
        double total = 0;
        long large = 0;
        long counted = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The crossover display is pictured by its own tests.
                if (x >= 76 && x < 661 && y >= 125 && y < 263) continue;
                ++counted;
                int worst = 0;
                for (int c = 0; c < 3; ++c) {
                    const int diff = std::abs(int(pa[y * sa + 4 * x + c]) - int(pg[y * sg + 4 * x + c]));
                    total += diff;
                    worst = std::max(worst, diff);
                }
                large += worst > 40;
            }
        d.meanAbs = total / (3.0 * counted);
        d.largeFraction = double(large) / counted;
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(g);
    return d;
}

void checkPicture(EditorRig& rig, const std::string& name)
{
    ASSERT_TRUE(rig.openEditor());
    rig.tick();
    rig.platform()->paint();
    const std::string actual = std::string(KVX7_TEST_OUTPUT_DIR) + "/" + name + ".png";
    const std::string golden = std::string(KVX7_TEST_DATA_DIR) + "/" + name + ".png";
    if (std::getenv("KVX7_UPDATE_GOLDENS") != nullptr) {
        ASSERT_TRUE(rig.platform()->writePNG(golden));
        GTEST_SKIP() << "wrote " << golden;
    }
    ASSERT_TRUE(rig.platform()->writePNG(actual));
    const Difference d = compare(actual, golden);
    ASSERT_TRUE(d.sameSize) << actual << " against " << golden;
    // Text rendering may differ by a shade between cairo and pango versions.
    EXPECT_LT(d.meanAbs, 1.5) << actual;
    EXPECT_LT(d.largeFraction, 0.004) << actual;
}

// Meter values and a spectrum as an open editor would show them while audio
// runs: the state of the factory-preset picture.
void showRunningAudio(Larkvane::DialbenchController& controller)
{
    const double meters[6] = {0.1, 0.2, 0.05, 0.3, 0.8, 0.85};
    for (int i = 0; i < 6; ++i) controller.setParamNormalized(Larkvane::kFirstMeterId + i, meters[i]);
    for (int k = 0; k < Larkvane::SpectrumAnalyser::kBands; ++k)
        Larkvane::DialbenchControllerTestAccess::spectrumDisplay(controller)[k] =
            static_cast<float>(-20.0 - 40.0 * k / 255.0 + 6.0 * std::sin(k * 0.3));
}

void showSilence(Larkvane::DialbenchController& controller)
{
    for (int i = 0; i < 6; ++i) controller.setParamNormalized(Larkvane::kFirstMeterId + i, 0.0);
    for (int k = 0; k < Larkvane::SpectrumAnalyser::kBands; ++k)
        Larkvane::DialbenchControllerTestAccess::spectrumDisplay(controller)[k] = -90.0f;
}

std::vector<uint8_t> pixelsOf(VSTGUI::HeadlessPlatformFrame& platform)
{
    VSTGUI::CImageSurface* surface = platform.getSurface();
    const uint8_t* data = surface->getData();
    return std::vector<uint8_t>(data,
                                data + static_cast<size_t>(surface->getStride()) * surface->getHeight());
}

TEST_F(EditorRig, DefaultStateAtOneHundredPercent) { checkPicture(*this, "editor_default_100"); }

TEST_F(EditorRig, FactoryPresetAtOneHundredPercent)
{
    ASSERT_TRUE(controller->loadFactoryPreset(20));
    showRunningAudio(*controller);
    checkPicture(*this, "editor_preset_100");
}

// An editor on screen in silence sees audio start and two parameters move
// (a crossover, a band's knob) as automation would move them: what it
// repaints (the changed views' rectangles only, over the layers and face
// copies made for the first picture) must give every pixel of a full first
// paint of the same state, at 100 % and 200 %, and at 100 % the golden.
TEST_F(EditorRig, RepaintOfWhatChangedEqualsAFullRedraw)
{
    const int32 moved[2] = {Larkvane::kCrossover1Id + 1, 7};
    const double was[2] = {controller->getParamNormalized(moved[0]),
                           controller->getParamNormalized(moved[1])};
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        for (int i = 0; i < 2; ++i) controller->setParamNormalized(moved[i], was[i]);
        showSilence(*controller);
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(frame()->setZoom(zoom));
        tick();
        platform()->paint();
        platform()->clearRecords();

        showRunningAudio(*controller);
        controller->setParamNormalized(moved[0], 0.3);
        controller->setParamNormalized(moved[1], 0.8);
        tick();
        platform()->paint();
        // The frame paints dirty views on the tick too: what was painted since
        // the first picture is in the platform's records.
        const auto& painted = platform()->updatedRects();
        EXPECT_GT(painted.size(), 2u) << "expected a repaint of separate rectangles";
        for (const VSTGUI::CRect& r : painted)
            EXPECT_LT(r.getWidth() * r.getHeight(), 0.1 * 1200 * 940 * zoom * zoom)
                << "a repaint of most of it";
        const std::vector<uint8_t> repainted = pixelsOf(*platform());
        const std::string name = zoom == 1.0 ? "editor_repaint_100" : "editor_repaint_200";
        const std::string actual = std::string(KVX7_TEST_OUTPUT_DIR) + "/" + name + ".png";
        ASSERT_TRUE(platform()->writePNG(actual));

        ViewRect rect(0, 0, 1200, 940);
        IPtr<DialbenchEditor> fresh = Steinberg::owned(new DialbenchEditor(controller.get(), &rect));
        ASSERT_TRUE(fresh->open(nullptr, VSTGUI::PlatformType::kHeadless));
        ASSERT_TRUE(fresh->getFrame()->setZoom(zoom));
        fresh->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer);
        VSTGUI::HeadlessPlatformFrame* full = VSTGUI::HeadlessPlatformFrame::of(fresh->getFrame());
        full->paint();
        const std::vector<uint8_t> redrawn = pixelsOf(*full);
        const std::string golden = std::string(KVX7_TEST_DATA_DIR) + "/" + name + ".png";
        if (zoom == 1.0 && std::getenv("KVX7_UPDATE_GOLDENS") != nullptr) ASSERT_TRUE(full->writePNG(golden));
        fresh->close();
        ASSERT_EQ(repainted.size(), redrawn.size());
        size_t differing = 0;
        for (size_t i = 0; i < repainted.size(); ++i) differing += repainted[i] != redrawn[i];
        EXPECT_EQ(differing, 0u) << name << ": bytes differing from a full redraw";

        if (zoom == 1.0) {
            const Difference d = compare(actual, golden);
            ASSERT_TRUE(d.sameSize) << actual << " against " << golden;
            EXPECT_LT(d.meanAbs, 1.5) << actual;
            EXPECT_LT(d.largeFraction, 0.004) << actual;
        }
        editor->close();
    }
}

} // namespace
