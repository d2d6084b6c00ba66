// zelmora-cli mark: automatic peak marking of a chromatogram file with the
// marking parameters of a method, printing or saving the peak table.

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program_settings.h"
#include "app/text.h"
#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/figures_output.h"
#include "cli/json.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "method/method_file.h"
#include "method/method_sheet.h"
#include "processing/chromatogram_processing.h"
#include "processing/marking_proposal.h"
#include "processing/peak_detector.h"

namespace zelmora::cli {
namespace {

// The marking parameters of a method given by path or by name.
bool readMarking(const std::string& given, MarkingParameters& marking, std::string& error,
                 Method* whole = nullptr) {
    Method method;
    std::string name;
    if (!readMethodFrom(given, method, name, error))
        return false;
    marking = method.marking;
    if (whole != nullptr)
        *whole = std::move(method);
    return true;
}

// The marking parameters that may be given by hand on the command line, on
// top of the method's or the proposed ones: an analyst trying a value
// without writing a method, or a script comparing settings.
struct HandParameter {
    const char* option;
    float MarkingParameters::*field;
    const char* range;  // the usage error's text
    bool zeroTaken;     // 0 is a value (else it must be above 0)
    double most = FLT_MAX;
};
constexpr HandParameter kHandParameters[] = {
    {"--width", &MarkingParameters::Width, "ширина пика больше 0 мин", false},
    {"--doubling", &MarkingParameters::WidthDoublingTime,
     "увеличение ширины вдвое от 0 мин (0 — ширина не растёт)", true},
    {"--min-height", &MarkingParameters::MinHeight, "минимальная высота от 0 мВ", true},
    {"--min-area", &MarkingParameters::MinArea, "минимальная площадь от 0 мВ·мин", true},
    {"--max-width", &MarkingParameters::MaxWidth, "максимальная ширина больше 0 мин", false},
    {"--common-baseline", &MarkingParameters::MaxCommonBaselineDistance,
     "расстояние между пиками с общей базовой линией от 0 мин (0 — нет общих линий)", true},
    {"--max-rider-area", &MarkingParameters::MaxRiderArea,
     "максимальная площадь наездника от 0 мВ·мин (0 — наездников нет)", true},
    {"--start", &MarkingParameters::MarkingStart, "начало разметки от 0 до 240 мин", true, 240},
};

// Sets the parameters given by hand; false (the usage error printed) on a
// value that is no number or out of its range.
bool applyHandParameters(const Args& args, MarkingParameters& marking, bool& any) {
    any = false;
    for (const HandParameter& h : kHandParameters) {
        const auto text = args.option(h.option);
        if (!text)
            continue;
        const auto v = text::parseDouble(*text, true);
        if (!v || *v < 0 || (!h.zeroTaken && *v == 0) || *v > h.most) {
            args.usageError(std::string(h.option) + ": " + h.range);
            return false;
        }
        marking.*h.field = static_cast<float>(*v);
        any = true;
    }
    return true;
}

void parametersJson(JsonWriter& j, const MarkingParameters& m) {
    j.field("Width", static_cast<double>(m.Width))
        .field("WidthDoublingTime", static_cast<double>(m.WidthDoublingTime))
        .field("MinHeight", static_cast<double>(m.MinHeight))
        .field("MinArea", static_cast<double>(m.MinArea))
        .field("MaxWidth", static_cast<double>(m.MaxWidth))
        .field("MaxCommonBaselineDistance", static_cast<double>(m.MaxCommonBaselineDistance))
        .field("MaxRiderArea", static_cast<double>(m.MaxRiderArea))
        .field("MarkingStart", static_cast<double>(m.MarkingStart));
}

void printParameters(const char* title, const MarkingParameters& m) {
    std::printf(
        "%sШирина %.6g мин, увеличение ширины вдвое %.6g мин, минимальная высота "
        "%.6g мВ, минимальная площадь %.6g мВ·мин, максимальная ширина %.6g мин, "
        "макс. расстояние между пиками с общей базовой линией %.6g мин, макс. площадь "
        "наездника %.6g мВ·мин, начало разметки %.6g мин\n",
        title, m.Width, m.WidthDoublingTime, m.MinHeight, m.MinArea, m.MaxWidth,
        m.MaxCommonBaselineDistance, m.MaxRiderArea, m.MarkingStart);
}

std::string flagText(const Peak& p) {
    std::string s;
    if (p.flags & Peak::kRider)
        s += "Н";
    if (p.flags & Peak::kCommonBaseline)
        s += "О";
    return s.empty() ? "-" : s;
}

int run(Args& args) {
    std::vector<std::string> options = {"--method"};
    for (const HandParameter& h : kHandParameters)
        options.push_back(h.option);
    if (!args.parse({"--save", "--json", "--auto"}, options))
        return kExitUsage;
    if (args.positional().size() != 1)
        return args.usageError("нужен один файл хроматограммы");
    const std::filesystem::path path = args.positional()[0];

    CZelmoraDoc doc;
    if (const Status read = doc.Read(path); !read)
        return failure(read, "не удалось прочитать " + path.string() + ": ");
    std::string error;

    MarkingParameters marking;  // the program's defaults when there is no method
    std::string source = "параметры по умолчанию";
    std::optional<Method> givenMethod;
    if (auto m = args.option("--method")) {
        givenMethod.emplace();
        if (!readMarking(*m, marking, error, &*givenMethod))
            return failure(error);
        source = "метод " + *m;
    } else if (!doc.passport.method.empty()) {
        if (readMarking(doc.passport.method, marking, error))
            source = "метод " + doc.passport.method;
        else
            std::fprintf(stderr, "zelmora-cli mark: %s; используются параметры по умолчанию\n",
                         error.c_str());
    }
    std::optional<MarkingProposal> proposal;
    if (args.flag("--auto")) {
        // The method's other parameters and events stay; the five that the
        // trace decides are proposed from it.
        Result<MarkingProposal> p = ProposeMarking(doc.signal, marking);
        if (!p)
            return failure(p.message());
        proposal = std::move(p).value();
        marking = proposal->parameters;
        source += ", подобранные по сигналу";
        if (!args.flag("--json")) {
            std::printf("Подобранные параметры разметки:\n");
            for (const std::string& r : proposal->reasons)
                std::printf("  %s\n", r.c_str());
            printParameters("  ", marking);
        }
    }
    bool byHand = false;
    if (!applyHandParameters(args, marking, byHand))
        return kExitUsage;
    if (byHand) {
        source += ", заданные в командной строке";
        if (!args.flag("--json"))
            printParameters("Параметры разметки с заданными вручную: ", marking);
    }
    std::fprintf(stderr, "Разметка %s (%zu точек), %s...\n", path.string().c_str(),
                 doc.signal.size(), source.c_str());
    AutoMarkPeaks(doc.peaks, marking);
    doc.changed(CZelmoraDoc::Change::Peaks);

    if (args.flag("--save")) {
        SilentMessageSink sink;
        // Only the chromatogram is written; the method file stays as it is.
        if (const Status written = doc.Write(path, sink, false); !written)
            return failure(written);
    }
    const PeakTable& t = doc.peaks;
    // The method's copy gives the figures their dead time, blank and limits:
    // the method given, else the chromatogram's own.
    if (givenMethod) {
        doc.reloadMethod(methodCopyOf(*givenMethod));
    } else {
        SilentMessageSink quiet;
        doc.reloadMethod(quiet);
    }
    const DocumentFigures figures = documentPeakFigures(doc, programOptions().chromatogramFolder());
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().field("file", path.string()).field("samples", doc.signal.size());
        j.field("saved", args.flag("--save"));
        if (proposal) {
            j.key("proposal")
                .beginObject()
                .field("noise", proposal->trace.noise)
                .field("peakNoise", proposal->trace.peakNoise)
                .field("quantum", proposal->trace.quantum)
                .field("drift", proposal->trace.drift)
                .field("narrowWidth", proposal->trace.narrowWidth)
                .field("widthAtEnd", proposal->trace.widthAtEnd)
                .field("widestWidth", proposal->trace.widestWidth)
                .field("clearPeaks", proposal->trace.clearPeaks)
                .field("smoothingWindow", proposal->trace.smoothingWindow);
            parametersJson(j, proposal->parameters);
            j.key("reasons").beginArray();
            for (const std::string& r : proposal->reasons)
                j.value(r);
            j.endArray().endObject();
        }
        // The parameters the peaks were marked with (the proposal's, the
        // method's or the defaults, with those given by hand).
        j.key("parameters").beginObject();
        parametersJson(j, marking);
        j.endObject();
        j.key("peaks").beginArray();
        for (std::size_t k = 0; k < t.size(); ++k) {
            const Peak& p = t.peaks[k];
            j.beginObject()
                .field("index", p.ownIndex)
                .field("apexTime", p.apexTime)
                .field("startTime", p.startTime)
                .field("endTime", p.endTime)
                .field("height", p.height)
                .field("area", p.area)
                .field("baselineAtStart", p.baselineAtStart)
                .field("baselineAtEnd", p.baselineAtEnd)
                .field("rider", (p.flags & Peak::kRider) != 0)
                .field("commonBaseline", (p.flags & Peak::kCommonBaseline) != 0)
                .field("prevInGroup", p.prevInGroup)
                .field("nextInGroup", p.nextInGroup);
            figuresJson(j, figures.peaks[k]);
            j.endObject();
        }
        j.endArray();
        if (!figures.blankProblem.empty())
            j.field("blankProblem", figures.blankProblem);
        j.endObject();
        std::fputs(j.str().c_str(), stdout);
        return kExitOk;
    }
    // The titles and flags are Cyrillic: padded by letters, not bytes.
    std::printf("%s %s %s %s %s %s %s\n", padLeft("№", 5).c_str(), padLeft("Время", 10).c_str(),
                padLeft("Начало", 10).c_str(), padLeft("Конец", 10).c_str(),
                padLeft("Высота", 12).c_str(), padLeft("Площадь", 14).c_str(),
                padLeft("Флаги", 6).c_str());
    for (const Peak& p : t.peaks)
        std::printf("%5d %10.4f %10.4f %10.4f %12.5g %14.6g %s\n", p.ownIndex + 1, p.apexTime,
                    p.startTime, p.endTime, p.height, p.area, padLeft(flagText(p), 6).c_str());
    std::printf("Пиков: %zu%s\n", t.size(), args.flag("--save") ? ", таблица записана в файл" : "");
    printFiguresTable(t, figures);
    return kExitOk;
}

}  // namespace

