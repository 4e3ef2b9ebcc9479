/*
 * Tests FilterView's drawing, mouse handling and copying. Drawing is checked through
 * CRecordingContext: it keeps each drawing op with its state, and the test loops pick out the
 * spectrum outline, the spectrum fill, the band responses and the handles by op name and colour.
 * Mouse behaviour is checked through Spy, a listener that logs every begin, value and end
 * notification with the control's tag and value. A whole gesture is then one vector compare
 * against the expected Event list. The crossover handles use tags 4, 5 and 6, which is 4 plus the
 * handle index.
 */
#include "core/model/ParameterTable.h"
#include "editor/controls/FilterView.h"
#include "viewframework/CButtonState.h"
#include "viewframework/CRecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace VSTGUI;

namespace {

// The editor's place for the display.
const CRect kEditorRect(76, 125, 661, 263);

// One listener notification, compared field by field; value is compared with exact float equality,
// so expected values are built with the same float casts the view uses.
struct Event {
    std::string what; // "begin", "value", "end"
    int32_t tag;
    float value;
    bool operator==(const Event& o) const { return what == o.what && tag == o.tag && value == o.value; }
};

// Lets gtest print Events when a vector comparison fails.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << e.what << "(" << e.tag << ", " << e.value << ")";
}

// Logs every notification in arrival order, so tests can check both the count and the sequence of
// begin, value and end.
class Spy : public IControlListener {
public:
    void valueChanged(CControl* c) override { events.push_back({"value", c->getTag(), c->getValue()}); }
    void controlBeginEdit(CControl* c) override { events.push_back({"begin", c->getTag(), c->getValue()}); }
    void controlEndEdit(CControl* c) override { events.push_back({"end", c->getTag(), c->getValue()}); }
    std::vector<Event> events;
};

