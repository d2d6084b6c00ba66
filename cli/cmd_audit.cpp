// zelmora-cli audit: the audit trail of the analyses database — check its
// hash chain, show its entries.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/text.h"
#include "cli/cli.h"
#include "cli/db_location.h"
#include "cli/db_report_cli.h"
#include "cli/json.h"
#include "database/audit_trail.h"
#include "reports/audit_report.h"

namespace zelmora::cli {
namespace {

int runVerify(db::Connection& c, Args& args) {
    long long newest = 0;
    if (auto n = args.option("--newest")) {
        const std::optional<long long> v = text::parseInt(*n);
        if (!v || *v <= 0)
            return args.usageError("--newest: нужно число записей больше 0");
        newest = *v;
    }
    Result<db::AuditCheck> check = db::verifyAudit(c, newest);
    if (!check)
        return failure(check.status());
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().field("ok", check->ok()).field("entries", check->entries);
        j.key("broken");
        if (check->brokenKey)
            j.value(*check->brokenKey);
        else
            j.null();
        j.field("problem", check->problem)
            .field("headKey", check->headKey)
            .field("headHash", check->headHash)
            .endObject();
        std::printf("%s\n", j.str().c_str());
    } else {
        std::printf("%s\n", db::auditCheckText(*check).c_str());
    }
    return check->ok() ? kExitOk : kExitFailure;
}

// Which entries: --analysis, --method, --chromatogram, --since, --last, and
// the choice in words; nullopt after a usage error was told.
std::optional<db::AuditFilter> entryFilter(Args& args, std::string& selection) {
    db::AuditFilter filter;
    auto say = [&](const std::string& what) {
        selection += (selection.empty() ? "" : ", ") + what;
    };
    if (auto a = args.option("--analysis")) {
        const std::optional<long long> v = text::parseInt(*a);
        if (!v || *v <= 0 || *v > INT32_MAX) {
            args.usageError("--analysis: нужен номер анализа");
            return std::nullopt;
        }
        filter.analys = static_cast<int>(*v);
        say("анализ " + *a);
    }
    if (auto m = args.option("--method")) {
        filter.method = *m;
        say("метод " + *m);
    }
    if (auto f = args.option("--chromatogram")) {
        filter.chromatogram = *f;
        say("хроматограмма " + *f);
    }
    if (auto since = args.option("--since")) {
        // A day or a moment, in UTC as the trail keeps it.
        if (since->size() < 10 || !text::parseInt(since->substr(0, 4)) || (*since)[4] != '-' ||
            (*since)[7] != '-') {
            args.usageError("--since: нужна дата ГГГГ-ММ-ДД (UTC)");
            return std::nullopt;
        }
        filter.since = *since;
        if (filter.since.size() > 10 && filter.since[10] == ' ')
            filter.since[10] = 'T';
        say("с " + *since + " UTC");
    }
    if (auto n = args.option("--last")) {
        const std::optional<long long> v = text::parseInt(*n);
        if (!v || *v <= 0) {
            args.usageError("--last: нужно число записей больше 0");
            return std::nullopt;
        }
        filter.limit = *v;
        say("последние " + *n);
    }
    return filter;
}

int runReport(db::Connection& c, Args& args) {
    const std::optional<std::string> out = args.option("--out");
    if (!out)
        return args.usageError("нужен --out ФАЙЛ.rtf|.pdf|.csv");
    std::string selection;
    const std::optional<db::AuditFilter> filter = entryFilter(args, selection);
    if (!filter)
        return kExitUsage;
    Result<DbReport> report = auditReport(c, *filter, selection);
    if (!report)
        return failure(report.status());
    if (const Status written = writeDbReport(*report, *out); !written)
        return failure(written, *out + ": ");
    std::printf("%s: записей %zu -> %s\n", report->title.c_str(), report->rowCount, out->c_str());
    return kExitOk;
}

int runShow(db::Connection& c, Args& args) {
    std::string selection;
    const std::optional<db::AuditFilter> filter = entryFilter(args, selection);
    if (!filter)
        return kExitUsage;
    Result<std::vector<db::AuditEntry>> entries = db::readAudit(c, *filter);
    if (!entries)
        return failure(entries.status());
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginArray();
        for (const db::AuditEntry& e : *entries) {
            j.beginObject()
                .field("entry", e.key)
                .field("time", e.at)
                .field("workstation", e.workstation)
                .field("person", e.person)
                .field("action", e.change.action)
                .field("object", e.change.object)
                .field("key", e.change.objectKey);
            j.key("analysis");
            if (e.change.analys)
                j.value(*e.change.analys);
            else
                j.null();
            j.field("old", e.change.oldValue)
                .field("new", e.change.newValue)
                .field("reason", e.reason)
                .field("hash", e.hash)
                .endObject();
        }
        j.endArray();
        std::printf("%s\n", j.str().c_str());
        return kExitOk;
    }
    for (const db::AuditEntry& e : *entries) {
        std::printf("%lld  %s  %s  %s  %s %s %s\n", e.key, e.at.c_str(), e.workstation.c_str(),
                    e.person.c_str(), e.change.action.c_str(), e.change.object.c_str(),
                    e.change.objectKey.c_str());
        if (!e.change.oldValue.empty())
            std::printf("    было: %s\n", e.change.oldValue.c_str());
        if (!e.change.newValue.empty())
            std::printf("    стало: %s\n", e.change.newValue.c_str());
        if (!e.reason.empty())
            std::printf("    причина: %s\n", e.reason.c_str());
    }
    if (entries->empty())
        std::fprintf(stderr, "zelmora-cli audit: записей нет\n");
    return kExitOk;
}