extern const CliCommand kCommand_mark = {
    "mark", "автоматическая разметка пиков хроматограммы",
    "Использование: zelmora-cli mark ФАЙЛ.stg [--method М] [--auto] [параметры разметки]\n"
    "       [--save] [--json]\n"
    "Размечает пики хроматограммы параметрами разметки и событиями метода: метода\n"
    "хроматограммы, или метода М (имя в папке методов или путь к файлу .mtd), или,\n"
    "без метода, параметрами по умолчанию. Печатает таблицу пиков: время, начало,\n"
    "конец, высоту, площадь и флаги (Н — наездник, О — общая базовая линия), и\n"
    "показатели пригодности системы каждого пика (как zelmora-cli info).\n"
    "  --method М   взять параметры разметки из метода М\n"
    "  --auto       подобрать по сигналу ширину, увеличение ширины вдвое, минимальные\n"
    "               высоту и площадь, максимальную ширину и расстояние между пиками с\n"
    "               общей базовой линией (по шуму базовой линии и ширине пиков),\n"
    "               показать их с обоснованием и найденные ими пики; метод не изменяется\n"
    "Параметры разметки, заданные вручную, заменяют взятые из метода или подобранные\n"
    "(метод не изменяется):\n"
    "  --width МИН            ширина пика\n"
    "  --doubling МИН         увеличение ширины вдвое (0 — ширина не растёт)\n"
    "  --min-height МВ        минимальная высота\n"
    "  --min-area МВ·МИН      минимальная площадь\n"
    "  --max-width МИН        максимальная ширина\n"
    "  --common-baseline МИН  макс. расстояние между пиками с общей базовой линией\n"
    "                         (0 — у каждого пика своя базовая линия)\n"
    "  --max-rider-area МВ·МИН  макс. площадь наездника (0 — наездников нет)\n"
    "  --start МИН            начало разметки\n"
    "  --save       записать размеченную хроматограмму в тот же файл (метод не изменяется)\n"
    "  --json       вывод в формате JSON\n",
    run};

}  // namespace zelmora::cli
