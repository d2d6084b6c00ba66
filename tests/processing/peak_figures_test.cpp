#include "processing/peak_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "processing/peak_integration.h"

namespace zelmora {
namespace {

using F = PeakFigure;

struct Gauss {
    double tR, sigma, height;
};

// A trace on a sloping baseline with Gaussian peaks and, optionally, white
// noise spread evenly over [-amplitude, amplitude].
Signal trace(double minutes, double dt, const std::vector<Gauss>& peaks, double amplitude = 0,
             std::uint64_t seed = 7) {
    Signal s;
    s.t0 = 0;
    s.dt = dt;
    const auto n = static_cast<std::size_t>(minutes / dt) + 1;
    s.samples.resize(n);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = s.timeAt(static_cast<double>(i));
        double y = 5.0 + 0.2 * t;
        for (const Gauss& g : peaks)
            y += g.height * std::exp(-0.5 * (t - g.tR) * (t - g.tR) / (g.sigma * g.sigma));
        if (amplitude > 0) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
            y += amplitude * (2 * u - 1);
        }
        s.samples[i] = static_cast<float>(y);
    }
    return s;
}

PeakTable tableOn(const Signal& s, const std::vector<std::pair<double, double>>& ranges) {
    PeakTable t;
    t.attach(&s);
    for (const auto& [a, b] : ranges)
        AddPeak(t, a, b, false, 0);
    NormalizePeaks(t);
    return t;
}

double rel(double value, double expected) {
    return std::fabs(value - expected) / std::fabs(expected);
}

TEST(PeakFigures, GaussianPeaksGiveTheirTextbookFigures) {
    // sigma 0.02 min = 10 samples; the tops lie between samples.
    const double sigma = 0.02;
    const Signal s = trace(6, 0.002, {{2.0137, sigma, 100}, {2.2141, sigma, 40}});
    const PeakTable t = tableOn(
        s, {{2.0137 - 6 * sigma, 2.0137 + 5 * sigma}, {2.2141 - 5 * sigma, 2.2141 + 6 * sigma}});
    PeakFiguresOptions o;
    o.deadTime = 0.5;
    o.columnLengthM = 30;
    const std::vector<PeakFigures> f = ComputePeakFigures(t, o);
    ASSERT_EQ(f.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const double tR = k == 0 ? 2.0137 : 2.2141;
        SCOPED_TRACE(k);
        EXPECT_NEAR(f[k].retentionTime, tR, 1e-4);
        EXPECT_LT(rel(*f[k][F::Plates], (tR / sigma) * (tR / sigma)), 0.005);
        EXPECT_NEAR(*f[k][F::PlatesPerMetre], *f[k][F::Plates] / 30, 1e-9);
        EXPECT_NEAR(*f[k][F::SymmetryFactor], 1.0, 0.01);
        EXPECT_NEAR(*f[k][F::Asymmetry10], 1.0, 0.01);
        EXPECT_LT(rel(*f[k][F::WidthHalf], 2 * std::sqrt(2 * std::log(2.0)) * sigma), 0.005);
        EXPECT_LT(rel(*f[k][F::Width10], 2 * std::sqrt(2 * std::log(10.0)) * sigma), 0.005);
        EXPECT_LT(rel(*f[k][F::Width5], 2 * std::sqrt(2 * std::log(20.0)) * sigma), 0.005);
        EXPECT_LT(rel(*f[k][F::WidthBase], 4 * sigma), 0.02);
        EXPECT_NEAR(*f[k][F::RetentionFactor], (tR - 0.5) / 0.5, 1e-3);
    }
    // The resolution of the second peak to the first, from the true widths.
    const double exact = 1.18 * (2.2141 - 2.0137) / (2 * 2 * std::sqrt(2 * std::log(2.0)) * sigma);
    EXPECT_LT(rel(*f[1][F::Resolution], exact), 0.01);
    EXPECT_FALSE(f[0][F::Resolution]);
    EXPECT_NEAR(*f[1][F::Selectivity], (2.2141 - 0.5) / (2.0137 - 0.5), 1e-3);
    EXPECT_FALSE(f[0][F::Selectivity]);
    // No noise on the trace: no S/N rather than an infinite one.
    EXPECT_FALSE(f[0][F::SignalToNoise]);
}

