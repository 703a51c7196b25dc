// SPDX-License-Identifier: GPL-3.0-or-later
// How long the buffer view takes to list a full image (262,407 bytes and the
// largest protection section), in both formats. The view must rebuild in
// well under 100 ms.

#include "image/buffer_fill.h"
#include "image/listing.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<vendrix::Image> FullImage()
{
    auto image = std::make_unique<vendrix::Image>();
    vendrix::PatternGenerator generator;
    vendrix::FillCodeBuffer(*image, vendrix::kFillRandom, generator);
    image->CodeCount = vendrix::kMaxCodeCount;
    image->SecurityCount = vendrix::kMaxSecurityCount;
    return image;
}

void BM_BufferViewLines(benchmark::State& state)
{
    const auto image = FullImage();
    const bool hex = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vendrix::BufferViewLines(*image, hex));
    state.SetLabel(hex ? "hex" : "ascii");
}
BENCHMARK(BM_BufferViewLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BufferViewText(benchmark::State& state)
{
    const auto image = FullImage();
    const bool hex = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vendrix::BufferViewText(*image, hex));
    state.SetLabel(hex ? "hex" : "ascii");
}
BENCHMARK(BM_BufferViewText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
