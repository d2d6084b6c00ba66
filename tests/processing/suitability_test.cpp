#include "processing/suitability.h"

#include <gtest/gtest.h>

#include <cmath>

#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "method/document_method.h"
#include "processing/peak_integration.h"
#include "processing/synthetic.h"
#include "tests/support/temp_dir.h"

namespace zelmora {
namespace {

using C = SuitabilityCriterion;

void setDocumentMethodForTest(CZelmoraDoc& doc, const Method& m) {
    auto copy = std::make_unique<DocumentMethod>();
    copy->sheet.method() = m;
    doc.method = std::move(copy);
    doc.hasMethod = true;
}

// Three injections of a mixture of benzene, toluene and xylene, with their
// figures: benzene is the good peak, toluene the poor one in every
// criterion, xylene lacks its S/N in one injection and is missing from one.
std::vector<StatEntry> series() {
    std::vector<StatEntry> out;
    for (int i = 0; i < 3; ++i) {
        StatEntry e;
        e.file = "/data/" + std::to_string(i) + ".stg";
        e.listPath = e.file.string();
        auto add = [&](const char* name, double time, double area, double plates, double as,
                       double rs, std::optional<double> sn) {
            StatPeak p;
            p.name = name;
            p.time = time;
            p.area = area;
            p.height = area / 10;
            p.plates = plates;
            p.symmetry = as;
            p.resolution = rs;
            p.signalToNoise = sn;
            e.peaks.push_back(p);
        };
        add("Бензол", 2.50 + 0.001 * i, 100 + i * 0.5, 5000 + 100 * i, 1.05, 3.0, 400);
        add("Толуол", 3.00 + 0.05 * i, 50 + i * 5, 1500 - 100 * i, 1.9 + 0.1 * i, 1.2, 8 - i);
        if (i != 2)
            add("Ксилол", 4.0, 30, 6000, 1.1, 2.5, i == 1 ? std::nullopt : std::optional(50.0));
        out.push_back(std::move(e));
    }
    return out;
}

SuitabilityVerdict check(const std::vector<SuitabilityLimits>& limits) {
    const std::vector<StatEntry> entries = series();
    SuitabilitySettings s;
    s.limits = limits;
    const StatisticsResult stats = computeStatistics(entries, 0, nullptr, ProgramOptions{});
    return checkSuitability(s, entries, stats);
}

// The components whose line of criterion `c` fails, with the same limit for
// benzene and toluene.
std::vector<std::string> failing(C c, double limit) {
    std::vector<SuitabilityLimits> limits;
    for (const char* name : {"Бензол", "Толуол"}) {
        SuitabilityLimits l;
        l.component = name;
        switch (c) {
            case C::Plates:
                l.minPlates = limit;
                break;
            case C::Symmetry:
                l.maxSymmetry = limit;
                break;
            case C::Resolution:
                l.minResolution = limit;
                break;
            case C::SignalToNoise:
                l.minSignalToNoise = limit;
                break;
            case C::RsdArea:
                l.maxRsdArea = limit;
                break;
            case C::RsdTime:
                l.maxRsdTime = limit;
                break;
        }
        limits.push_back(l);
    }
    const SuitabilityVerdict v = check(limits);
    EXPECT_EQ(v.lines.size(), 2u);
    std::vector<std::string> out;
    for (const SuitabilityLine& l : v.lines) {
        EXPECT_EQ(l.criterion, c);
        if (!l.pass)
            out.push_back(l.component);
    }
    return out;
}

const std::vector<std::string> kToluene = {"Толуол"};

TEST(SuitabilityCheck, MinimumPlatesFailsTheComponentWithTooFewInAnyInjection) {
    // Toluene has 1500, 1400, 1300: its worst injection decides.
    EXPECT_EQ(failing(C::Plates, 1350), kToluene);
    EXPECT_TRUE(failing(C::Plates, 1300).empty());
}

TEST(SuitabilityCheck, MaximumSymmetryFailsTheTailingComponent) {
    EXPECT_EQ(failing(C::Symmetry, 2.0), kToluene);  // toluene reaches 2.1
    EXPECT_TRUE(failing(C::Symmetry, 2.1).empty());
}

TEST(SuitabilityCheck, MinimumResolutionFailsThePoorlySeparatedComponent) {
    EXPECT_EQ(failing(C::Resolution, 1.5), kToluene);
    EXPECT_TRUE(failing(C::Resolution, 1.2).empty());
}

TEST(SuitabilityCheck, MinimumSignalToNoiseFailsTheWeakComponent) {
    EXPECT_EQ(failing(C::SignalToNoise, 7), kToluene);  // 8, 7, 6
    EXPECT_TRUE(failing(C::SignalToNoise, 6).empty());
}

TEST(SuitabilityCheck, MaximumRsdOfAreaFailsTheScatteredComponent) {
    // Benzene 100, 100.5, 101: 0.5 %; toluene 50, 55, 60: 9.1 %.
    EXPECT_EQ(failing(C::RsdArea, 2), kToluene);
    EXPECT_TRUE(failing(C::RsdArea, 10).empty());
}

TEST(SuitabilityCheck, MaximumRsdOfRetentionTimeFailsTheDriftingComponent) {
    // Benzene 2.500..2.502: 0.04 %; toluene 3.00..3.10: 1.7 %.
    EXPECT_EQ(failing(C::RsdTime, 0.5), kToluene);
    EXPECT_TRUE(failing(C::RsdTime, 2).empty());
}

TEST(SuitabilityCheck, MissingFiguresAndComponentsCannotPass) {
    SuitabilityLimits xylene;
    xylene.component = "Ксилол";
    xylene.minSignalToNoise = 10;
    xylene.minPlates = 1000;
    SuitabilityLimits absent;
    absent.component = "Нафталин";
    absent.minPlates = 1000;
    absent.maxRsdArea = 5;
    SuitabilityLimits unlimited;  // no limit at all: no line
    unlimited.component = "Бензол";
    const SuitabilityVerdict v = check({xylene, absent, unlimited});
    ASSERT_EQ(v.lines.size(), 4u);
    EXPECT_TRUE(v.lines[0].pass);   // xylene's plates: 6000 in both injections that have it
    EXPECT_FALSE(v.lines[1].pass);  // S/N missing in one injection
    EXPECT_FALSE(v.lines[1].value);
    EXPECT_NE(v.lines[1].text().find("не определено"), std::string::npos);
    EXPECT_FALSE(v.lines[2].pass);
    EXPECT_NE(v.lines[2].text().find("компонент не найден"), std::string::npos);
    EXPECT_FALSE(v.lines[3].pass);
    EXPECT_EQ(v.failures(), 3);
    EXPECT_FALSE(v.allPass());
    EXPECT_TRUE(check({unlimited}).allPass());
    EXPECT_EQ(v.lines[0].text(), "Ксилол: число тарелок N ≥ 1000 — 6000: соответствует");
}

TEST(SuitabilityCheck, FailingFiguresOfOnePeak) {
    SuitabilityLimits l;
    l.minPlates = 2000;
    l.maxSymmetry = 1.5;
    l.minResolution = 1.5;
    l.maxRsdArea = 1;  // not a figure of one injection
    PeakFigures f;
    f[PeakFigure::Plates] = 2500;
    f[PeakFigure::SymmetryFactor] = 1.8;
    // Resolution absent: it cannot be shown to pass.
    const std::vector<PeakFigure> fails = failingFigures(l, f);
    EXPECT_EQ(fails, (std::vector<PeakFigure>{PeakFigure::SymmetryFactor, PeakFigure::Resolution}));
}

TEST(SuitabilityCheck, ChromatogramFiguresTakeTheMethodsDeadTimeAndBlank) {
    test::TempDir dir;
    // A blank with noise, and a chromatogram of one peak on a quiet trace.
    SyntheticChromatogram spec;
    spec.samples = 4000;
    spec.dt = 0.002;
    spec.level = 1;
    spec.noise = 0.05;
    CZelmoraDoc blank;
    blank.signal = makeSyntheticSignal(spec);
    SilentMessageSink sink;
    ASSERT_TRUE(blank.Write(dir.path() / "blank.stg", sink, false));

    CZelmoraDoc doc;
    spec.noise = 0;
    spec.peaks = {{4.0, 20, 0.02}};
    doc.signal = makeSyntheticSignal(spec);
    doc.peaks.attach(&doc.signal);
    AddPeak(doc.peaks, 3.88, 4.12, true, 0);
    doc.passport.length = 250;  // mm
    Method m;
    m.calculation.deadTime = 1.0;
    m.suitability.blankChromatogram = "blank.stg";
    setDocumentMethodForTest(doc, m);
    DocumentFigures f = documentPeakFigures(doc, dir.path());
    ASSERT_EQ(f.peaks.size(), 1u);
    EXPECT_TRUE(f.blankProblem.empty()) << f.blankProblem;
    EXPECT_EQ(f.peaks[0].noiseSource, NoiseSource::Blank);
    EXPECT_TRUE(f.peaks[0][PeakFigure::SignalToNoise]);
    EXPECT_NEAR(*f.peaks[0][PeakFigure::RetentionFactor], 3.0, 0.01);
    EXPECT_NEAR(*f.peaks[0][PeakFigure::PlatesPerMetre], *f.peaks[0][PeakFigure::Plates] / 0.25,
                1e-6);

    // A blank that cannot be read: said, and the own baseline (here without
    // noise: no S/N) serves.
    m.suitability.blankChromatogram = "нет такого.stg";
    setDocumentMethodForTest(doc, m);
    f = documentPeakFigures(doc, dir.path());
    EXPECT_NE(f.blankProblem.find("нет такого.stg"), std::string::npos);
    EXPECT_NE(f.peaks[0].noiseSource, NoiseSource::Blank);
}

}  // namespace
}  // namespace zelmora
