#pragma once
// The figures of merit of every peak — how well the column separates and how
// cleanly the instrument records — that a laboratory checks before it reports
// a run (system suitability, USP <621> and Ph. Eur. 2.2.46, harmonised 2022
// to widths at half height). All are measured on the trace against the
// peak's own baseline (the straight segment from its start to its end, or
// its group's common baseline), as height and area are.
//
// Let s(t) be the signal above the baseline (turned positive for a peak that
// goes down), tR and H the time and height of its top, interpolated between
// samples by the parabola through the highest sample and its two
// neighbours.
//
//   Widths W0.5, W0.1, W0.05: the distance between the two points where s
//     falls to 50, 10 and 5 % of H, found walking outwards from the top and
//     interpolated linearly between the two samples around the crossing (or
//     between the last sample and the peak's bound). A flank that reaches its
//     bound still above the level (a peak fused with its neighbour) has no
//     such point.
//   Base width Wb: between the points where the tangents at the two
//     inflection points (the steepest rise and the steepest fall, their
//     slope a least-squares line over about a tenth of W0.5) cut the
//     baseline; 4 sigma for a Gaussian.
//   Plate number N = 5.54 (tR / W0.5)^2 (Ph. Eur. 2.2.46, USP <621>; for a
//     Gaussian (tR / sigma)^2), tR counted from the injection (time 0 of the
//     chromatogram); plates per metre N / L where the column length L is
//     known.
//   Symmetry factor (tailing) As = W0.05 / (2 d), d the front half-width
//     at 5 % (from the front crossing to tR); 1 for a symmetric peak, above
//     1 for a tailing one (USP tailing factor, Ph. Eur. symmetry factor).
//   Asymmetry at 10 % b / a: the back half-width over the front half-width
//     at 10 % of the height (the column makers' asymmetry).
//   Resolution to the previous peak Rs = 1.18 (tR2 - tR1) / (W0.5,1 +
//     W0.5,2), the peaks in the table's order (Ph. Eur., USP since 2022).
//   Retention factor k = (tR - t0) / t0 with the dead time t0 ("Тм" of the
//     method), and selectivity alpha = k2 / k1 to the previous peak, both only
//     where the dead time is known (> 0).
//   Signal-to-noise S/N = 2 H / h (Ph. Eur., USP), h the peak-to-peak range of
//     the baseline over 20 W0.5 about its least-squares straight line (the
//     noise, not the drift): in a blank chromatogram, centred on tR, when
//     the method names one; otherwise in the quietest stretch of this
//     chromatogram's own baseline outside every peak (the quietest of up to
//     64 stretches spread evenly over it). Where no peak-free
//     stretch of 20 W0.5 exists, the longest one of at least 5 W0.5 (the
//     least the harmonised text allows) serves and says so. A trace without
//     noise (h within 16 single-precision steps of its level) has no S/N.
//
// A figure that cannot be had is absent (shown "—"), never invented: a top
// cut flat by the detector's range (three or more equal samples at the top),
// a peak whose range reaches the trace's first or last sample or beyond it
// (no baseline on that side), fewer than three samples in the range or the
// top on its first or last sample, a width whose level the flank never
// reaches, and every figure built on a missing one.
//
// Cost: a walk of the two flanks down to 5 % per peak; for the noise, the
// peak-free stretches follow from the peaks' ranges, and once per window
// length (16 lengths per doubling) up to 64 candidate windows, spread evenly
// over every place along them where a window fits (each half window), are
// weighed on their samples. No pass over the whole trace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/peak_table.h"
#include "document/signal.h"

namespace zelmora {

// The figures by name; the JSON keys, column titles and report markers of
// each are in peakFigureInfo.
enum class PeakFigure : int {
    Plates = 0,
    PlatesPerMetre,
    SymmetryFactor,
    Asymmetry10,
    Resolution,
    RetentionFactor,
    Selectivity,
    SignalToNoise,
    WidthHalf,
    Width10,
    Width5,
    WidthBase,
};
inline constexpr int kPeakFigureCount = 12;

struct PeakFigureInfo {
    PeakFigure figure;
    const char* key;     // JSON key: "plates", "symmetryFactor", ...
    const char* title;   // column title of the peak table
    const char* marker;  // report field: "__Plates", ...
    const char* format;  // printf format of the value
};
const PeakFigureInfo& peakFigureInfo(PeakFigure f);
// Every figure, in the order of the enumeration.
const PeakFigureInfo* peakFigureInfos();
// The figure whose key is `key`, or nullopt.
std::optional<PeakFigure> peakFigureByKey(const std::string& key);

// Where the noise of a peak's S/N was measured.
enum class NoiseSource {
    None,           // no noise could be had
    Blank,          // the method's blank chromatogram, around tR
    Baseline,       // the quietest peak-free stretch of 20 W0.5 of this trace
    ShortBaseline,  // the longest peak-free stretch, shorter than 20 W0.5
};

struct PeakFigures {
    std::optional<double> values[kPeakFigureCount];
    double retentionTime = 0;  // tR, min (interpolated top)
    double height = 0;         // H, mV (interpolated top)
    // The noise used for S/N: peak-to-peak range, mV, and the stretch.
    NoiseSource noiseSource = NoiseSource::None;
    double noise = 0;
    double noiseStart = 0, noiseEnd = 0;  // min

    const std::optional<double>& operator[](PeakFigure f) const {
        return values[static_cast<int>(f)];
    }
    std::optional<double>& operator[](PeakFigure f) { return values[static_cast<int>(f)]; }
};

struct PeakFiguresOptions {
    double deadTime = 0;            // t0, min; 0 = unknown
    double columnLengthM = 0;       // m; 0 = unknown
    const Signal* blank = nullptr;  // a blank injection's trace, or null
};

// The figures of every peak of the table, in its order. The table must be
// measured (RecalculatePeaks) on its attached trace; without a trace every
// figure is absent.
std::vector<PeakFigures> ComputePeakFigures(const PeakTable& table,
                                            const PeakFiguresOptions& options);

// A figure's value in its format, or "—" when absent.
std::string peakFigureText(PeakFigure f, const std::optional<double>& value);
// How the noise was found, in words: "холостая хроматограмма", ...
std::string noiseSourceText(NoiseSource s);
// The JSON word of a noise source: "blank", "baseline", "shortBaseline", "none".
const char* noiseSourceKey(NoiseSource s);

}  // namespace zelmora
