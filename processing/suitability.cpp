#include "processing/suitability.h"

#include <cmath>

#include "app/text.h"
#include "document/zelmora_doc.h"
#include "method/document_method.h"

namespace zelmora {

namespace fs = std::filesystem;

namespace {

using C = SuitabilityCriterion;

struct CriterionInfo {
    C criterion;
    const char* key;
    const char* name;
    bool minimum;
    const char* format;
};

constexpr CriterionInfo kCriteria[kSuitabilityCriteria] = {
    {C::Plates, "plates", "число тарелок N", true, "%.0f"},
    {C::Symmetry, "symmetryFactor", "симметрия As", false, "%.2f"},
    {C::Resolution, "resolution", "разрешение Rs", true, "%.2f"},
    {C::SignalToNoise, "signalToNoise", "сигнал/шум", true, "%.1f"},
    {C::RsdArea, "rsdArea", "ОСКО площади, %", false, "%.2f"},
    {C::RsdTime, "rsdTime", "ОСКО времени, %", false, "%.3f"},
};

const CriterionInfo& info(C c) {
    return kCriteria[static_cast<int>(c)];
}

// The per-injection figure of a criterion, or nullopt for the RSD ones.
std::optional<PeakFigure> figureOf(C c) {
    switch (c) {
        case C::Plates:
            return PeakFigure::Plates;
        case C::Symmetry:
            return PeakFigure::SymmetryFactor;
        case C::Resolution:
            return PeakFigure::Resolution;
        case C::SignalToNoise:
            return PeakFigure::SignalToNoise;
        default:
            return std::nullopt;
    }
}

const std::optional<double>& statFigure(const StatPeak& p, C c) {
    switch (c) {
        case C::Plates:
            return p.plates;
        case C::Symmetry:
            return p.symmetry;
        case C::Resolution:
            return p.resolution;
        default:
            return p.signalToNoise;
    }
}

bool meets(C c, double value, double limit) {
    return info(c).minimum ? value >= limit : value <= limit;
}

// The column length in metres: the passport's (mm), else the carrier
// channel's of the method's instrument block.
double columnLengthM(const CZelmoraDoc& doc, const Method* m) {
    if (doc.passport.length > 0)
        return doc.passport.length / 1000.0;
    if (m != nullptr && m->kalder && m->kalder->gasChannels[0].columnLength > 0)
        return m->kalder->gasChannels[0].columnLength;
    return 0;
}

}  // namespace

std::optional<double>& suitabilityLimit(SuitabilityLimits& l, SuitabilityCriterion c) {
    switch (c) {
        case C::Plates:
            return l.minPlates;
        case C::Symmetry:
            return l.maxSymmetry;
        case C::Resolution:
            return l.minResolution;
        case C::SignalToNoise:
            return l.minSignalToNoise;
        case C::RsdArea:
            return l.maxRsdArea;
        case C::RsdTime:
            break;
    }
    return l.maxRsdTime;
}

std::optional<double> suitabilityLimit(const SuitabilityLimits& l, SuitabilityCriterion c) {
    return suitabilityLimit(const_cast<SuitabilityLimits&>(l), c);
}

const char* suitabilityCriterionName(SuitabilityCriterion c) {
    return info(c).name;
}

bool suitabilityIsMinimum(SuitabilityCriterion c) {
    return info(c).minimum;
}

const char* suitabilityCriterionKey(SuitabilityCriterion c) {
    return info(c).key;
}

DocumentFigures documentPeakFigures(const CZelmoraDoc& doc, const fs::path& dataFolder) {
    DocumentFigures out;
    const Method* m = documentMethod(doc);
    PeakFiguresOptions o;
    if (m != nullptr)
        o.deadTime = m->calculation.deadTime;
    o.columnLengthM = columnLengthM(doc, m);
    CZelmoraDoc blank;
    if (m != nullptr && !m->suitability.blankChromatogram.empty()) {
        fs::path file = m->suitability.blankChromatogram;
        if (file.is_relative() && !dataFolder.empty())
            file = dataFolder / file;
        if (const Status read = blank.Read(file); !read)
            out.blankProblem =
                "холостая хроматограмма " + file.string() +
                " не прочитана (шум взят по собственной базовой линии): " + read.message();
        else if (blank.signal.size() < 2)
            out.blankProblem = "холостая хроматограмма " + file.string() +
                               " пуста (шум взят по собственной базовой линии)";
        else
            o.blank = &blank.signal;
    }
    out.peaks = ComputePeakFigures(doc.peaks, o);
    return out;
}

std::vector<std::optional<double>> halfHeightWidths(const std::vector<PeakFigures>& figures) {
    std::vector<std::optional<double>> out;
    out.reserve(figures.size());
    for (const PeakFigures& f : figures)
        out.push_back(f[PeakFigure::WidthHalf]);
    return out;
}

std::vector<PeakFigure> failingFigures(const SuitabilityLimits& limits, const PeakFigures& f) {
    std::vector<PeakFigure> out;
    for (const CriterionInfo& c : kCriteria) {
        const std::optional<PeakFigure> figure = figureOf(c.criterion);
        const std::optional<double> limit = suitabilityLimit(limits, c.criterion);
        if (!figure || !limit)
            continue;
        const std::optional<double>& v = f[*figure];
        if (!v || !meets(c.criterion, *v, *limit))
            out.push_back(*figure);
    }
    return out;
}

std::string SuitabilityLine::text() const {
    const CriterionInfo& c = info(criterion);
    std::string s = component + ": " + c.name + (c.minimum ? " ≥ " : " ≤ ") +
                    text::format(c.format, limit) + " — ";
    s += value ? text::format(c.format, *value) : std::string("не определено");
    if (!reason.empty())
        s += " (" + reason + ")";
    s += pass ? ": соответствует" : ": не соответствует";
    return s;
}

bool SuitabilityVerdict::allPass() const {
    return failures() == 0;
}

int SuitabilityVerdict::failures() const {
    int n = 0;
    for (const SuitabilityLine& l : lines)
        n += l.pass ? 0 : 1;
    return n;
}

SuitabilitySettings seriesLimits(const std::vector<StatEntry>& entries,
                                 std::optional<std::size_t> current, std::string& method) {
    std::vector<const StatEntry*> order;
    if (current && *current < entries.size())
        order.push_back(&entries[*current]);
    for (const StatEntry& e : entries)
        order.push_back(&e);
    for (const StatEntry* e : order)
        if (e->suitability && !e->suitability->limits.empty()) {
            method = e->method;
            return *e->suitability;
        }
    method.clear();
    return {};
}

SuitabilityVerdict checkSuitability(const SuitabilitySettings& settings,
                                    const std::vector<StatEntry>& entries,
                                    const StatisticsResult& statistics) {
    SuitabilityVerdict v;
    for (const SuitabilityLimits& limits : settings.limits) {
        const ComponentStatistics* stats = nullptr;
        for (const ComponentStatistics& s : statistics.components)
            if (text::equalsNoCase(s.name, limits.component))
                stats = &s;
        for (const CriterionInfo& c : kCriteria) {
            const std::optional<double> limit = suitabilityLimit(limits, c.criterion);
            if (!limit)
                continue;
            SuitabilityLine line;
            line.component = limits.component;
            line.criterion = c.criterion;
            line.limit = *limit;
            if (c.criterion == C::RsdArea || c.criterion == C::RsdTime) {
                if (stats != nullptr)
                    line.value = c.criterion == C::RsdArea ? stats->rsdArea : stats->rsdTime;
                if (!line.value)
                    line.reason = stats == nullptr ? "компонент не найден"
                                                   : "меньше двух вводов с этим компонентом";
            } else {
                int found = 0;
                bool missing = false;
                for (const StatEntry& e : entries) {
                    const StatPeak* p = nullptr;
                    for (const StatPeak& candidate : e.peaks)
                        if (text::equalsNoCase(candidate.name, limits.component)) {
                            p = &candidate;
                            break;
                        }
                    if (p == nullptr)
                        continue;
                    ++found;
                    const std::optional<double>& figure = statFigure(*p, c.criterion);
                    if (!figure) {
                        missing = true;
                        continue;
                    }
                    if (!line.value || (c.minimum ? *figure < *line.value : *figure > *line.value))
                        line.value = *figure;
                }
                if (found == 0) {
                    line.value.reset();
                    line.reason = "компонент не найден";
                } else if (missing) {
                    line.value.reset();
                    line.reason = "не определено в части вводов";
                }
            }
            line.pass = line.value && meets(c.criterion, *line.value, *limit);
            v.lines.push_back(std::move(line));
        }
    }
    return v;
}

}  // namespace zelmora
