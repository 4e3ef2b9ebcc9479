// Drawing: geometry and state through the recording context, pixels through
// the cairo context against small goldens of our own.

#include "ViewTestSupport.h"
#include "viewframework/CRecordingContext.h"
#include "viewframework/platform/CImageSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

using namespace VSTGUI;
using namespace ViewTest;

namespace {

using Record = CRecordingContext::Record;
// NaN and infinity are fed in as coordinates, widths and transform entries, which the contexts are
// expected to skip.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The recorder places the baseline halfway between the rect's height and the cap height: (20 + 7)
// / 2 = 13.5. X follows alignment of the 20-wide string in 100: left 0, centre (100 - 20) / 2 =
// 40, right 100 - 20 = 80.
TEST(RecordingContext, StringsSitOnTheCapHeightRuleAndAlignByWidth)
{
    struct Row {
        CHoriTxtAlign align;
        CPoint baseline;
    };
    // Size 10: cap height 7, "abcd" 20 wide (fixed metrics of the recorder).
    const Row rows[] = {{kLeftText, {0, 13.5}}, {kCenterText, {40, 13.5}}, {kRightText, {80, 13.5}}};
    for (const Row& row : rows) {
        auto context = makeOwned<CRecordingContext>();
        auto font = makeOwned<CFontDesc>("Segoe UI", 10, 0);
        context->setFont(font);
        context->drawString("abcd", CRect(0, 0, 100, 20), row.align);
        ASSERT_EQ(context->records().size(), 1u);
        EXPECT_EQ(context->records()[0].points[0], row.baseline) << row.align;
    }
}

// drawRoundedBox records a fill and then a stroke of the same shape, with a 1-wide stroke.
TEST(DrawingHelpers, RoundedBoxFillsThenStrokesAndTextLeavesItsFont)
{
    auto context = makeOwned<CRecordingContext>();
    drawRoundedBox(context, CRect(1, 2, 30, 40), CColor(8, 11, 11), CColor(93, 193, 239), 0);
    const auto& r = context->records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, "path");
    EXPECT_EQ(r[0].pathMode, kPathFilled);
    EXPECT_EQ(r[0].state.fillColor, CColor(8, 11, 11));
    EXPECT_EQ(r[0].pathElementTypes, (std::vector<int>{CGraphicsPath::Element::kRect}))
        << "radius 0 is a rectangle";
    EXPECT_EQ(r[1].pathMode, kPathStroked);
    EXPECT_EQ(r[1].state.frameColor, CColor(93, 193, 239));
    EXPECT_EQ(r[1].state.lineWidth, 1.0);
    EXPECT_EQ(r[1].rect, CRect(1, 2, 30, 40));

    // Even an empty string leaves the face, size, style and colour set on the context for later
    // text.
    drawTextSegoe(context, "", CRect(0, 0, 50, 20), 11, CColor(1, 2, 3), kBoldFace, kRightText);
    EXPECT_EQ(context->getFont()->getName(), "Segoe UI");
    EXPECT_EQ(context->getFont()->getSize(), 11);
    EXPECT_EQ(context->getFont()->getStyle(), kBoldFace);
    EXPECT_EQ(context->getFontColor(), CColor(1, 2, 3));

    context->clear();
    // Without path support drawRoundedBox records nothing and leaves the context state, including
    // fill colour, as it found it.
    context->setPathsAvailable(false);
    context->setFillColor(CColor(9, 9, 9));
    drawRoundedBox(context, CRect(0, 0, 10, 10), CColor(1, 1, 1), CColor(2, 2, 2), 3);
    EXPECT_TRUE(context->records().empty());
    EXPECT_EQ(context->getFillColor(), CColor(9, 9, 9)) << "no path: nothing changes";
}

