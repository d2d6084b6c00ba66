// The system suitability figures of every peak (widths, plates, symmetry,
// resolution, retention factor and selectivity, signal-to-noise with the
// quietest-baseline search) against the automatic marking that finds those
// peaks, on the traces of bench_marking: one 10 mV Gaussian (sigma 0.02
// min) per 500 samples of 0.001 min with white noise 0.02 mV, 10^5 to 10^7
// samples (20 000 peaks at 10^7). Both run on one thread; the ratio of the
// two minima is the figure of bench/README.md.

#include <benchmark/benchmark.h>

#include <map>

#include "bench/marking_traces.h"
#include "processing/peak_detector.h"
#include "processing/peak_figures.h"
#include "processing/synthetic.h"

namespace {

using namespace zelmora;
using bench::parameters;
using bench::trace;

// The marked table of a trace, made once.
const PeakTable& marked(std::int64_t n) {
    static std::map<std::int64_t, PeakTable> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        PeakTable t;
        t.attach(&trace(n));
        AutoMarkPeaks(t, parameters(), 1);
        it = cache.emplace(n, std::move(t)).first;
    }
    return it->second;
}

void BM_AutoMarking(benchmark::State& state) {
    const Signal& s = trace(state.range(0));
    PeakTable table;
    table.attach(&s);
    const MarkingParameters p = parameters();
    for (auto _ : state) {
        state.PauseTiming();
        table.peaks = {};
        state.ResumeTiming();
        AutoMarkPeaks(table, p, 1);
        benchmark::DoNotOptimize(table.peaks.data());
    }
    state.counters["peaks"] = static_cast<double>(table.size());
}

void BM_PeakFigures(benchmark::State& state) {
    const PeakTable& table = marked(state.range(0));
    PeakFiguresOptions o;
    o.deadTime = 0.5;
    o.columnLengthM = 30;
    std::size_t withSn = 0;
    for (auto _ : state) {
        const std::vector<PeakFigures> f = ComputePeakFigures(table, o);
        benchmark::DoNotOptimize(f.data());
        withSn = 0;
        for (const PeakFigures& x : f)
            withSn += x[PeakFigure::SignalToNoise] ? 1 : 0;
    }
    state.counters["peaks"] = static_cast<double>(table.size());
    state.counters["withSN"] = static_cast<double>(withSn);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {100'000, 1'000'000, 10'000'000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_AutoMarking)->Apply(sizes);
BENCHMARK(BM_PeakFigures)->Apply(sizes);

}  // namespace
