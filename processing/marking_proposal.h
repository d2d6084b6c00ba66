#pragma once
// Marking parameters proposed from the chromatogram's own trace ("Подобрать",
// `zelmora-cli mark --auto`): one default set cannot serve traces recorded
// at 0.4 to 50 points per second with noise from microvolts to millivolts,
// on flat, drifting and temperature-programmed baselines, so the trace is
// asked first. The rule is general: it learns the noise, the drift and the
// widths of the peaks from the trace and fits nothing to a particular kind
// of sample.
//
// 1. Noise. The trace is cut into stretches of 0.2 min (at least 16
//    samples); in each the straight line of least squares is taken off (so
//    drift does not count) and the RMS of the rest computed. The quietest
//    stretches are baseline: σ is the lower decile of these RMS values
//    divided by what the lower decile is for white noise of σ = 1 (the RMS
//    of m samples about their line is σ·√(χ²(m−2)/m); its decile by the
//    Wilson-Hilferty approximation), so σ estimates the noise itself as long
//    as a tenth of the record is baseline, even in a crowded chromatogram.
//    A converter's step q (all differences whole multiples of it) is noise
//    as well: σ ≥ q/2.
//    The quietest stretches are not what the marking meets: near the peaks
//    the baseline carries their tails, dips and kinks, and in a programmed
//    run it wanders. So the noise the thresholds are drawn from is the
//    larger of σ, of the upper quartile of the stretch RMS between the tops
//    of the clear peaks (peak-scale stretches, the tops ± their width at half
//    height left out, tails kept; scaled as for white noise: for pure noise
//    it is σ again), and of the noise of the trace averaged over half a peak
//    width (slow wander that looks like low humps).
// 2. Drift: the slope between the medians of the first and last tenth. The
//    marking's chords are indifferent to a straight drift, the survey of
//    peaks below is not (on a steep drift a small peak has no maximum): it
//    looks at the trace with the drift taken off.
// 3. Peak widths. Every local maximum whose prominence exceeds 20 σ is a
//    clear peak; its width at half prominence (FWHM) is measured with
//    interpolated crossings. Only peaks that stand out of their surroundings
//    (prominence at least half their height above the lowest point within
//    ten of their widths) tell the width: wiggles on a hump or a plateau and
//    shoulders on a larger peak are left out, and so are spikes of one
//    sample. In an isothermal run the widths grow in proportion to the
//    retention time (σ_t = t_R/√N); in a temperature-programmed run they stay
//    about the same. The line W(t) = a + b·(t − t0) is fitted by the median
//    of pairwise slopes (Theil-Sen, robust to merged and tailing peaks);
//    the widths are taken to grow only when there are 8 clear peaks or more,
//    the line at least doubles from the first to the last of them and they
//    rise with time in rank (Kendall's τ ≥ 0.5). Then the doubling time is
//    a / b (the marking's window grows as Width·(1 + (t − t0)/D)), else 0.
//    The narrow width is the lower quartile of the widths relative to the
//    line. A record longer than 500 000 samples is surveyed in 20 stretches
//    spread over it (500 000 samples in all), its noise in at most 20 000
//    stretches: enough peaks and baseline for every figure, at less than the
//    cost of marking the record.
// 4. The proposal:
//    Width = the narrow FWHM. The marking keeps only the larger of two peaks
//      whose apexes are closer than Width, and two Gaussians of equal width
//      show a valley from 0.85 FWHM apart: a window of one FWHM keeps every
//      pair the eye separates (twice that width merged touching pairs, the
//      most common loss in crowded runs). A window of fewer than 4 samples
//      is no obstacle: the marking then works on the interpolated trace
//      (peak_detector.h); at 0.4 points per second a peak is 2-3 samples
//      wide at half height.
//    WidthDoublingTime = a / b as above.
//    MinHeight = 10 × noise: the limit of quantitation (signal-to-noise 10,
//      noise as the standard deviation of the baseline). The limit of
//      detection (3.3) is too low for automatic marking: among a thousand
//      windows of white noise several reach 3.3 σ.
//    MinArea = half the area of the lowest acceptable Gaussian of the narrow
//      width (its area is 1.064 × height × FWHM).
//    MaxWidth = 20 × the widest clear peak's FWHM (a tailing TCD peak's
//      widened range spans ten of its half widths, a group more), at least
//      5 × Width, at most the record.
//    MaxCommonBaselineDistance = 2.5 × the typical FWHM at the last clear
//      peak: a Gaussian's base spans 1.7 FWHM and a tailing one more, so
//      apexes closer than that overlap at their bases and share a baseline
//      with a drop line at the valley (each on its own valley-to-valley
//      baseline they lose the area under the valley). Groups whose signal
//      returns to the baseline between two peaks are split by the grouping
//      anyway, so the distance errs on the long side. Asking for common
//      baselines at all also lets the marking join fused peaks farther
//      apart than that (ranges that meet, the trace above the baseline
//      between them, heights within 3:1: what an integrator parts by a drop
//      line by default; peak_detector.h), as LC peaks on one envelope and
//      broad GC pairs need: 2.5 widths of the narrow peaks is too short for
//      them.
// 5. Advice on smoothing (no parameter: the proposal changes no data). The
//    widening puts a peak's bounds where the area above the chord is largest,
//    which on a noisy baseline is at the lowest points of the noise: with m
//    trial bounds on a side (half the window) a bound sits about σ·√(2 ln m)
//    below the baseline, and the peak gains that much over its whole range
//    (about 2.5 widths at half height for a peak a hundred times the noise, ±3
//    standard deviations): about 2.4·√(2 ln m)·σ/H of the area (1.064·H·FWHM)
//    of a peak of height H, 6 % at a hundred times the noise and 40 samples
//    per width (measured: 2.1 σ, 5-7 %). The more samples a peak spans, the
//    noisier each is against the peak (a faster converter averages less) and
//    the more trial bounds there are. A centred running mean over a quarter of
//    the narrow width at half height ("Гауссовский", filter 3) takes the noise
//    of the samples down by the square root of the samples it spans and widens
//    a Gaussian peak by 1.4 % at half height, its area unchanged. It is
//    advised where it spans 3 samples or more (12 samples per width at half
//    height). On three synthetic runs at 25 points per second (EMG peaks 40
//    samples wide at half height, 15 to 2000 times the noise, bleed and
//    wander) it takes the median area deviation from 4-6 % to 1.0-1.4 %; on
//    the real traces of tests/data it is advised for (both dfa708 traces, the
//    micro-GC, BID, PONA) the median moves by at most 0.6 points (PONA 2.0 %
//    to 1.4 %, the micro-GC 0.1 % to 0.2 %) and BID's extras go from 50 to 46.
// Rules examined on the traces of tests/data and not taken:
//    A disregard limit relative to the run (as in impurity reporting, 0.05 %
//      of the total area) beside MinArea: the reported tables hold peaks far
//      below it (SimDis 0.0004 %, the micro-GC's CH4 0.019 %, the Agilent
//      FID's 0.038 %) while the extras of HP-CH reach 0.16 % and of SimDis
//      7 %: no limit relative to the run parts the two on every trace.
//    Baseline to the valley where the valley is deep against the smaller
//      peak: the integrators disagree at the same geometry (SHMDZU1's goes
//      to valleys of 10-19 % of the smaller peak, ChemStation on HP-CH
//      drops lines at valleys of 6 %), so the drop line asked for stays.
//    Only maxima of the trace as peaks (no shoulders, as integrators mark
//      by default): on SimDis 83 of the 101 extras are shoulders of the hump
//      and the bleed, and leaving shoulders out there gives 17 extras and a
//      median of 8 %, but it loses three reported SimDis peaks and a BID
//      one, the solvents' shoulders at 0.17 points per second (12 of 13
//      found to 11), worsens SHMDZU1 (24 % to 30 %), and a small peak on a
//      steep drift has no maximum of the trace at all, so the marking would
//      no longer be indifferent to a straight drift.
//    A significance test for shoulders instead: a marked peak whose apex is
//      no maximum of the trace within half a window is kept only when the
//      first derivative at the peak scale (the difference of trace means
//      over s samples, s apart) falls across its apex by k × MinHeight or
//      more (MinHeight is 10 × the noise, so k = 1 asks a fall of about
//      three times the noise of that fall). Tried with k = 0.5 to 3, s from
//      an eighth to half the window, and on every peak (not only shoulders:
//      a fall of the derivative is indifferent to a straight drift, a
//      maximum is not); and the curvature at the apex against its
//      surroundings. The data refuse every form: the extras are the more
//      significant ones. SimDis' reported peaks at 2.56, 3.74, 4.28 and
//      4.31 min (ChemStation's cuts of the hump) show no fall of the
//      derivative at all, the one at 5.74 min a fall of 1 MinHeight,
//      while half the extra shoulders fall by more than 4.8 MinHeight (48
//      times the noise). From k = 1 SimDis loses the 5.74 min peak (36 to 35 found)
//      and keeps 96 to 70 of its 101 extras (the goal allows 5); BID loses
//      pieces of the plateau (13 to 11 of 15 at k = 3), keeping 39 or more
//      of its 50 extras; PONA at half its rate goes from 2.0 % to 2.5 %;
//      on every peak the micro-GC TCD loses a reported one (5 to 4). Figures
//      in tests/data/README.md.
// Against setting the parameters by hand (tests/tools/marking_grid.py, 336
//    multiples of the proposal on the ten traces of tests/data): one setting
//    for all of them meets the goal of 90 % found, 15 % extra and a median
//    area deviation of 3 % on six at most, and the proposal is one of those
//    that do. A setting chosen for one trace knowing its reported table
//    reaches the goal on two more, by opposite choices: HP-CH with three
//    times the minimum height (the micro-GC's reported CH4 then is lost) and
//    common baselines, SHMDZU1 without common baselines. The BID plateau and
//    SimDis miss it under every setting: their tables follow their
//    integrators' own baselines.
//    Riders (MaxRiderArea from 0.1 to 1 times the median area of the clear
//    peaks) were measured the same way: they bring PONA and SHMDZU1 closer
//    (2.0 % to 0.1 %, 24 % to 2.4 % at 0.3) and SimDis and HP-CH farther
//    (18 % to 28 %, 1.1 % to 1.3 %), and no trace to the goal; the method's
//    MaxRiderArea stays.
// The other parameters (MarkingStart, MaxRiderArea) and the events are kept
// from the method given. Nothing is changed in the chromatogram; the
// operator sees every reason and confirms.

