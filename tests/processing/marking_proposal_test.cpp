// Marking parameters proposed from the trace, on synthetic chromatograms of
// known noise and widths. The real traces of tests/data are compared with
// the peak tables of their own software by tests/tools/marking_eval.py
// (tests/cli/marking_eval.sh); the proposal's stability in
// marking_stability_test.cpp.

#include "processing/marking_proposal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "processing/peak_detector.h"
#include "processing/signal_filters.h"
#include "processing/synthetic.h"

namespace zelmora {
namespace {

// Gaussian peaks (time, height, FWHM) on white noise.
Signal synthetic(double dt, std::size_t n, double noise,
                 const std::vector<std::array<double, 3>>& peaks, unsigned seed = 1) {
    Signal s;
    s.dt = dt;
    s.samples.resize(n);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, noise);
    for (std::size_t i = 0; i < n; ++i) {
        double v = g(rng);
        for (const auto& p : peaks) {
            const double sigma = p[2] / 2.3548;
            const double x = (s.timeAt(static_cast<double>(i)) - p[0]) / sigma;
            v += p[1] * std::exp(-x * x / 2);
        }
        s.samples[i] = static_cast<float>(v);
    }
    return s;
}

TEST(MarkingProposal, MeasuresNoiseAndWidthsOfKnownTraces) {
    // 10 Hz, noise 0.01 mV, peaks of 0.05 min at half height.
    {
        const Signal s = synthetic(1.0 / 600, 6000, 0.01,
                                   {{1, 5, 0.05}, {3, 2, 0.05}, {5, 1, 0.05}, {7, 0.5, 0.05}});
        Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
        ASSERT_TRUE(p) << p.message();
        EXPECT_NEAR(p->trace.noise, 0.01, 0.002);
        EXPECT_NEAR(p->trace.narrowWidth, 0.05, 0.005);
        EXPECT_EQ(p->trace.clearPeaks, 4);
        EXPECT_EQ(p->trace.doublingTime, 0);
        EXPECT_NEAR(p->parameters.MinHeight, 0.1, 0.02);
        EXPECT_NEAR(p->parameters.Width, 0.05, 0.005);
    }
    // Widths growing with retention time as in isothermal work: 0.02 min at
    // 1 min to 0.18 min at 9 min, W = 0.02·t, so they double every ... the
    // line through the origin has no finite doubling from t0 = 0, so start at
    // 0.01 + 0.01·t: doubling time 1 min.
    {
        std::vector<std::array<double, 3>> peaks;
        for (int k = 1; k <= 9; ++k)
            peaks.push_back({static_cast<double>(k), 3, 0.01 + 0.01 * k});
        const Signal s = synthetic(1.0 / 1200, 12000, 0.005, peaks);
        Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
        ASSERT_TRUE(p) << p.message();
        EXPECT_NEAR(p->trace.doublingTime, 1.0, 0.2);
        EXPECT_NEAR(p->trace.narrowWidth, 0.01, 0.003);
    }
    // Too short, and a trace without any peak (the method's width is kept).
    EXPECT_FALSE(ProposeMarking(synthetic(0.01, 10, 0.1, {}), MarkingParameters{}));
    Result<MarkingProposal> flat =
        ProposeMarking(synthetic(0.01, 1000, 0.1, {}), MarkingParameters{});
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->parameters.Width, MarkingParameters{}.Width);
    EXPECT_EQ(flat->trace.clearPeaks, 0);
}

TEST(MarkingProposal, StepsOfTheConverterCountAsNoise) {
    // Whole counts with a baseline that stands still between steps (a micro
    // GC's TCD): the quietest stretches are flat, yet a hump of two counts is
    // no peak. The threshold rests on half a step at least.
    Signal s = synthetic(1.0 / 3000, 9000, 0.3, {{1, 400, 0.02}, {2, 60, 0.02}});
    for (float& v : s.samples)
        v = std::round(v);
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    EXPECT_DOUBLE_EQ(p->trace.quantum, 1.0);
    EXPECT_GE(p->parameters.MinHeight, 5.0f);
    EXPECT_LT(p->parameters.MinHeight, 60.0f);
}