TEST(RecordingContext, TransformsConcatenateAndBadValuesAreSkipped)
{
    auto context = makeOwned<CRecordingContext>();
    {
        // Scopes nest: the inner translate applies to points before the outer scale, so (0,0)
        // moves to (10,0) and then to (20,0).
        CDrawContext::Transform zoom(*context, CGraphicsTransform().scale(2, 2));
        CDrawContext::Transform offset(*context, CGraphicsTransform().translate(10, 0));
        context->drawLine(CPoint(0, 0), CPoint(1, 1));
        CPoint p(0, 0);
        context->records().back().state.transform.transform(p);
        EXPECT_EQ(p, CPoint(20, 0)) << "inner transform first, then the outer";
        {
            // A transform that collapses an axis is singular. Everything drawn under it is
            // skipped, including under the inner translate stacked on top.
            CDrawContext::Transform singular(*context, CGraphicsTransform().scale(0, 1));
            context->drawRect(CRect(0, 0, 5, 5), kDrawFilled);
            CDrawContext::Transform inner(*context, CGraphicsTransform().translate(1, 1));
            context->drawEllipse(CRect(0, 0, 5, 5));
        }
        CDrawContext::Transform nan(*context, CGraphicsTransform(kNaN, 0, 0, 1, 0, 0));
        context->drawLine(CPoint(0, 0), CPoint(1, 1));
    }
    context->drawLine(CPoint(kNaN, 0), CPoint(1, 1));
    context->drawRect(CRect(0, 0, kInf, 5));
    context->drawString("x", CPoint(0, kNaN));
    auto path = owned(context->createGraphicsPath());
    path->beginSubpath(CPoint(0, 0));
    path->addLine(CPoint(kNaN, 3));
    context->drawGraphicsPath(path, kPathStroked);
    CGraphicsTransform bad(0, 0, 0, 0, 0, 0);
    path = owned(context->createGraphicsPath());
    path->addRect(CRect(0, 0, 1, 1));
    context->drawGraphicsPath(path, kPathFilled, &bad);
    context->setLineWidth(kNaN);
    context->drawLine(CPoint(0, 0), CPoint(3, 3));
    // Only two records survive: the line drawn under the valid zoom and offset, and the final
    // line. That line keeps width 1.0 because the NaN width was ignored, and it has the identity
    // transform because every Transform scope has ended.
    ASSERT_EQ(context->records().size(), 2u);
    EXPECT_EQ(context->records()[1].state.lineWidth, 1.0);
    EXPECT_TRUE(context->records()[1].state.transform.isInvariant());
}

// Leaves a mess in the context: its neighbours must not see it.
struct MessyView : CView {
    using CView::CView;
    // Changes fill, width and mode, saves state without restoring it, clips to one pixel and draws
    // only invalid geometry. The frame must undo all of it before the next view draws.
    void draw(CDrawContext* c) override
    {
        c->setFillColor(CColor(255, 0, 0));
        c->setLineWidth(5);
        c->setDrawMode(kAntiAliasing);
        c->saveGlobalState();
        c->setClipRect(CRect(0, 0, 1, 1));
        c->drawLine(CPoint(kNaN, kNaN), CPoint(kInf, 0));
        CGraphicsTransform singular(0, 0, 0, 0, 0, 0);
        auto* path = c->createGraphicsPath();
        path->addEllipse(CRect(0, 0, 1e308, 1e308));
        c->drawGraphicsPath(path, kPathFilled, &singular);
        c->drawGraphicsPath(path, kPathStroked);
        path->forget();
        c->drawRect(CRect(-1e300, -1e300, 1e300, 1e300), kDrawStroked);
    }
};

struct FillView : CView {
    FillView(const CRect& r, CColor c) : CView(r), color(c) {}
    // The state is copied before the view changes it. The font is cleared in the copy because only
    // colour, width, mode and clip are checked.
    void draw(CDrawContext* c) override
    {
        seen = c->state();
        seen.font = nullptr;
        c->setFillColor(color);
        c->drawRect(size, kDrawFilled);
    }
    CColor color;
    CDrawContext::State seen;
};