TEST(PeakFigures, WithoutDeadTimeOrColumnLengthThoseFiguresAreAbsent) {
    const Signal s = trace(4, 0.002, {{2.0, 0.02, 50}});
    const PeakTable t = tableOn(s, {{1.88, 2.12}});
    const std::vector<PeakFigures> f = ComputePeakFigures(t, {});
    EXPECT_TRUE(f[0][F::Plates]);
    EXPECT_FALSE(f[0][F::PlatesPerMetre]);
    EXPECT_FALSE(f[0][F::RetentionFactor]);
    EXPECT_EQ(peakFigureText(F::RetentionFactor, f[0][F::RetentionFactor]), "—");
    EXPECT_EQ(peakFigureText(F::Plates, 10137.4), "10137");
}

TEST(PeakFigures, TailingPeakHasSymmetryAboveOne) {
    // Two half-Gaussians: the back twice as wide as the front.
    Signal s;
    s.dt = 0.002;
    s.samples.resize(3001);
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const double t = s.timeAt(static_cast<double>(i));
        const double sg = t < 3 ? 0.02 : 0.04;
        s.samples[i] = static_cast<float>(1 + 80 * std::exp(-0.5 * (t - 3) * (t - 3) / (sg * sg)));
    }
    const PeakTable t = tableOn(s, {{2.85, 3.3}});
    const std::vector<PeakFigures> f = ComputePeakFigures(t, {});
    // (d + 2d) / 2d and 2d / d; the kink at the top moves the parabola's
    // vertex by a third of a sample towards the wide side.
    EXPECT_NEAR(*f[0][F::SymmetryFactor], 1.5, 0.03);
    EXPECT_NEAR(*f[0][F::Asymmetry10], 2.0, 0.05);
}

TEST(PeakFigures, SignalToNoiseOfWhiteNoiseMatchesTheAnalyticValue) {
    // Noise spread evenly over +-a: its peak-to-peak range over a few
    // hundred samples is 2a, so S/N = 2H / 2a.
    const double a = 0.05, height = 10;
    const Signal s = trace(10, 0.002, {{5.0, 0.02, height}}, a);
    const PeakTable t = tableOn(s, {{4.88, 5.12}});
    const std::vector<PeakFigures> f = ComputePeakFigures(t, {});
    ASSERT_TRUE(f[0][F::SignalToNoise]);
    EXPECT_LT(rel(*f[0][F::SignalToNoise], height / a), 0.10);
    EXPECT_EQ(f[0].noiseSource, NoiseSource::Baseline);
    // The stretch lies outside the peak and is at least 20 W0.5 long.
    EXPECT_TRUE(f[0].noiseEnd < 4.88 || f[0].noiseStart > 5.12);
    EXPECT_GE(f[0].noiseEnd - f[0].noiseStart, 20 * *f[0][F::WidthHalf] - 0.002);

    // A blank with twice the noise halves it, measured around tR.
    const Signal blank = trace(10, 0.002, {}, 2 * a, 99);
    PeakFiguresOptions o;
    o.blank = &blank;
    const std::vector<PeakFigures> b = ComputePeakFigures(t, o);
    EXPECT_EQ(b[0].noiseSource, NoiseSource::Blank);
    EXPECT_LT(rel(*b[0][F::SignalToNoise], height / (2 * a)), 0.10);
    EXPECT_LT(b[0].noiseStart, 5.0);
    EXPECT_GT(b[0].noiseEnd, 5.0);
}

TEST(PeakFigures, ShortBaselineServesWhenNoLongStretchIsFree) {
    // Peaks every 0.3 min leave 0.06 min of baseline, less than 20 W0.5.
    std::vector<Gauss> g;
    std::vector<std::pair<double, double>> ranges;
    for (int i = 0; i < 8; ++i) {
        g.push_back({0.5 + 0.3 * i, 0.02, 10});
        ranges.push_back({0.5 + 0.3 * i - 0.12, 0.5 + 0.3 * i + 0.12});
    }
    const Signal s = trace(2.9, 0.002, g, 0.05);
    const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, ranges), {});
    // The longest free stretch (before the first peak) is 5 W0.5 or more.
    EXPECT_EQ(f[3].noiseSource, NoiseSource::ShortBaseline);
    EXPECT_TRUE(f[3][F::SignalToNoise]);
}