bool sameColor(const CColor& a, const CColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Rejects any record whose points or rect hold NaN or infinity, so bad spectrum levels can't leak
// into coordinates.
bool allFinite(const CRecordingContext::Record& r)
{
    for (const CPoint& p : r.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return std::isfinite(r.rect.left) && std::isfinite(r.rect.top) && std::isfinite(r.rect.right) &&
           std::isfinite(r.rect.bottom);
}

// A plain left press with no modifiers, the only state that starts a drag in these tests.
const CButtonState kLeft(kLButton);

TEST(FilterView, DrawsTheSpectrumPolylineFromTheLevels)
{
    FilterView view(kEditorRect, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // k = 0 gives -90 dB (the floor) and k = 255 gives +6 dB (the top line), so the ramp spans the
    // whole spectrum range.
    for (int k = 0; k < 256; ++k)
        view.spectrumLevels[k] = -90.0f + 96.0f * k / 255.0f; // a ramp from the floor to +6 dB
    // Levels 10 to 13 cover NaN, infinity, below the floor and above the top; each must land on a
    // finite, clamped y.
    view.spectrumLevels[10] = nan;
    view.spectrumLevels[11] = std::numeric_limits<float>::infinity();
    view.spectrumLevels[12] = -1000.0f;
    view.spectrumLevels[13] = 60.0f;
    CRecordingContext context;
    view.setDirty(true);
    view.draw(&context);
    EXPECT_FALSE(view.isDirty());

    // With this rect, yBottom = 263 - 25 = 238 and yTop = 125 + 32 = 157, so the spectrum band is
    // 81 px tall.
    const double l = 76, t = 125, r = 661, b = 263;
    const double yBottom = b - 25, yTop = t + 32;
    std::vector<CRecordingContext::Record> segments;
    int filledSpectrum = 0, strokedResponses = 0, handles = 0;
    for (const auto& rec : context.records()) {
        ASSERT_TRUE(allFinite(rec)) << rec.op;
        // The outline is told apart from other lines by its colour alone, and each of its segments
        // must use width 0.8.
        if (rec.op == "line" && sameColor(rec.state.frameColor, CColor(207, 215, 216, 145))) {
            EXPECT_DOUBLE_EQ(rec.state.lineWidth, 0.8);
            segments.push_back(rec);
        }
        if (rec.op == "path" && rec.pathMode == kPathFilled &&
            sameColor(rec.state.fillColor, CColor(200, 209, 211, 55))) {
            ++filledSpectrum;
            // Begin, 256 levels, the closing corner and the close.
            EXPECT_EQ(rec.pathElementTypes.size(), 259u);
            // The fill's bounds reach yTop because levels 13 and 255 clamp to the top line.
            EXPECT_DOUBLE_EQ(rec.rect.bottom, yBottom);
            EXPECT_NEAR(rec.rect.top, yTop, 1e-9);
        }
        if (rec.op == "path" && rec.pathMode == kPathStroked) {
            ++strokedResponses;
            EXPECT_EQ(rec.pathElementTypes.size(), 1107u); // two points per pixel of a 553-pixel axis
            EXPECT_DOUBLE_EQ(rec.state.lineWidth, 2.0);
        }
        if (rec.op == "ellipse") ++handles;
        // The outline is drawn before, and so under, the fill.
        if (rec.op == "line" && filledSpectrum > 0)
            EXPECT_FALSE(sameColor(rec.state.frameColor, CColor(207, 215, 216, 145)));
    }
    EXPECT_EQ(filledSpectrum, 1);
    // One stroked response per band, each 2 px wide.
    EXPECT_EQ(strokedResponses, 4);
    // One ellipse per crossover handle.
    EXPECT_EQ(handles, 3);
    // 256 levels joined point to point give 255 segments.
    ASSERT_EQ(segments.size(), 255u);

    // x(k) = 92 + 553 * k / 255, so level 0 sits 16 px in from the left edge and level 255 sits 16
    // px in from the right edge.
    auto x = [&](int k) { return l + 16 + (r - l - 32) * k / 255.0; };
    // y(level) = 238 - 81 * (level + 90) / 96; for example, level -90 gives 238 and level 6 gives
    // 157.
    auto y = [&](float level) { return yBottom - (yBottom - yTop) * (level + 90.0) / 96.0; };
    const struct {
        int k;
        double y;
    } points[] = {
        {0, yBottom}, {5, y(view.spectrumLevels[5])}, {10, yBottom}, {11, yBottom}, {12, yBottom}, {13, yTop},
        {255, yTop},
    };
    for (const auto& p : points) {
        // Point k is the end of segment k - 1; point 0 is only the start of segment 0.
        const CPoint end = p.k > 0 ? segments[p.k - 1].points[1] : segments[0].points[0];
        EXPECT_NEAR(end.x, x(p.k), 1e-9) << p.k;
        EXPECT_NEAR(end.y, p.y, 1e-4) << p.k;
    }
    // 0 dB sits at 93.75 % of the way up.
    EXPECT_NEAR(y(0.0f), yBottom - (yBottom - yTop) * 0.9375, 1e-9);
}

TEST(FilterView, DegenerateSizesDrawTheBackgroundAndIgnoreTheMouse)
{
    // 32 px is too narrow, 71 px is too low, and the last two rects have zero or negative size;
    // each must draw only the background.
    const CRect sizes[] = {{0, 0, 32, 138}, {0, 0, 585, 71}, {10, 10, 10, 10}, {50, 50, 20, 20}};
    for (const CRect& size : sizes) {
        Spy spy;
        FilterView view(size, &spy);
        CRecordingContext context;
        view.draw(&context);
        // Exactly one record is allowed: the background rect and nothing after it.
        ASSERT_EQ(context.records().size(), 1u) << size.getWidth() << " x " << size.getHeight();
        EXPECT_EQ(context.records()[0].op, "rect");
        EXPECT_TRUE(sameColor(context.records()[0].state.fillColor, CColor(8, 16, 18, 255)));
        // A point 16 px right and 10 px down from the view's corner; the view must ignore it even
        // though it lies inside the rect.
        CPoint where(size.left + 16, size.top + 10);
        EXPECT_EQ(view.onMouseDown(where, kLeft), kMouseEventNotHandled);
        EXPECT_EQ(view.onMouseMoved(where, kLeft), kMouseEventNotHandled);
        EXPECT_TRUE(spy.events.empty());
    }
    // Without paths the spectrum and the responses are left out; the rest is drawn.
    FilterView view(kEditorRect, nullptr);
    CRecordingContext context;
    // With paths off, the outline and the response paths must be skipped, but the three handles
    // are still drawn.
    context.setPathsAvailable(false);
    view.draw(&context);
    int ellipses = 0;
    for (const auto& rec : context.records()) {
        EXPECT_NE(rec.op, "path");
        EXPECT_FALSE(rec.op == "line" && sameColor(rec.state.frameColor, CColor(207, 215, 216, 145)));
        ellipses += rec.op == "ellipse";
    }
    EXPECT_EQ(ellipses, 3);
}

TEST(FilterView, PressPicksTheNearestHandle)
{
    // Crossover 2 at its lowest (500 Hz) and crossover 1 at its highest (500 Hz): a tie.
    const double tieNormal1 = Larkvane::plainToNormalized(4, 500.0);
    // Crossover 1 at its top and crossover 2 at its bottom both mean 500 Hz, so both handles sit
    // on the same x.
    const double tieNormal2 = Larkvane::plainToNormalized(5, 500.0);
    const struct {
        const char* what;
        bool tie;
        double dx; // from the handle at index `near`
        int near;
        CButtonState buttons;
        int32_t picked; // -1: not handled
    } cases[] = {
        {"on crossover 1", false, 0.0, 0, kLeft, 0},
        {"17.9 px beside", false, 17.9, 0, kLeft, 0},
        {"18 px beside", false, 18.0, 0, kLeft, -1},
        {"18 px left of crossover 3", false, -18.0, 2, kLeft, -1},
        {"near crossover 3", false, -3.0, 2, kLeft, 2},
        {"right button", false, 0.0, 1, CButtonState(kRButton), -1},
        {"left and right", false, 0.0, 1, CButtonState(kLButton | kRButton), -1},
        {"left with shift", false, 0.0, 1, CButtonState(kLButton | kShift), 1},
        {"equal crossovers pick the lower", true, 0.0, 0, kLeft, 0},
        {"equal crossovers, a bit right", true, 5.0, 1, kLeft, 0},
    };
    // Each case uses a fresh view and spy, so handles start at the default crossovers and no
    // events carry over.
    for (const auto& c : cases) {
        Spy spy;
        FilterView view(kEditorRect, &spy);
        if (c.tie) {
            view.setCrossover(0, tieNormal1);
            view.setCrossover(1, tieNormal2);
        }
        ASSERT_EQ(view.crossoverHz[0] == view.crossoverHz[1], c.tie) << c.what;
        // x is the chosen handle's x plus dx; picking uses only x, so y = 140 is arbitrary.
        CPoint where(view.frequencyToX(view.crossoverHz[c.near]) + c.dx, 140); // any height
        const CMouseEventResult result = view.onMouseDown(where, c.buttons);
        EXPECT_EQ(result, c.picked < 0 ? kMouseEventNotHandled : kMouseEventHandled) << c.what;
        EXPECT_EQ(view.activeHandle, c.picked) << c.what;
        if (c.picked >= 0) {
            // The begin event carries tag 4 + handle index and that crossover's normalized value,
            // cast to float the way the control stores it.
            const float expected =
                static_cast<float>(Larkvane::plainToNormalized(4 + c.picked, view.crossoverHz[c.picked]));
            EXPECT_EQ(spy.events, (std::vector<Event>{{"begin", 4 + c.picked, expected}})) << c.what;
        } else {
            EXPECT_TRUE(spy.events.empty()) << c.what;
        }
    }
}

TEST(FilterView, DragIsOneEditOnItsCrossover)
{
    Spy spy;
    FilterView view(kEditorRect, &spy);
    view.setCrossover(3, 0.5); // ignored
    view.setCrossover(-1, 0.5);
    // Neither out-of-range call touched crossover 1, which keeps its default of 150 Hz.
    EXPECT_EQ(view.crossoverHz[0], 150.0);

    // Drag crossover 3 to two places, then release.
    CPoint where(view.frequencyToX(6000.0), 200);
    ASSERT_EQ(view.onMouseDown(where, kLeft), kMouseEventHandled);
    // Pressing on 6000 Hz picks crossover 3, whose tag is 6.
    std::vector<Event> expected = {{"begin", 6, static_cast<float>(Larkvane::plainToNormalized(6, 6000.0))}};
    for (double x : {where.x + 20.0, where.x - 40.0}) {
        CPoint to(x, 150);
        EXPECT_EQ(view.onMouseMoved(to, kLeft), kMouseEventHandled);
        // Each move reports the normalized value of the frequency under x, and crossoverHz holds
        // that value mapped back to Hz.
        const double n = Larkvane::plainToNormalized(6, view.xToFrequency(x));
        expected.push_back({"value", 6, static_cast<float>(n)});
        EXPECT_DOUBLE_EQ(view.crossoverHz[2], Larkvane::normalizedToPlain(6, n));
    }
    EXPECT_EQ(view.onMouseUp(where, kLeft), kMouseEventHandled);
    // The end event repeats the value of the last event sent, which is the second move's value.
    expected.push_back({"end", 6, spy.events.back().value});
    EXPECT_EQ(spy.events, expected);
    // Releasing resets activeHandle, but the tag keeps the last crossover that was dragged.
    EXPECT_EQ(view.getTag(), 6) << "the tag stays on the last dragged crossover";
    EXPECT_EQ(view.activeHandle, -1);

    // A release without a drag sends nothing; a move without a drag is not handled.
    spy.events.clear();
    EXPECT_EQ(view.onMouseUp(where, kLeft), kMouseEventHandled);
    EXPECT_EQ(view.onMouseMoved(where, kLeft), kMouseEventNotHandled);
    EXPECT_TRUE(spy.events.empty());

    // Crossover 1 dragged far right stops at 500 Hz; the next pick sets the tag to 4.
    CPoint low(view.frequencyToX(150.0), 200);
    ASSERT_EQ(view.onMouseDown(low, kLeft), kMouseEventHandled);
    EXPECT_EQ(view.getTag(), 4);
    // 300 px right of the view's edge, far beyond the crossover's range.
    CPoint far(kEditorRect.right + 300, 200);
    view.onMouseMoved(far, kLeft);
    EXPECT_DOUBLE_EQ(view.crossoverHz[0], 500.0);
    // At its 500 Hz top, crossover 1 is at normalized 1.0.
    EXPECT_FLOAT_EQ(view.getValue(), 1.0f);
    // A move with another button held is not part of the drag.
    CPoint back(low.x, 200);
    EXPECT_EQ(view.onMouseMoved(back, CButtonState(kLButton | kRButton)), kMouseEventNotHandled);
    EXPECT_DOUBLE_EQ(view.crossoverHz[0], 500.0);

    // A cancelled drag ends its edit and frees the handle.
    spy.events.clear();
    // Cancelling mid-drag sends end with the current tag and value, then frees the handle.
    view.onMouseCancel();
    EXPECT_EQ(spy.events, (std::vector<Event>{{"end", 4, 1.0f}}));
    EXPECT_EQ(view.activeHandle, -1);
    // A second cancel with no active handle sends nothing.
    view.onMouseCancel();
    EXPECT_EQ(spy.events.size(), 1u);
}

TEST(FilterView, SetCrossoverAndCopy)
{
    FilterView view(kEditorRect, nullptr);
    // Normalized 1.0 on crossover 2 is 4000 Hz, the top of its range.
    view.setCrossover(1, 1.0);
    EXPECT_DOUBLE_EQ(view.crossoverHz[1], 4000.0);
    // Normalized 0.0 on crossover 3 is also 4000 Hz, the bottom of its range, so the two ranges
    // meet there.
    view.setCrossover(2, 0.0);
    EXPECT_DOUBLE_EQ(view.crossoverHz[2], 4000.0);
    view.spectrumLevels[7] = -12.0f;
    EXPECT_EQ(view.getTag(), 4);
    // false makes the pointer take over the reference newCopy returns instead of adding another.
    SharedPointer<CView> copy(view.newCopy(), false);
    auto* filter = dynamic_cast<FilterView*>(copy.get());
    ASSERT_NE(filter, nullptr);
    EXPECT_DOUBLE_EQ(filter->crossoverHz[1], 4000.0);
    EXPECT_EQ(filter->spectrumLevels[7], -12.0f);
    // The copy keeps crossovers and spectrum levels but starts with no handle held.
    EXPECT_EQ(filter->activeHandle, -1);
}

} // namespace