TEST(Paint, EveryViewStartsFromTheDefaultsInItsOwnClip)
{
    HeadlessFrame f;
    f.frame->addView(new MessyView(CRect(0, 0, 100, 100)));
    auto* next = new FillView(CRect(120, 10, 170, 60), CColor(0, 200, 0));
    f.frame->addView(next);
    auto context = makeOwned<CRecordingContext>(CRect(0, 0, 400, 300));
    // The frame clips each view to its own rect and restores the defaults between views. Its state
    // depth returns to 0 even though MessyView left a save open.
    f.frame->drawRect(context, CRect(0, 0, 400, 300));
    EXPECT_EQ(next->seen.fillColor, kBlackCColor);
    EXPECT_EQ(next->seen.lineWidth, 1.0);
    EXPECT_EQ(next->seen.drawMode, CDrawMode(kAliasing));
    EXPECT_EQ(next->seen.clip, CRect(120, 10, 170, 60));
    EXPECT_EQ(context->stateDepth(), 0u);

    // The same through cairo: one poisoned view does not blank the rest.
    f.platform()->paint();
    EXPECT_EQ(f.platform()->getSurface()->getPixel(140, 30), CColor(0, 200, 0));
    // MessyView drew nothing valid, so its area still shows the frame's black background.
    EXPECT_EQ(f.platform()->getSurface()->getPixel(50, 50), kBlackCColor) << "frame background";
}

// An unopenable file yields an empty vector, which the golden test treats as a missing golden.
std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a 4x4 checker in which odd x+y is light and even is dark. It is written as PNG and
// decoded back, so both the encoder and the decoder are exercised.
SharedPointer<CBitmap> checkerBitmap()
{
    auto image = CImageSurface::create(4, 4);
    auto context = image->createDrawContext();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            context->setFillColor((x + y) % 2 ? CColor(230, 180, 105) : CColor(40, 40, 40));
            context->drawRect(CRect(x, y, x + 1, y + 1), kDrawFilled);
        }
    context = nullptr;
    const std::string path = std::string(KVX7_VIEW_OUTPUT_DIR) + "/checker.png";
    EXPECT_TRUE(image->writePNG(path));
    const auto bytes = readBytes(path);
    // false takes over the reference from createFromPNGData rather than adding another.
    return SharedPointer<CBitmap>(CBitmap::createFromPNGData(bytes.data(), bytes.size()), false);
}

TEST(Bitmap, DecodesPngFromMemoryAndFromRegisteredResources)
{
    auto bitmap = checkerBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getWidth(), 4);
    EXPECT_EQ(CBitmap::createFromPNGData("not a png", 9), nullptr);
    const auto bytes = readBytes(std::string(KVX7_VIEW_OUTPUT_DIR) + "/checker.png");
    // Registered bytes become a bitmap resource under that number. An unregistered number such as
    // 4712 gives an empty bitmap of width 0.
    ASSERT_TRUE(CBitmap::registerBitmapResource(4711, bytes.data(), bytes.size()));
    auto resource = makeOwned<CBitmap>(CResourceDescription(4711));
    EXPECT_EQ(resource->getHeight(), 4);
    auto missing = makeOwned<CBitmap>(CResourceDescription(4712));
    EXPECT_EQ(missing->getWidth(), 0);
    // Bytes registered as static are decoded in place, not copied.
    static const std::vector<unsigned char> kept(bytes.begin(), bytes.end());
    ASSERT_TRUE(CBitmap::registerStaticBitmapResource(4713, kept.data(), kept.size()));
    EXPECT_EQ(makeOwned<CBitmap>(CResourceDescription(4713))->getWidth(), 4);
    // A null pointer with a non-zero size is refused.
    EXPECT_FALSE(CBitmap::registerStaticBitmapResource(4714, nullptr, 8));

    // 1:1 with its offset at the rectangle's corner, clipped to the rectangle.
    auto image = CImageSurface::create(10, 10);
    image->fill(CColor(0, 0, 255));
    {
        auto context = image->createDrawContext();
        // The offset (1,0) picks the source pixel. Device (2,2) shows checker (1,0), which is odd
        // and light; (3,2) shows (2,0), which is dark; (4,2) lies outside the target rect and
        // stays blue.
        bitmap->draw(context, CRect(2, 2, 4, 4), CPoint(1, 0));
    }
    EXPECT_EQ(image->getPixel(2, 2), CColor(230, 180, 105));
    EXPECT_EQ(image->getPixel(3, 2), CColor(40, 40, 40));
    EXPECT_EQ(image->getPixel(4, 2), CColor(0, 0, 255));
}