TEST(MarkingProposal, TouchingPeaksShareABaseline) {
    // Pairs 1.5 widths at half height apart: the proposed window keeps both
    // (it is one width, not two), and the common-baseline distance joins them,
    // so that each keeps its area instead of losing the part under the
    // valley.
    std::vector<std::array<double, 3>> peaks;
    for (int k = 0; k < 5; ++k) {
        peaks.push_back({1.0 + 2.0 * k, 4, 0.05});
        peaks.push_back({1.075 + 2.0 * k, 3, 0.05});
    }
    const Signal s = synthetic(1.0 / 600, 6600, 0.005, peaks);
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    // The widths at half prominence of overlapping peaks are a little
    // narrower than their own: the window is at most one width.
    EXPECT_GT(p->parameters.Width, 0.03f);
    EXPECT_LE(p->parameters.Width, 0.05f);
    EXPECT_GT(p->parameters.MaxCommonBaselineDistance, 0.075f);
    EXPECT_LT(p->parameters.MaxCommonBaselineDistance, 0.2f);
    PeakTable t;
    t.attach(&s);
    AutoMarkPeaks(t, p->parameters);
    ASSERT_EQ(t.size(), peaks.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        const double sigma = peaks[k][2] / 2.3548;
        const double area = peaks[k][1] * sigma * std::sqrt(2 * std::numbers::pi);
        EXPECT_NEAR(t.peaks[k].apexTime, peaks[k][0], 0.01) << k;
        EXPECT_NEAR(t.peaks[k].area, area, 0.12 * area) << k;
        EXPECT_TRUE(t.peaks[k].prevInGroup >= 0 || t.peaks[k].nextInGroup >= 0) << k;
    }
}

TEST(MarkingProposal, AFewBroadHumpsAreNoIsothermalRun) {
    // A programmed run: narrow peaks of one width throughout, and three
    // broad humps late (a heavy fraction): the widths do not grow with time,
    // and the humps' width does not set the window.
    std::vector<std::array<double, 3>> peaks;
    for (int k = 0; k < 16; ++k)
        peaks.push_back({0.5 + 0.5 * k, 2.0 + k % 3, 0.02});
    for (double t : {8.6, 9.0, 9.4})
        peaks.push_back({t, 3, 0.3});
    const Signal s = synthetic(1.0 / 300, 3000, 0.005, peaks);
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    EXPECT_EQ(p->parameters.WidthDoublingTime, 0);
    EXPECT_NEAR(p->parameters.Width, 0.02, 0.005);
}

TEST(MarkingProposal, ALongRecordIsSurveyedInStretches) {
    // A million samples (a fast detector over hours): the survey looks at
    // twenty stretches of it, and the noise between the peaks only where it
    // looked, so the thresholds stay those of the noise and every peak is
    // marked.
    SyntheticChromatogram c;
    c.samples = 1'000'000;
    c.dt = 0.001;
    c.level = 1;
    c.noise = 0.02;
    c.peaks = evenlySpacedPeaks(c, 2000, 10, 0.02);
    const Signal s = makeSyntheticSignal(c);
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    EXPECT_NEAR(p->trace.narrowWidth, 2.3548 * 0.02, 0.005);
    EXPECT_NEAR(p->parameters.MinHeight, 0.2, 0.05);
    PeakTable t;
    t.attach(&s);
    AutoMarkPeaks(t, p->parameters);
    EXPECT_EQ(t.size(), c.peaks.size());
}

