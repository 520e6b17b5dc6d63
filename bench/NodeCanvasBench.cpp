// SPDX-License-Identifier: GPL-3.0-or-later
// What the node page costs the message thread on a large rack: a rebuild of
// the canvas (as after every edit), one paint of the visible part of the
// canvas, and one scroll step followed by its paint, in the full view with
// 64 strips of an instrument and three effects each, sending to both returns.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "graph/NodeCanvas.h"
#include "graph/NodeGraphPage.h"
#include "show/Show.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "ui/AppLookAndFeel.h"

#include <map>

namespace
{
struct BigNodePage
{
    explicit BigNodePage (int strips)
        : fixture ({ 2, 4, 48000.0, 64 }),
          big (fixture.rack, strips, 0.0f),
          show (fixture.rack, fixture.devices.manager)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        page = std::make_unique<brenvik::NodeGraphPage> (fixture.rack, show);
        page->setSize (1560, 860);
        page->getCanvas().setSimpleView (false);
        page->getCanvas().rebuild();
    }

    ~BigNodePage()
    {
        page.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    brenvik::test::RackFixture fixture;
    brenvik::test::BigRack big;
    brenvik::Show show;
    brenvik::AppLookAndFeel lookAndFeel;
    std::unique_ptr<brenvik::NodeGraphPage> page;
};

BigNodePage& pageOf (int strips)
{
    static std::map<int, std::unique_ptr<BigNodePage>> pages;
    if (pages.empty())
        brenvik::bench::atShutdown ([] { pages.clear(); });
    auto& p = pages[strips];
    if (p == nullptr)
        p = std::make_unique<BigNodePage> (strips);
    return *p;
}

// The viewport's visible area, painted as the window would paint it.
void paintVisible (juce::Viewport& viewport, juce::Image& image)
{
    juce::Graphics g (image);
    auto* canvas = viewport.getViewedComponent();
    g.setOrigin (-viewport.getViewPosition());
    g.reduceClipRegion (viewport.getViewArea());
    canvas->paintEntireComponent (g, false);
}

void BM_NodeCanvasRebuild (benchmark::State& state)
{
    auto& p = pageOf ((int) state.range (0));
    for (auto _ : state)
        p.page->getCanvas().rebuild();
    state.counters["boxes"] = (double) p.page->getCanvas().getNodes().size();
    state.counters["cables"] = (double) p.page->getCanvas().getCables().size();
}

void BM_NodeCanvasPaint (benchmark::State& state)
{
    auto& p = pageOf ((int) state.range (0));
    auto& viewport = p.page->getViewport();
    viewport.setViewPosition (0, 0);
    juce::Image image (juce::Image::ARGB, viewport.getWidth(), viewport.getHeight(), true);
    for (auto _ : state)
        paintVisible (viewport, image);
}

void BM_NodeCanvasScrollAndPaint (benchmark::State& state)
{
    auto& p = pageOf ((int) state.range (0));
    auto& viewport = p.page->getViewport();
    juce::Image image (juce::Image::ARGB, viewport.getWidth(), viewport.getHeight(), true);
    const int range = juce::jmax (1, p.page->getCanvas().getHeight() - viewport.getHeight());
    int y = 0;
    for (auto _ : state)
    {
        y = (y + 97) % range;
        viewport.setViewPosition (0, y);
        paintVisible (viewport, image);
    }
    state.counters["canvas_height"] = (double) p.page->getCanvas().getHeight();
}
} // namespace

BENCHMARK (BM_NodeCanvasRebuild)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NodeCanvasPaint)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NodeCanvasScrollAndPaint)->Arg (64)->Unit (benchmark::kMillisecond);
