#pragma once
// System suitability: whether a chromatogram's peaks, and a series of
// replicate injections of one sample, meet the limits of their method before
// the run may be reported.
//
// The figures of a chromatogram's peaks (processing/peak_figures.h) take the
// dead time "Тм" of its method copy, the column length of its passport
// ("Длина", mm) or, where that is 0, of the method's instrument block
// (carrier channel 0, m), and the noise of the method's blank chromatogram
// when the method names one that can be read.
//
// Per injection a component's peak must have N >= the minimum plate number,
// As <= the maximum symmetry factor, Rs >= the minimum resolution to the
// previous peak and S/N >= the minimum signal-to-noise. Over the series the
// check takes each figure's worst value among the injections (the lowest N,
// Rs, S/N, the highest As), so the series passes only when every injection
// does; the RSD of area and of retention time over the injections that hold
// the component must not exceed their maxima. A figure that could not be had
// in some injection, a component found in none, or an RSD of fewer than two
// peaks cannot show that the limit is met: that line fails and says why.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "method/method_records.h"
#include "processing/injection_statistics.h"
#include "processing/peak_figures.h"

namespace zelmora {

class CZelmoraDoc;

struct DocumentFigures {
    std::vector<PeakFigures> peaks;  // in the table's order
    // Why the blank named by the method was not used; empty when it was (or
    // none is named).
    std::string blankProblem;
};

// The figures of the document's peaks with its method's dead time, column
// length and blank. A relative blank path is taken in `dataFolder`.
DocumentFigures documentPeakFigures(const CZelmoraDoc& doc,
                                    const std::filesystem::path& dataFolder);

// The widths at half height (min) of the figures, absent where not had: the
// peak widths an AIA export writes.
std::vector<std::optional<double>> halfHeightWidths(const std::vector<PeakFigures>& figures);

// The criteria of the check, in the order the lines are given.
enum class SuitabilityCriterion { Plates, Symmetry, Resolution, SignalToNoise, RsdArea, RsdTime };
inline constexpr int kSuitabilityCriteria = 6;

// The limit of a criterion in `l`, or nullopt when not set; the second
// form gives the field itself, for editors that set or clear it.
std::optional<double> suitabilityLimit(const SuitabilityLimits& l, SuitabilityCriterion c);
std::optional<double>& suitabilityLimit(SuitabilityLimits& l, SuitabilityCriterion c);
// The criterion's name and symbol: "число тарелок N", "симметрия As", ...
const char* suitabilityCriterionName(SuitabilityCriterion c);
// "min" / "max" and the JSON key of a criterion: "plates", "rsdArea", ...
bool suitabilityIsMinimum(SuitabilityCriterion c);
const char* suitabilityCriterionKey(SuitabilityCriterion c);

// The per-injection figures of one peak that break the component's limits.
std::vector<PeakFigure> failingFigures(const SuitabilityLimits& limits, const PeakFigures& f);

struct SuitabilityLine {
    std::string component;
    SuitabilityCriterion criterion = SuitabilityCriterion::Plates;
    double limit = 0;
    std::optional<double> value;  // the worst value, or the RSD; nullopt: not available
    bool pass = false;
    std::string reason;  // why the value is missing, empty otherwise

    // "Бензол: число тарелок N ≥ 2000 — 1850: не соответствует"
    std::string text() const;
};

struct SuitabilityVerdict {
    std::vector<SuitabilityLine> lines;  // per component in the method's order, per criterion
    bool allPass() const;
    int failures() const;
};

// The limits a series is checked against when none is chosen: those of the
// reference chromatogram's method, else of the first chromatogram whose
// method sets any; `method` is that method's name. Empty settings: none has.
SuitabilitySettings seriesLimits(const std::vector<StatEntry>& entries,
                                 std::optional<std::size_t> current, std::string& method);

// Checks the series against the limits. `statistics` must be computed from
// the same entries.
SuitabilityVerdict checkSuitability(const SuitabilitySettings& settings,
                                    const std::vector<StatEntry>& entries,
                                    const StatisticsResult& statistics);

}  // namespace zelmora
