// The synthetic traces the marking benchmarks share: one 10 mV Gaussian
// (sigma 0.02 min) per 500 samples of 0.001 min on a level of 1 mV with white
// noise 0.02 mV, seed 5, and the marking parameters that find their peaks.
#pragma once

#include <cstdint>
#include <map>

#include "processing/peak_detector.h"
#include "processing/synthetic.h"

namespace zelmora::bench {

// The trace of n samples, made once per size.
inline const Signal& trace(std::int64_t n) {
    static std::map<std::int64_t, Signal> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        SyntheticChromatogram spec;
        spec.samples = n;
        spec.dt = 0.001;
        spec.level = 1;
        spec.noise = 0.02;
        spec.seed = 5;
        spec.peaks = evenlySpacedPeaks(spec, static_cast<int>(n / 500), 10, 0.02);
        it = cache.emplace(n, makeSyntheticSignal(spec)).first;
    }
    return it->second;
}

inline MarkingParameters parameters() {
    MarkingParameters p;
    p.Width = 0.04f;
    p.MaxWidth = 0.6f;
    p.MinHeight = 0.5f;
    p.MinArea = 0.05f;
    p.MarkingStart = 0;
    return p;
}

}  // namespace zelmora::bench