TEST(Text, SegoeUiIsTheShippedOpenSansAtAbsolutePixelSizes)
{
    setFontFolder(KVX7_TEST_FONT_DIR);
    auto image = CImageSurface::create(10, 10);
    auto context = image->createDrawContext();
    // The shared context is reused, so each call sets its own font before measuring.
    auto width = [&](const char* face, CCoord size) {
        auto font = makeOwned<CFontDesc>(face, size, 0);
        context->setFont(font);
        return context->getStringWidth("Hamburgefonstiv 0.5 dB");
    };
    const CCoord segoe = width("Segoe UI", 10);
    EXPECT_GT(segoe, 50);
    EXPECT_DOUBLE_EQ(segoe, width("Open Sans", 10));
    EXPECT_NE(segoe, width("Tahoma", 10));
    // Width scales linearly with the pixel size, to within 1%.
    EXPECT_NEAR(width("Segoe UI", 20), 2 * segoe, 0.01 * segoe);
    EXPECT_DOUBLE_EQ(width("No Such Face", 10), segoe) << "unknown faces fall back to the shipped sans";

    // The shared fonts of the module go before the text backend; text
    // works again afterwards.
    auto kept = makeOwned<CFontDesc>("Segoe UI", 10, kBoldFace);
    keepUntilShutdown(kept);
    // keepUntilShutdown holds one more reference, so the count is 2. shutdownViewFramework drops
    // it back to 1, and measuring afterwards still gives the same width.
    EXPECT_EQ(kept->getNbReference(), 2);
    shutdownViewFramework();
    EXPECT_EQ(kept->getNbReference(), 1);
    EXPECT_DOUBLE_EQ(width("Segoe UI", 10), segoe);
}

// A small scene with every kind of primitive.
struct SceneView : CView {
    // A fixed 240x120 scene holding a rounded box with text, a gradient ellipse, a line, a
    // translucent fill, a stretched bitmap, two fonts and thin tick marks, so small rendering
    // changes show in the goldens.
    explicit SceneView(SharedPointer<CBitmap> b) : CView(CRect(0, 0, 240, 120)), bitmap(std::move(b)) {}
    void draw(CDrawContext* c) override
    {
        c->setDrawMode(kAntiAliasing);
        drawRoundedBox(c, CRect(6, 6, 110, 36), CColor(8, 11, 11), CColor(93, 193, 239), 3);
        drawTextSegoe(c, "BYPASS", CRect(6, 6, 110, 36), 10, CColor(242, 247, 252), kBoldFace, kCenterText);
        auto path = owned(c->createGraphicsPath());
        path->addEllipse(CRect(120, 6, 174, 60));
        auto gradient = owned(CGradient::create(0, 1, CColor(174, 179, 174), CColor(39, 43, 42)));
        c->fillLinearGradient(path, *gradient, CPoint(120, 6), CPoint(174, 60));
        c->setFrameColor(CColor(235, 231, 216));
        c->setLineWidth(2.6);
        c->drawLine(CPoint(147, 33), CPoint(133, 47));
        c->setFillColor(CColor(0, 0, 0, 100));
        c->drawEllipse(CRect(182, 10, 230, 40), kDrawFilled);
        {
            // The 4x4 checker is stretched by 8 across and 4 down.
            CDrawContext::Transform stretch(*c, CGraphicsTransform().scale(8, 4).translate(182, 44));
            bitmap->draw(c, CRect(0, 0, 4, 4));
        }
        auto tahoma = makeOwned<CFontDesc>("Tahoma", 10, 0);
        c->setFont(tahoma);
        c->setFontColor(CColor(137, 156, 177));
        c->drawString("20 50 100 1k 10k", CRect(6, 44, 170, 62), kLeftText);
        drawTextSegoe(c, "-12.5 dB", CRect(6, 70, 170, 100), 18, CColor(104, 196, 216), kNormalFace,
                      kRightText);
        c->setFrameColor(CColor(89, 60, 31));
        c->setLineWidth(0.7);
        // Thirteen ticks, i = 0..12, step 114/12 = 9.5 degrees from -147 to -33, each running from
        // radius 18 to 24 around (205,112).
        for (int i = 0; i <= 12; ++i) {
            const double a = (114.0 * i / 12 - 147) * M_PI / 180;
            c->drawLine(CPoint(205 + 18 * std::cos(a), 112 + 18 * std::sin(a)),
                        CPoint(205 + 24 * std::cos(a), 112 + 24 * std::sin(a)));
        }
        setDirty(false);
    }
    SharedPointer<CBitmap> bitmap;
};