#include <string>
#include <vector>

#include "app/result.h"
#include "document/signal.h"
#include "method/method_records.h"

namespace zelmora {

// What the trace says about itself.
struct TraceCharacter {
    double noise = 0;            // σ of the baseline, mV
    double peakNoise = 0;        // σ of the trace averaged over half a peak width, mV
    double typicalNoise = 0;     // σ of the baseline between the clear peaks, mV
    double thresholdNoise = 0;   // the noise MinHeight and MinArea are drawn from, mV
    double quantum = 0;          // the converter's step, mV; 0 when not stepped
    double drift = 0;            // mV/min
    double narrowWidth = 0;      // FWHM of the narrow peaks at the start, min; 0: no clear peak
    double widthAtEnd = 0;       // FWHM of the typical peak at the last clear peak, min
    double widestWidth = 0;      // FWHM of the widest clear peak, min
    double doublingTime = 0;     // min; 0 when the widths do not grow
    int clearPeaks = 0;          // local maxima of more than 20 σ prominence
    double smoothingWindow = 0;  // s: the running mean advised (filter 3); 0: none advised
};

struct MarkingProposal {
    MarkingParameters parameters;
    TraceCharacter trace;
    std::vector<std::string> reasons;  // one line per proposed value
};

// Fails for a record of fewer than 20 samples or without a valid step.
Result<MarkingProposal> ProposeMarking(const Signal& signal, const MarkingParameters& base);

}  // namespace zelmora
