// The proposed marking must not hang on accidents of the recording: the same
// chromatogram with twice the noise, recorded at half or twice the rate, or
// on a drifting baseline gives the same peaks. Real traces of tests/data and
// a synthetic one with peaks that touch.
//
// Tolerance, stated once for all: every peak of the original marking that
// stands clear of both traces' limits (height at least 3 times the larger
// proposed minimum height, so that doubling the noise may drop only what lay
// near the limit) is found again within max(1.5 samples of the coarser
// trace, a quarter of the proposed width) of its apex, a different peak for
// each; the median deviation of their areas is at most 2 %, and the worst
// deviation among the large ones (a tenth of the largest area or more) at
// most 5 % for a peak on its own baseline and 15 % for one a drop line
// divides from its neighbour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "processing/marking_proposal.h"
#include "processing/peak_detector.h"
#include "processing/peak_integration.h"
#include "processing/synthetic.h"
#include "tests/support/trace_csv.h"

namespace zelmora {
namespace {

struct Marked {
    std::vector<Peak> peaks;
    MarkingProposal proposal;
    double dt = 0;
};

Marked markWithProposal(const Signal& s) {
    Marked m;
    Result<MarkingProposal> p = ProposeMarking(s, MarkingParameters{});
    EXPECT_TRUE(p.ok()) << p.message();
    if (!p.ok())
        return m;
    m.proposal = *p;
    PeakTable table;
    table.attach(&s);
    AutoMarkPeaks(table, p->parameters);
    m.peaks = table.peaks;
    m.dt = s.dt;
    return m;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void expectSamePeaks(const Marked& original, const Marked& changed) {
    const double limit =
        3 * std::max(original.proposal.parameters.MinHeight, changed.proposal.parameters.MinHeight);
    const double reach = std::max(1.5 * std::max(original.dt, changed.dt),
                                  0.25 * original.proposal.parameters.Width);
    double largest = 0;
    for (const Peak& p : original.peaks)
        largest = std::max(largest, p.area);
    std::vector<bool> used(changed.peaks.size(), false);
    std::vector<double> deviations;
    std::size_t clear = 0;
    for (const Peak& p : original.peaks) {
        if (p.height < limit || p.area <= 0)
            continue;
        ++clear;
        std::size_t best = changed.peaks.size();
        for (std::size_t k = 0; k < changed.peaks.size(); ++k)
            if (!used[k] && std::fabs(changed.peaks[k].apexTime - p.apexTime) <= reach &&
                (best == changed.peaks.size() ||
                 std::fabs(changed.peaks[k].apexTime - p.apexTime) <
                     std::fabs(changed.peaks[best].apexTime - p.apexTime)))
                best = k;
        if (best == changed.peaks.size()) {
            const Peak* near = nullptr;
            for (const Peak& q : changed.peaks)
                if (!near ||
                    std::fabs(q.apexTime - p.apexTime) < std::fabs(near->apexTime - p.apexTime))
                    near = &q;
            const MarkingParameters &a = original.proposal.parameters,
                                    &b = changed.proposal.parameters;
            ADD_FAILURE() << "the peak at " << p.apexTime << " min (height " << p.height
                          << ", from " << p.startTime << " to " << p.endTime
                          << ") is not found again; nearest " << (near ? near->apexTime : 0)
                          << " (height " << (near ? near->height : 0) << "); Width " << a.Width
                          << " / " << b.Width << ", MinHeight " << a.MinHeight << " / "
                          << b.MinHeight << ", MinArea " << a.MinArea << " / " << b.MinArea
                          << ", MaxWidth " << a.MaxWidth << " / " << b.MaxWidth;
            continue;
        }
        used[best] = true;
        const double dev = std::fabs(changed.peaks[best].area - p.area) / p.area;
        deviations.push_back(dev);
        // Where a drop line divides a group, noise moves the valley's lowest
        // sample and with it the share of each peak.
        const bool grouped = p.prevInGroup >= 0 || p.nextInGroup >= 0;
        if (p.area >= 0.1 * largest) {
            EXPECT_LE(dev, grouped ? 0.15 : 0.05)
                << "the area of the peak at " << p.apexTime << " min";
        }
    }
    EXPECT_GT(clear, 0u);
    EXPECT_LE(median(deviations), 0.02);
}

Signal withNoise(Signal s, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, sigma);
    for (float& v : s.samples)
        v = static_cast<float>(v + g(rng));
    return s;
}

// Half the rate: each new sample is the mean of two, as a converter that
// integrates over its longer step gives it.
Signal halfRate(const Signal& s) {
    Signal out;
    out.dt = 2 * s.dt;
    out.t0 = s.t0 + s.dt / 2;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.samples.push_back((s.samples[i] + s.samples[i + 1]) / 2);
    return out;
}

// Twice the rate: a point halfway between every two.
Signal doubleRate(const Signal& s) {
    Signal out;
    out.dt = s.dt / 2;
    out.t0 = s.t0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.samples.push_back(s.samples[i]);
        if (i + 1 < s.size())
            out.samples.push_back((s.samples[i] + s.samples[i + 1]) / 2);
    }
    return out;
}

// A baseline that rises by `rise` over the run.
Signal withDrift(Signal s, double rise) {
    const double n = static_cast<double>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        s.samples[i] = static_cast<float>(s.samples[i] + rise * static_cast<double>(i) / n);
    return s;
}

void checkStability(const Signal& s) {
    const Marked original = markWithProposal(s);
    ASSERT_FALSE(original.peaks.empty());
    double top = 0;
    for (const Peak& p : original.peaks)
        top = std::max(top, p.height);
    const double noise = original.proposal.trace.noise;
    {
        SCOPED_TRACE("noise doubled");
        // Independent noise of √3 σ added to noise of σ gives 2 σ.
        expectSamePeaks(original, markWithProposal(withNoise(s, std::sqrt(3.0) * noise, 7)));
    }
    {
        SCOPED_TRACE("half the rate");
        expectSamePeaks(original, markWithProposal(halfRate(s)));
    }
    {
        SCOPED_TRACE("twice the rate");
        expectSamePeaks(original, markWithProposal(doubleRate(s)));
    }
    {
        SCOPED_TRACE("drift");
        expectSamePeaks(original, markWithProposal(withDrift(s, top / 2)));
    }
}

void checkRealTrace(const std::string& name) {
    SCOPED_TRACE(name);
    Result<test::TraceCsv> t = test::readTraceCsv(test::realDataFile(name + ".csv"));
    ASSERT_TRUE(t.ok()) << t.message();
    checkStability(t->signal);
}

TEST(MarkingStability, SolventMix) {
    checkRealTrace("solvents_turbochrom_aia");
}

TEST(MarkingStability, FlameIonisationTrace) {
    checkRealTrace("fid_agilent6890_dfa708");
}

TEST(MarkingStability, MicroGcThermalConductivityTrace) {
    checkRealTrace("tcd_inficon_fusion_a_yadg");
}

TEST(MarkingStability, TouchingPeaksOnNoise) {
    // Pairs of peaks that touch (resolution 0.8 to 1.2) among single ones, at
    // 10 points per second.
    SyntheticChromatogram c;
    c.dt = 1.0 / 600;
    c.samples = 12000;
    c.level = 2;
    c.noise = 0.01;
    const double sigma = 0.02;
    for (int k = 0; k < 8; ++k) {
        const double t = 1.5 + 2.2 * k;
        c.peaks.push_back({t, 2.0 + k, sigma});
        if (k % 2 == 0)
            c.peaks.push_back({t + (3.2 + 0.3 * k / 2) * sigma, 1.0 + 0.5 * k, sigma});
    }
    checkStability(makeSyntheticSignal(c));
}

}  // namespace
}  // namespace zelmora