// Fraction of pixels whose largest channel difference exceeds 48, and the
// mean absolute channel difference.
void compareImages(const CImageSurface& actual, CBitmap& golden, double& farFraction, double& meanDifference)
{
    // The golden is drawn onto a transparent surface of the rendered size, so both are compared
    // pixel by pixel.
    auto goldenImage = CImageSurface::create(actual.getWidth(), actual.getHeight());
    goldenImage->fill(CColor(0, 0, 0, 0));
    {
        auto context = goldenImage->createDrawContext();
        golden.draw(context, CRect(0, 0, actual.getWidth(), actual.getHeight()));
    }
    size_t far = 0;
    double sum = 0;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x) {
            const CColor a = actual.getPixel(x, y), g = goldenImage->getPixel(x, y);
            const int d[4] = {std::abs(a.red - g.red), std::abs(a.green - g.green), std::abs(a.blue - g.blue),
                              std::abs(a.alpha - g.alpha)};
            // The bool adds 1, so one channel differing by 49 or more is enough to count the pixel
            // as far.
            far += std::max(std::max(d[0], d[1]), std::max(d[2], d[3])) > 48;
            sum += d[0] + d[1] + d[2] + d[3];
        }
    const double pixels = double(actual.getWidth()) * actual.getHeight();
    farFraction = far / pixels;
    // Sum is spread over four channels per pixel.
    meanDifference = sum / (4 * pixels);
}

// The scene is rendered at 100% and 200% and always written to the output folder. Fewer than 0.5%
// far pixels and a mean channel difference under 1.5 pass; at 200%, 480x240 = 115200 pixels, so at
// most 575 may be far.
TEST(Golden, SceneAt100And200Percent)
{
    for (double zoom : {1.0, 2.0}) {
        HeadlessFrame f(CRect(0, 0, 240, 120));
        f.frame->setBackgroundColor(CColor(25, 27, 27));
        f.frame->addView(new SceneView(checkerBitmap()));
        ASSERT_TRUE(f.frame->setZoom(zoom));
        const std::string name = "scene_" + std::to_string(int(zoom * 100)) + ".png";
        const std::string out = std::string(KVX7_VIEW_OUTPUT_DIR) + "/" + name;
        ASSERT_TRUE(f.platform()->writePNG(out));
        const std::string goldenPath = std::string(KVX7_VIEW_GOLDEN_DIR) + "/" + name;
        // If the variable is set at all, the rendering replaces the golden and the comparison is
        // skipped.
        if (std::getenv("KVX7_UPDATE_GOLDENS")) {
            f.platform()->getSurface()->writePNG(goldenPath);
            continue;
        }
        const auto bytes = readBytes(goldenPath);
        ASSERT_FALSE(bytes.empty()) << "missing golden " << goldenPath
                                    << " (KVX7_UPDATE_GOLDENS=1 writes it)";
        auto golden = owned(CBitmap::createFromPNGData(bytes.data(), bytes.size()));
        ASSERT_TRUE(golden);
        // A golden of the wrong size fails here rather than being compared out of step.
        ASSERT_EQ(golden->getWidth(), 240 * zoom);
        ASSERT_EQ(golden->getHeight(), 120 * zoom);
        double farFraction = 0, mean = 0;
        compareImages(*f.platform()->getSurface(), *golden, farFraction, mean);
        EXPECT_LT(farFraction, 0.005) << name << " differs; rendered " << out;
        EXPECT_LT(mean, 1.5) << name << " differs; rendered " << out;
    }
}

} // namespace