int run(Args& args) {
    if (!args.parse({"--json"}, {"--db", "--analysis", "--method", "--chromatogram", "--since",
                                 "--last", "--newest", "--out"}))
        return kExitUsage;
    if (args.positional().size() != 1)
        return args.usageError("нужна подкоманда: verify, show или report");
    const std::string sub = args.positional()[0];
    if (sub != "verify" && sub != "show" && sub != "report")
        return args.usageError("неизвестная подкоманда: " + sub);
    Result<db::Location> location = commandDatabaseLocation(args);
    if (!location)
        return args.usageError(location.message());
    // Reading only: the trail is never changed from here.
    Result<db::Connection> c = openReadOnly(*location);
    if (!c)
        return failure(c.status());
    if (sub == "report")
        return runReport(*c, args);
    return sub == "verify" ? runVerify(*c, args) : runShow(*c, args);
}

}  // namespace

extern const CliCommand kCommand_audit = {
    "audit", "журнал изменений базы данных: проверка цепочки, просмотр",
    "Использование: zelmora-cli audit ПОДКОМАНДА [ПАРАМЕТРЫ] [--db МЕСТО]\n"
    "  verify [--newest N] [--json]\n"
    "                       проверить цепочку SHA-256 всего журнала (или N последних\n"
    "                       записей); код 1 и номер первой нарушенной записи, если\n"
    "                       запись изменена, удалена или переставлена\n"
    "  show [--analysis НОМЕР | --method МЕТОД | --chromatogram ФАЙЛ]\n"
    "       [--since ГГГГ-ММ-ДД[ ЧЧ:ММ:СС]] [--last N] [--json]\n"
    "                       записи журнала: время (UTC), рабочее место, кто, что\n"
    "                       сделано, с каким объектом, было, стало, причина\n"
    "  report --out ФАЙЛ.rtf|.pdf|.csv [те же параметры выбора, что у show]\n"
    "                       отчёт по журналу изменений с итогом проверки цепочки\n"
    "Журнал только пополняется: изменить или удалить его записи программа не даёт.\n",
    run};

}  // namespace zelmora::cli