TEST(PeakFigures, FiguresThatCannotBeHadAreAbsent) {
    const double sigma = 0.02;
    auto shapeless = [](const PeakFigures& f) {
        for (F x : {F::Plates, F::SymmetryFactor, F::Asymmetry10, F::WidthHalf, F::Width10,
                    F::Width5, F::WidthBase, F::SignalToNoise})
            if (f[x])
                return false;
        return true;
    };
    {
        // A top cut flat by the detector's range.
        Signal s = trace(4, 0.002, {{2.0, sigma, 100}}, 0.01);
        for (float& y : s.samples)
            y = std::min(y, 80.0f);
        const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, {{1.88, 2.12}}), {});
        EXPECT_TRUE(shapeless(f[0])) << "clipped top";
    }
    {
        // A peak whose range starts before the trace: no baseline before it.
        Signal s = trace(4, 0.002, {{0.03, sigma, 100}}, 0.01);
        const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, {{-0.1, 0.15}}), {});
        EXPECT_TRUE(shapeless(f[0])) << "one-sided baseline";
    }
    {
        // A peak cut by the trace's end.
        Signal s = trace(4, 0.002, {{3.99, sigma, 100}}, 0.01);
        const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, {{3.87, 4.0}}), {});
        EXPECT_TRUE(shapeless(f[0])) << "peak at the trace's end";
    }
    {
        // Two samples wide.
        Signal s = trace(4, 0.002, {{2.0, 0.0005, 100}}, 0.01);
        const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, {{1.9995, 2.0025}}), {});
        EXPECT_TRUE(shapeless(f[0])) << "two samples wide";
    }
    {
        // Fused peaks on one baseline, 2.5 sigma apart: the valley stands
        // at nine tenths of their height, so neither has a width at half
        // height, nor N, nor a resolution.
        const Signal s = trace(4, 0.002, {{2.0, sigma, 100}, {2.05, sigma, 100}});
        PeakTable t;
        t.attach(&s);
        AddPeak(t, 1.88, 2.025, true, 0);
        ASSERT_TRUE(AddAdjacentPeak(t, 0, 2.17, kAdjacentRight));
        const std::vector<PeakFigures> f = ComputePeakFigures(t, {});
        ASSERT_EQ(f.size(), 2u);
        for (const PeakFigures& p : f) {
            EXPECT_FALSE(p[F::WidthHalf]);
            EXPECT_FALSE(p[F::Plates]);
            EXPECT_FALSE(p[F::Resolution]);
            EXPECT_FALSE(p[F::WidthBase]);
        }
    }
    {
        // A table without a trace.
        PeakTable t;
        t.peaks.emplace_back(1.0, 2.0);
        EXPECT_FALSE(ComputePeakFigures(t, {})[0][F::Plates]);
    }
}

TEST(PeakFigures, NegativePeakIsMeasuredLikeAPositiveOne) {
    Signal s = trace(4, 0.002, {{2.0, 0.02, -60}});
    const std::vector<PeakFigures> f = ComputePeakFigures(tableOn(s, {{1.88, 2.12}}), {});
    EXPECT_LT(rel(*f[0][F::Plates], (2.0 / 0.02) * (2.0 / 0.02)), 0.005);
    EXPECT_NEAR(f[0].height, 60, 0.1);
}

TEST(PeakFigures, KeysTitlesAndMarkersAreDistinct) {
    for (int i = 0; i < kPeakFigureCount; ++i) {
        const PeakFigureInfo& a = peakFigureInfos()[i];
        EXPECT_EQ(static_cast<int>(a.figure), i);
        EXPECT_EQ(peakFigureByKey(a.key), a.figure);
        for (int j = i + 1; j < kPeakFigureCount; ++j) {
            const PeakFigureInfo& b = peakFigureInfos()[j];
            EXPECT_STRNE(a.key, b.key);
            EXPECT_STRNE(a.title, b.title);
            EXPECT_STRNE(a.marker, b.marker);
        }
    }
    EXPECT_FALSE(peakFigureByKey("tailing"));
}

}  // namespace
}  // namespace zelmora