// The median relative deviation of the marked areas from the peaks' own,
// each peak matched to the marked apex nearest to it.
double medianAreaDeviation(const Signal& s, const MarkingParameters& m,
                           const std::vector<std::array<double, 3>>& peaks) {
    PeakTable t;
    t.attach(&s);
    AutoMarkPeaks(t, m);
    std::vector<double> dev;
    for (const auto& p : peaks) {
        const Peak* best = nullptr;
        for (const Peak& q : t.peaks)
            if (best == nullptr || std::fabs(q.apexTime - p[0]) < std::fabs(best->apexTime - p[0]))
                best = &q;
        const double area = p[1] * p[2] / 2.3548 * std::sqrt(2 * std::numbers::pi);
        dev.push_back(best == nullptr ? 1.0 : std::fabs(best->area - area) / area);
    }
    std::nth_element(dev.begin(), dev.begin() + static_cast<long>(dev.size() / 2), dev.end());
    return dev[dev.size() / 2];
}

TEST(MarkingProposal, SmoothingIsAdvisedWherePeaksSpanManySamplesAndDoesWhatItSays) {
    // 25 points per second, peaks of 0.025 min (37 samples) at half height
    // and 20 to 400 times the noise: the marking's bounds sit on the lowest
    // points of the noise, so the areas come out too large by several per
    // cent. The running mean advised takes that down.
    std::vector<std::array<double, 3>> peaks;
    for (int k = 0; k < 24; ++k)
        peaks.push_back({1.0 + 0.4 * k, 0.02 * (20 + 16.0 * k), 0.025});
    const double dt = 1.0 / 1500;
    const Signal raw = synthetic(dt, 16000, 0.02, peaks, 3);
    Result<MarkingProposal> p = ProposeMarking(raw, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    // A quarter of the width at half height: 9 samples, an odd number of
    // them as the filter spans them, 0.36 s.
    EXPECT_NEAR(p->trace.smoothingWindow, 9 * dt * 60, 1e-9);
    EXPECT_EQ(halfWindow(p->trace.smoothingWindow, dt), 4);
    const double before = medianAreaDeviation(raw, p->parameters, peaks);
    EXPECT_GT(before, 0.03);

    Signal smooth = raw;
    ASSERT_TRUE(applyFilter(raw.samples, dt, {.kind = 3, .windowSeconds = p->trace.smoothingWindow},
                            smooth.samples));
    Result<MarkingProposal> again = ProposeMarking(smooth, MarkingParameters{});
    ASSERT_TRUE(again) << again.message();
    const double after = medianAreaDeviation(smooth, again->parameters, peaks);
    EXPECT_LT(after, before / 2) << before;
    EXPECT_LT(after, 0.02);

    // Peaks of 6 samples: no running mean of 3 samples or more fits in a
    // quarter of their width, nothing is advised.
    const Signal slow = synthetic(1.0 / 120, 2000, 0.02, {{4, 2, 0.05}, {10, 3, 0.05}});
    Result<MarkingProposal> q = ProposeMarking(slow, MarkingParameters{});
    ASSERT_TRUE(q) << q.message();
    EXPECT_EQ(q->trace.smoothingWindow, 0);
}

TEST(MarkingProposal, EveryReasonIsWholeText) {
    // The reasons are long Russian lines: none may be cut inside a letter.
    const Signal s = synthetic(2.5 / 60, 700, 0.002, {{5, 1, 0.1}, {10, 2, 0.1}, {20, 1, 0.1}});
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    ASSERT_TRUE(p) << p.message();
    bool slow = false;
    for (const std::string& r : p->reasons) {
        for (std::size_t i = 0; i < r.size();) {
            const auto c = static_cast<unsigned char>(r[i]);
            const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            ASSERT_LE(i + len, r.size()) << r;
            i += len;
        }
        slow |= r.find("интерполированному") != std::string::npos;
    }
    // Peaks 2.4 samples wide at half height: the marking interpolates.
    EXPECT_TRUE(slow);
}

}  // namespace
}  // namespace zelmora
