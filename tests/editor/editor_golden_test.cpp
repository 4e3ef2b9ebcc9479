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

TEST_F(EditorRig, DefaultStateAtOneHundredPercent) { checkPicture(*this, "editor_default_100"); }

TEST_F(EditorRig, FactoryPresetAtOneHundredPercent)
{
    ASSERT_TRUE(controller->loadFactoryPreset(20));
    // Meter values as an open editor would show them while audio runs.
    const double meters[6] = {0.1, 0.2, 0.05, 0.3, 0.8, 0.85};
    for (int i = 0; i < 6; ++i) controller->setParamNormalized(Larkvane::kFirstMeterId + i, meters[i]);
    for (int k = 0; k < Larkvane::SpectrumAnalyser::kBands; ++k)
        Larkvane::DialbenchControllerTestAccess::spectrumDisplay(*controller)[k] =
            static_cast<float>(-20.0 - 40.0 * k / 255.0 + 6.0 * std::sin(k * 0.3));
    checkPicture(*this, "editor_preset_100");
}

} // namespace
