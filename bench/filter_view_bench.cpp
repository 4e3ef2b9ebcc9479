// CPU time of one crossover-display draw through the cairo context, at the
// editor's 100 % and 200 % view sizes (the layout stays 585 x 138; the zoom
// scales what is rasterised). The spectrum is a fixed, busy curve so every
// draw paints the same pixels.

#include <benchmark/benchmark.h>

#include <cmath>

#include "editor/controls/FilterView.h"
#include "viewframework/CDrawContext.h"
#include "viewframework/ViewFramework.h"
#include "viewframework/platform/CImageSurface.h"

using namespace VSTGUI;

static void BM_FilterViewDraw(benchmark::State& state)
{
    const double zoom = state.range(0) / 100.0;
    setFontFolder(KVX7_FONT_DIR);
    const CRect rect(76, 125, 661, 263);
    FilterView view(rect, nullptr);
    for (int k = 0; k < FilterView::kSpectrumBands; ++k)
        view.spectrumLevels[k] = static_cast<float>(-30.0 - 0.1 * k + 12.0 * std::sin(k * 0.37));
    SharedPointer<CImageSurface> surface = CImageSurface::create(
        static_cast<int32_t>(rect.getWidth() * zoom), static_cast<int32_t>(rect.getHeight() * zoom));
    SharedPointer<CDrawContext> context = surface->createDrawContext();
    CGraphicsTransform placement;
    placement.translate(-rect.left, -rect.top).scale(zoom, zoom);
    CDrawContext::Transform transform(*context, placement);
    view.draw(context); // fonts and the text backend come up outside the timing
    for (auto _ : state) {
        view.draw(context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilterViewDraw)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
