// zelmora-cli sign: electronic signatures of analyses and chromatograms —
// sign with the password and a meaning, check the signatures against the
// content as it is now.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "app/text.h"
#include "cli/cli.h"
#include "cli/db_location.h"
#include "cli/json.h"
#include "database/signatures.h"

namespace zelmora::cli {
namespace {

void printSignatures(const std::vector<db::Signature>& signatures, bool json) {
    if (json) {
        JsonWriter j;
        j.beginArray();
        for (const db::Signature& s : signatures)
            j.beginObject()
                .field("entry", s.entry)
                .field("time", s.at)
                .field("person", s.person)
                .field("fullName", s.fullName)
                .field("meaning", s.meaning)
                .field("contentHash", s.contentHash)
                .field("valid", s.valid)
                .field("problem", s.problem)
                .endObject();
        j.endArray();
        std::printf("%s\n", j.str().c_str());
        return;
    }
    for (const db::Signature& s : signatures)
        std::printf("%s\n", s.text().c_str());
}

struct Target {
    std::optional<int> analysis;
    std::string chromatogram;
};

// --analysis K or --chromatogram FILE, exactly one of them.
std::optional<Target> target(Args& args) {
    Target t;
    if (auto a = args.option("--analysis")) {
        const std::optional<long long> v = text::parseInt(*a);
        if (!v || *v <= 0 || *v > INT32_MAX) {
            args.usageError("--analysis: нужен номер анализа");
            return std::nullopt;
        }
        t.analysis = static_cast<int>(*v);
    }
    if (auto f = args.option("--chromatogram"))
        t.chromatogram = *f;
    if (t.analysis.has_value() == !t.chromatogram.empty()) {
        args.usageError("нужен один из параметров: --analysis НОМЕР или --chromatogram ФАЙЛ");
        return std::nullopt;
    }
    return t;
}

Result<std::vector<db::Signature>> signaturesOf(db::Connection& c, const Target& t) {
    return t.analysis ? db::analysisSignatures(c, *t.analysis)
                      : db::chromatogramSignatures(c, t.chromatogram);
}

int runCheck(const db::Location& location, const Target& t, Args& args) {
    Result<db::Connection> c = openReadOnly(location);
    if (!c)
        return failure(c.status());
    Result<std::vector<db::Signature>> signatures = signaturesOf(*c, t);
    if (!signatures)
        return failure(signatures.status());
    printSignatures(*signatures, args.flag("--json"));
    if (signatures->empty())
        std::fprintf(stderr, "zelmora-cli sign: подписей нет\n");
    for (const db::Signature& s : *signatures)
        if (!s.valid)
            return kExitFailure;
    return kExitOk;
}

int runSign(const db::Location& location, const Target& t, Args& args) {
    const std::optional<std::string> name = args.option("--as");
    if (!name)
        return args.usageError("подписывает владелец учётной записи: укажите --as ИМЯ");
    const std::optional<std::string> meaning = args.option("--meaning");
    if (!meaning)
        return args.usageError("нужно значение подписи: --meaning Выполнил|Проверил|Утвердил");
    std::unique_ptr<db::CAnalysesDatabase> database = commandDatabase(location);
    if (Status s = database->open(); !s)
        return failure(s, database->describe() + ": ");
    const std::optional<std::string> password = readPassword(args, "пароль " + *name);
    if (!password)
        return failure("пароль не введён");
    const db::SignRequest request{*name, *password, *meaning, std::time(nullptr), {}};
    WorkLogSession log;
    Result<db::Signature> signature =
        t.analysis ? db::signAnalysis(database->connection(), *t.analysis, request)
                   : db::signChromatogram(database->connection(), t.chromatogram, request);
    if (!signature)
        return failure(signature.status());
    printSignatures({*signature}, args.flag("--json"));
    return kExitOk;
}

int run(Args& args) {
    if (!args.parse({"--json", "--password-stdin"},
                    {"--db", "--analysis", "--chromatogram", "--as", "--meaning"}))
        return kExitUsage;
    if (args.positional().size() != 1)
        return args.usageError("нужна подкоманда: add или check");
    const std::string sub = args.positional()[0];
    if (sub != "add" && sub != "check")
        return args.usageError("неизвестная подкоманда: " + sub);
    const std::optional<Target> t = target(args);
    if (!t)
        return kExitUsage;
    Result<db::Location> location = commandDatabaseLocation(args);
    if (!location)
        return args.usageError(location.message());
    return sub == "add" ? runSign(*location, *t, args) : runCheck(*location, *t, args);
}

}  // namespace

extern const CliCommand kCommand_sign = {
    "sign", "электронные подписи анализов и хроматограмм",
    "Использование: zelmora-cli sign ПОДКОМАНДА (--analysis НОМЕР | --chromatogram ФАЙЛ)\n"
    "                                [--db МЕСТО] [--json]\n"
    "  add --as ИМЯ --meaning Выполнил|Проверил|Утвердил [--password-stdin]\n"
    "                       подписать: пароль вводится ещё раз (без эха на терминале или\n"
    "                       строкой со стандартного ввода); подпись (имя, время UTC,\n"
    "                       значение) связана с SHA-256 подписанного содержимого и\n"
    "                       записана в журнал изменений\n"
    "  check                подписи с проверкой: код 1, если хоть одна недействительна\n"
    "                       (содержимое изменено после подписи, запись подписи изменена\n"
    "                       или вставлена в обход программы, подписанта нет)\n"
    "Подписывать можно, только когда в базе данных есть учётные записи (zelmora-cli user);\n"
    "неверный пароль считается неудачной попыткой входа.\n",
    run};

}  // namespace zelmora::cli
