#include "cli/figures_output.h"

#include <cstdio>
#include <utility>

#include "app/text.h"
#include "cli/columns.h"

namespace zelmora::cli {

void figuresJson(JsonWriter& j, const PeakFigures& f) {
    j.key("figures").beginObject();
    for (int i = 0; i < kPeakFigureCount; ++i) {
        const PeakFigureInfo& info = peakFigureInfos()[i];
        j.key(info.key);
        if (const std::optional<double>& v = f[info.figure]; v)
            j.value(*v);
        else
            j.null();
    }
    j.endObject();
    j.key("noise").beginObject().field("source", noiseSourceKey(f.noiseSource));
    if (f.noiseSource != NoiseSource::None)
        j.field("peakToPeak", f.noise).field("start", f.noiseStart).field("end", f.noiseEnd);
    j.endObject();
}

void printFiguresTable(const PeakTable& table, const DocumentFigures& figures) {
    if (table.empty())
        return;
    std::printf("\nПригодность системы (\"—\": не определяется):\n");
    // printf counts bytes: the cells are padded by letters so that "—" and
    // the Cyrillic titles line up.
    static constexpr std::pair<const char*, std::size_t> kTitles[] = {
        {"№", 5}, {"Время", 9}, {"N", 8},   {"N/м", 8},  {"As", 6},   {"b/a", 6}, {"Rs", 6},
        {"k", 7}, {"α", 6},     {"С/Ш", 8}, {"W50%", 8}, {"W10%", 8}, {"W5%", 8}, {"Wосн", 9}};
    std::string header;
    for (const auto& [title, width] : kTitles)
        header += (header.empty() ? "" : " ") + padLeft(title, width);
    std::printf("%s\n", header.c_str());
    for (std::size_t k = 0; k < table.size(); ++k) {
        const PeakFigures& f = figures.peaks[k];
        auto t = [&](PeakFigure x) { return peakFigureText(x, f[x]); };
        std::printf("%5zu %s %s %s %s %s %s %s %s %s %s %s %s %s\n", k + 1,
                    padLeft(text::format("%.4f", f.retentionTime), 9).c_str(),
                    padLeft(t(PeakFigure::Plates), 8).c_str(),
                    padLeft(t(PeakFigure::PlatesPerMetre), 8).c_str(),
                    padLeft(t(PeakFigure::SymmetryFactor), 6).c_str(),
                    padLeft(t(PeakFigure::Asymmetry10), 6).c_str(),
                    padLeft(t(PeakFigure::Resolution), 6).c_str(),
                    padLeft(t(PeakFigure::RetentionFactor), 7).c_str(),
                    padLeft(t(PeakFigure::Selectivity), 6).c_str(),
                    padLeft(t(PeakFigure::SignalToNoise), 8).c_str(),
                    padLeft(t(PeakFigure::WidthHalf), 8).c_str(),
                    padLeft(t(PeakFigure::Width10), 8).c_str(),
                    padLeft(t(PeakFigure::Width5), 8).c_str(),
                    padLeft(t(PeakFigure::WidthBase), 9).c_str());
    }
    // Say where the noise of S/N came from, once per kind.
    bool said[4] = {};
    for (const PeakFigures& f : figures.peaks) {
        const int s = static_cast<int>(f.noiseSource);
        if (f.noiseSource == NoiseSource::None || said[s])
            continue;
        said[s] = true;
        std::printf("Шум для С/Ш: %s (%.4g мВ от пика до пика, %.3f–%.3f мин)\n",
                    noiseSourceText(f.noiseSource).c_str(), f.noise, f.noiseStart, f.noiseEnd);
    }
    if (!figures.blankProblem.empty())
        std::printf("Внимание: %s\n", figures.blankProblem.c_str());
}

}  // namespace zelmora::cli
