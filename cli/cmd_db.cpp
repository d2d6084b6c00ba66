// zelmora-cli db: the analyses database from the command line — make a new
// file or a server's tables with their roles, find analyses, show one, save
// a chromatogram's results, compact, check and repair, copy a whole database
// between a file and a server.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/program_settings.h"
#include "app/text.h"
#include "app/work_log.h"
#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/db_location.h"
#include "cli/db_report_cli.h"
#include "cli/json.h"
#include "cli/stderr_sink.h"
#include "database/analyses_database.h"
#include "database/analysis_search.h"
#include "database/catalogue.h"
#include "database/database_copy.h"
#include "database/db_time.h"
#include "database/pg_db.h"
#include "database/recordsets.h"
#include "database/results_saver.h"
#include "database/schema.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "method/document_method.h"

namespace zelmora::cli {
namespace {

std::optional<db::CalendarDay> parseDay(const std::string& s) {
    const std::optional<std::time_t> t = db::fromDbTime(s + " 12:00:00");
    if (!t)
        return std::nullopt;
    return db::dayOf(*t);
}

std::string timeText(const std::optional<std::time_t>& t) {
    return t ? db::displayTime(*t) : std::string();
}

void jsonTime(JsonWriter& j, const char* key, const std::optional<std::time_t>& t) {
    j.key(key);
    if (t)
        j.value(db::toDbTime(*t));
    else
        j.null();
}

void jsonAnalysis(JsonWriter& j, const db::AnalysisRow& r) {
    j.beginObject().field("key", r.keyAnalys).field("station", r.station).field("place", r.place);
    jsonTime(j, "date", r.date);
    j.field("operator", r.operatorName);
    jsonTime(j, "analysisDate", r.anDate);
    j.field("fileName", r.fileName)
        .field("comment", r.comment)
        .field("sample", r.sample)
        .field("method", r.method)
        .endObject();
}

int openExisting(db::CAnalysesDatabase& database) {
    if (db::Status s = database.open(); !s)
        return failure(s);
    return kExitOk;
}

int runInit(db::CAnalysesDatabase& database, Args&) {
    if (database.engine() == db::Engine::SQLite) {
        if (db::Status s = database.create(); !s)
            return failure(s);
        std::printf("Создана база данных %s\n", database.file().c_str());
        return kExitOk;
    }
    db::ServerRoles roles;
    if (db::Status s = database.createWithRoles(roles); !s)
        return failure(s);
    std::printf("Созданы таблицы базы данных анализов: %s\n", database.describe().c_str());
    std::printf("Роли сервера:\n");
    std::printf("  %-24s владелец таблиц (сжатие, изменения схемы)\n", roles.owner.c_str());
    std::printf("  %-24s рабочие места: чтение, запись анализов и результатов\n",
                roles.operatorRole.c_str());
    std::printf("  %-24s то же и изменение каталога (уровень доступа 3 и выше)\n",
                roles.catalogue.c_str());
    std::printf(
        "Дайте их пользователям сервера, например:\n  GRANT %s TO оператор;\n  GRANT %s "
        "TO наладчик;\n",
        db::quoteIdentifier(roles.operatorRole).c_str(),
        db::quoteIdentifier(roles.catalogue).c_str());
    return kExitOk;
}

int runFind(db::CAnalysesDatabase& database, Args& args) {
    db::AnalysisSearch search;
    if (auto from = args.option("--from")) {
        auto d = parseDay(*from);
        if (!d)
            return args.usageError("дата не в виде ГГГГ-ММ-ДД: " + *from);
        search.from = *d;
    }
    if (auto to = args.option("--to")) {
        auto d = parseDay(*to);
        if (!d)
            return args.usageError("дата не в виде ГГГГ-ММ-ДД: " + *to);
        search.to = *d;
    }
    search.station = args.option("--station").value_or("");
    search.place = args.option("--place").value_or("");
    search.method = args.option("--method").value_or("");
    search.operatorName = args.option("--operator").value_or("");
    if (auto sort = args.option("--sort")) {
        static const char* const names[] = {"date",   "station", "place",
                                            "sample", "method",  "operator"};
        bool found = false;
        for (int i = 0; i < 6; ++i) {
            if (text::equalsNoCase(*sort, names[i])) {
                search.sort = static_cast<db::SortColumn>(i);
                found = true;
            }
        }
        if (!found)
            return args.usageError("неизвестный столбец сортировки: " + *sort);
        search.descending = false;
    }
    if (args.flag("--desc"))
        search.descending = true;
    if (args.flag("--asc"))
        search.descending = false;
    if (int rc = openExisting(database); rc != kExitOk)
        return rc;
    db::Result<db::SearchResult> found = db::findAnalyses(database.connection(), search);
    if (!found)
        return failure(found.status());
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().field("truncated", found->truncated).key("analyses").beginArray();
        for (const db::AnalysisRow& r : found->rows)
            jsonAnalysis(j, r);
        j.endArray().endObject();
        std::fputs(j.str().c_str(), stdout);
    } else {
        std::printf("%-8s %-19s %-20s %-20s %-20s %-15s %s\n", "Номер", "Дата отбора",
                    "Пункт отбора", "Точка отбора", "Проба", "Метод", "Оператор");
        for (const db::AnalysisRow& r : found->rows)
            std::printf("%-8d %-19s %-20s %-20s %-20s %-15s %s\n", r.keyAnalys,
                        timeText(r.date).c_str(), r.station.c_str(), r.place.c_str(),
                        r.sample.c_str(), r.method.c_str(), r.operatorName.c_str());
    }
    if (found->truncated)
        std::fprintf(stderr, "%s\n", found->notice.c_str());
    return kExitOk;
}

int runShow(db::CAnalysesDatabase& database, Args& args) {
    if (args.positional().size() != 2)
        return args.usageError("нужен номер анализа");
    const std::optional<long long> key = text::parseInt(args.positional()[1]);
    if (!key || *key <= 0 || *key > INT32_MAX)
        return args.usageError("номер анализа — целое число больше 0");
    if (int rc = openExisting(database); rc != kExitOk)
        return rc;
    db::Connection& c = database.connection();
    auto found = db::CAnalysSet(c).find(static_cast<int>(*key));
    if (!found)
        return failure(found.status());
    if (!*found)
        return failure(text::format("анализ %lld не найден", *key));
    const db::AnalysisRow& a = **found;
    // The critical values are those of the analysis's point, when the catalogue knows it.
    int keyPlace = 0;
    if (auto station = db::stationKey(c, a.station); station && *station) {
        if (auto place = db::placeKey(c, **station, a.place); place && *place)
            keyPlace = **place;
    }
    db::CResultExSet results(c);
    if (db::Status s = results.open(a.keyAnalys, keyPlace); !s)
        return failure(s);
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().key("analysis");
        jsonAnalysis(j, a);
        j.key("results").beginArray();
        for (const auto& r : results.rows) {
            j.beginObject().field("component", r.parametr).field("unit", r.quant).key("value");
            if (r.value)
                j.value(*r.value);
            else
                j.null();
            j.key("critical");
            if (r.critValue)
                j.value(*r.critValue);
            else
                j.null();
            j.endObject();
        }
        j.endArray().endObject();
        std::fputs(j.str().c_str(), stdout);
        return kExitOk;
    }
    std::printf("Номер БД:      %d\n", a.keyAnalys);
    std::printf("Пункт отбора:  %s\n", a.station.c_str());
    std::printf("Точка отбора:  %s\n", a.place.c_str());
    std::printf("Дата отбора:   %s\n", timeText(a.date).c_str());
    std::printf("Дата анализа:  %s\n", timeText(a.anDate).c_str());
    std::printf("Проба:         %s\n", a.sample.c_str());
    std::printf("Метод:         %s\n", a.method.c_str());
    std::printf("Оператор:      %s\n", a.operatorName.c_str());
    std::printf("Комментарий:   %s\n", a.comment.c_str());
    std::printf("Файл:          %s\n", a.fileName.c_str());
    // Component names and units are Cyrillic: padded by letters, not bytes.
    const auto row = [](const std::string& name, const std::string& unit, const std::string& value,
                        const std::string& critical) {
        std::printf("%s %s %s %s\n", padRight(name, 30).c_str(), padRight(unit, 12).c_str(),
                    padLeft(value, 14).c_str(), padLeft(critical, 14).c_str());
    };
    std::printf("\n");
    row("Компонент", "Ед. измерения", "Значение", "Крит. знач-е");
    for (const auto& r : results.rows)
        row(r.parametr, r.quant, r.value ? text::format("%.5g", *r.value) : "",
            r.critValue ? text::format("%.5g", *r.critValue) : "");
    return kExitOk;
}

int runSave(db::CAnalysesDatabase& database, Args& args) {
    if (args.positional().size() != 2)
        return args.usageError("нужен файл хроматограммы");
    const std::filesystem::path file = std::filesystem::absolute(args.positional()[1]);
    CZelmoraDoc doc;
    if (const Status read = doc.Read(file); !read)
        return failure(read, "Ошибка открытия хроматограммы " + file.string() + ": ");
    if (int rc = openExisting(database); rc != kExitOk)
        return rc;
    // Read checked the key against the database already when a store is
    // installed; here the check is made explicitly.
    if (doc.passport.databaseKey > 0 &&
        db::checkAnalysisKey(database.connection(), doc.passport.databaseKey,
                             doc.passport.analysisTime, doc.passport.samplingTime,
                             file) == ResultsStore::KeyCheck::Mismatch)
        doc.passport.databaseKey = 0;
    StderrMessageSink sink;
    // Which peaks are saved depends on the chromatogram's method.
    doc.reloadMethod(sink);
    db::CAnalysesStore store(database, documentMethodComponents);
    if (!store.saveResults(doc, file, sink))
        return kExitFailure;
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().field("key", doc.passport.databaseKey).endObject();
        std::fputs(j.str().c_str(), stdout);
    } else {
        std::printf("Результаты сохранены, номер анализа %d\n", doc.passport.databaseKey);
    }
    return kExitOk;
}

int runCompact(db::CAnalysesDatabase& database, Args&) {
    if (int rc = openExisting(database); rc != kExitOk)
        return rc;
    if (db::Status s = database.compact(); !s)
        return failure(s);
    std::printf("%s\n", database.compactDoneText().c_str());
    return kExitOk;
}

int runCheck(db::CAnalysesDatabase& database, Args& args) {
    if (args.flag("--repair")) {
        db::Result<db::RepairReport> r = database.repair();
        if (!r)
            return failure(r.status());
        if (r->onServer) {
            for (const std::string& m : r->mended)
                std::printf("Исправлено: %s\n", m.c_str());
            if (r->wasDamaged)
                return failure(
                    "нарушения, которые программа не исправляет (их исправляет "
                    "администратор сервера):\n" +
                    r->findings);
            std::printf("%s\n", database.repairDoneText().c_str());
            return kExitOk;
        }
        if (r->wasDamaged) {
            std::fprintf(stderr, "Найдены повреждения:\n%s\n", r->findings.c_str());
            std::fputs(r->summary().c_str(), stdout);
            const WorkLogSession log;
            for (const std::string& line : r->workLogLines(database.file()))
                CWorkLog::instance().write(line);
        }
        std::printf("%s\n", db::kRepairDoneText);
        return kExitOk;
    }
    if (database.engine() == db::Engine::PostgreSQL) {
        if (int rc = openExisting(database); rc != kExitOk)
            return rc;
        db::Result<db::RepairReport> r = db::checkServerDatabase(database.connection(), false);
        if (!r)
            return failure(r.status());
        if (r->wasDamaged)
            return failure(
                "нарушения в базе данных на сервере (их исправляет check --repair "
                "или администратор сервера):\n" +
                r->findings);
        std::printf("База данных исправна: %s\n", database.describe().c_str());
        return kExitOk;
    }
    db::Result<db::Connection> c = db::openAnalysesDatabase(database.file());
    if (!c)
        return failure(c.status());
    if (db::Status s = db::integrityCheck(c.value()); !s)
        return failure(s, "база данных повреждена:\n");
    std::printf("База данных исправна: %s\n", database.file().c_str());
    return kExitOk;
}

// Opens the database at one end of a copy: the source as it is (a file of
// an older schema is brought up to date first, with its copy kept beside
// it), the target made when it is a missing file.
Result<std::unique_ptr<db::CAnalysesDatabase>> openCopyEnd(const db::Location& l, bool target) {
    auto d = commandDatabase(l);
    // Moving a database is the administrator's work: it acts with the rights
    // of the login it connects as, whatever this workstation's access level.
    d->setCatalogueRights(true);
    std::error_code ec;
    const bool make =
        target && l.engine == db::Engine::SQLite && !std::filesystem::exists(l.file, ec);
    if (make && l.file.has_parent_path())
        std::filesystem::create_directories(l.file.parent_path(), ec);
    if (db::Status s = make ? d->create() : d->open(); !s)
        return Status::failure((target ? "получатель " : "источник ") + l.describe() + ": " +
                               s.message());
    return d;
}

int runCopy(Args& args) {
    const std::optional<std::string> fromText = args.option("--from");
    const std::optional<std::string> toText = args.option("--to");
    if (!fromText || !toText)
        return args.usageError("нужны --from ОТКУДА и --to КУДА");
    Result<db::Location> from = db::parseLocation(*fromText);
    if (!from)
        return args.usageError("--from: " + from.message());
    Result<db::Location> to = db::parseLocation(*toText);
    if (!to)
        return args.usageError("--to: " + to.message());
    if (from->engine == to->engine && from->file == to->file && from->server == to->server)
        return args.usageError("источник и получатель — одна и та же база данных");
    WorkLogSession log;
    auto source = openCopyEnd(*from, false);
    if (!source)
        return failure(source.status());
    auto target = openCopyEnd(*to, true);
    if (!target)
        return failure(target.status());
    db::CopyOptions options;
    options.merge = args.flag("--merge");
    const bool terminal = stderrIsTerminal();
    options.progress = [terminal](const std::string& table, long long done, long long total) {
        if (terminal)
            std::fprintf(stderr, "\r%s: %lld из %lld   ", table.c_str(), done, total);
        else
            std::fprintf(stderr, "%s: %lld из %lld\n", table.c_str(), done, total);
        if (terminal && done == total)
            std::fputc('\n', stderr);
    };
    std::fprintf(stderr, "Перенос: %s -> %s\n", (*source)->describe().c_str(),
                 (*target)->describe().c_str());
    Result<db::CopyReport> r =
        db::copyDatabase((*source)->connection(), (*target)->connection(), options);
    if (!r) {
        CWorkLog::instance().write("! Перенос базы данных не выполнен: " + r.message());
        return failure(r.status(), "перенос не выполнен, получатель не изменён: ");
    }
    long long copied = 0;
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginObject().key("tables").beginArray();
        for (const auto& t : r->tables)
            j.beginObject()
                .field("table", t.name)
                .field("source", t.source)
                .field("copied", t.copied)
                .field("matched", t.matched)
                .endObject();
        j.endArray().field("renumberedAnalyses", r->renumberedAnalyses).endObject();
        std::fputs(j.str().c_str(), stdout);
    } else {
        std::printf("%s %s %s %s\n", padRight("Таблица", 12).c_str(),
                    padLeft("в источнике", 12).c_str(), padLeft("перенесено", 12).c_str(),
                    padLeft("уже были", 12).c_str());
        for (const auto& t : r->tables)
            std::printf("%-12s %12lld %12lld %12lld\n", t.name.c_str(), t.source, t.copied,
                        t.matched);
        if (r->renumberedAnalyses > 0)
            std::printf("Анализов с новым номером (их номер у получателя был занят): %lld\n",
                        r->renumberedAnalyses);
    }
    for (const auto& t : r->tables)
        copied += t.copied;
    if (!r->trailKeptAsIs)
        std::fprintf(stderr,
                     "Записи журнала изменений источника добавлены после записей получателя "
                     "с новыми номерами; последнюю запись и SHA-256 источника называет запись "
                     "о переносе\n");
    for (const std::string& q : r->editedQueriesTaken)
        std::fprintf(stderr, "Изменённый запрос %s перенесён\n", q.c_str());
    for (const std::string& q : r->editedQueriesNotTaken)
        std::fprintf(stderr, "Изменённый запрос не перенесён (у получателя оставлен свой): %s\n",
                     q.c_str());
    CWorkLog::instance().write(text::format("~ База данных перенесена: %s -> %s, строк: %lld",
                                            (*source)->describe().c_str(),
                                            (*target)->describe().c_str(), copied));
    return kExitOk;
}

// "db upgrade": a file is brought to the current schema when it is opened;
// a server's database by its administrator, here.
int runUpgrade(const db::Location& location) {
    if (location.engine == db::Engine::SQLite) {
        Result<db::Connection> c =
            db::Connection::open(location.file, db::Connection::Mode::ReadOnly);
        if (!c)
            return failure(c.status());
        Result<long long> before = db::schemaVersion(*c);
        if (!before)
            return failure(before.status());
        *c = db::Connection();
        Result<db::Connection> opened = db::openAnalysesDatabase(location.file);
        if (!opened)
            return failure(opened.status());
        std::printf(*before == db::kSchemaVersion
                        ? "База данных %s уже имеет схему версии %d\n"
                        : "База данных %s переведена на схему версии %d\n",
                    location.describe().c_str(), db::kSchemaVersion);
        return kExitOk;
    }
    db::ErrorKind kind = db::ErrorKind::None;
    db::ServerLogin login{location.server, {}};
    Result<db::Connection> c =
        db::Connection::connect(login, db::Connection::Mode::ReadWrite, &kind);
    if (!c && kind == db::ErrorKind::NeedsPassword) {
        if (const std::optional<std::string> typed = askPasswordAtTerminal(location.describe())) {
            login.password = *typed;
            c = db::Connection::connect(login, db::Connection::Mode::ReadWrite);
        }
    }
    if (!c)
        return failure(c.status(), location.describe() + ": ");
    WorkLogSession log;
    Result<int> from = db::upgradeServerDatabase(*c);
    if (!from) {
        CWorkLog::instance().write("! База данных на сервере не переведена на новую схему: " +
                                   from.message());
        return failure(from.status(), location.describe() + ": схема не изменена: ");
    }
    if (*from == db::kSchemaVersion) {
        std::printf("База данных %s уже имеет схему версии %d\n", location.describe().c_str(),
                    db::kSchemaVersion);
        return kExitOk;
    }
    const std::string done =
        text::format("База данных %s переведена со схемы версии %d на схему версии %d",
                     location.describe().c_str(), *from, db::kSchemaVersion);
    CWorkLog::instance().write(". " + done);
    std::printf("%s\n", done.c_str());
    return kExitOk;
}

int run(Args& args) {
    std::vector<std::string> options = {"--db",    "--from",   "--to",       "--station",
                                        "--place", "--method", "--operator", "--sort"};
    options.insert(options.end(), std::begin(kDbReportOptions), std::end(kDbReportOptions));
    if (!args.parse({"--json", "--asc", "--desc", "--repair", "--merge"}, options))
        return kExitUsage;
    if (args.positional().empty())
        return args.usageError(
            "нужна подкоманда: init, find, show, save, compact, check, report, copy, upgrade");
    const std::string sub = args.positional()[0];
    if (sub == "copy" && args.positional().size() == 1)
        return runCopy(args);
    // "db init МЕСТО" names the new database without --db.
    const bool initAt = sub == "init" && args.positional().size() == 2 && !args.option("--db");
    Result<db::Location> location =
        initAt ? db::parseLocation(args.positional()[1]) : commandDatabaseLocation(args);
    if (!location)
        return args.usageError(location.message());
    std::unique_ptr<db::CAnalysesDatabase> opened = commandDatabase(*location);
    db::CAnalysesDatabase& database = *opened;
    const bool oneArgument = args.positional().size() == 1;
    if (sub == "init" && (oneArgument || initAt))
        return runInit(database, args);
    if (sub == "find" && oneArgument)
        return runFind(database, args);
    if (sub == "show")
        return runShow(database, args);
    if (sub == "save")
        return runSave(database, args);
    if (sub == "compact" && oneArgument)
        return runCompact(database, args);
    if (sub == "check" && oneArgument)
        return runCheck(database, args);
    if (sub == "report")
        return runDbReport(*location, args);
    if (sub == "upgrade" && oneArgument)
        return runUpgrade(*location);
    return args.usageError("неизвестная подкоманда или лишние аргументы: " + sub);
}

}  // namespace

extern const CliCommand kCommand_db = {
    "db", "база данных анализов: создание, поиск, просмотр, сохранение, сжатие, проверка",
    "Использование: zelmora-cli db ПОДКОМАНДА [ПАРАМЕТРЫ] [--db МЕСТО]\n"
    "  init [МЕСТО]         создать новый файл базы данных; на сервере PostgreSQL —\n"
    "                       таблицы в его (пустой) базе данных с ролями <база>_owner,\n"
    "                       <база>_operator и <база>_catalogue\n"
    "  find [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД] [--station ПУНКТ] [--place ТОЧКА]\n"
    "       [--method МЕТОД] [--operator ОПЕРАТОР]\n"
    "       [--sort date|station|place|sample|method|operator] [--asc|--desc] [--json]\n"
    "                       найти анализы (не более 1000, по умолчанию новые первыми)\n"
    "  show НОМЕР [--json]  анализ и его результаты\n"
    "  save ФАЙЛ.stg [--json]\n"
    "                       сохранить результаты хроматограммы в базе данных\n"
    "  compact              сжать файл базы данных\n"
    "  check [--repair]     проверить целостность; с --repair восстановить повреждённый\n"
    "                       файл (оригинал сохраняется рядом)\n"
    "  report date|place|parametr --out ФАЙЛ.rtf|.pdf|.csv [--method МЕТОД]\n"
    "       date:     [--date ГГГГ-ММ-ДД]\n"
    "       place:    --station ПУНКТ --place ТОЧКА [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД]\n"
    "       parametr: --component КОМПОНЕНТ [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД]\n"
    "       [--exclude-component КОМПОНЕНТ]... [--exclude-point \"ПУНКТ|ТОЧКА\"]...\n"
    "       [--definition ФАЙЛ]\n"
    "                       отчёт по базе данных по описанию Templates/<вид>.rpt\n"
    "  copy --from МЕСТО --to МЕСТО [--merge] [--json]\n"
    "                       перенести всю базу данных (файл <-> сервер) в одной\n"
    "                       транзакции получателя; получатель с анализами только с\n"
    "                       --merge; ход работы в stderr; учётные записи и журнал\n"
    "                       изменений тоже (цепочка SHA-256 сходится у получателя)\n"
    "  upgrade              перевести базу данных на сервере на схему этой версии\n"
    "                       программы (файл переводится сам, когда открыт); делает\n"
    "                       администратор, которому дана роль <база>_owner\n"
    "  --db МЕСТО           база данных: файл или сервер PostgreSQL\n"
    "                       (postgresql://сервер:порт/база?sslmode=..., service=имя);\n"
    "                       по умолчанию из настройки PathSaveDb (файл Zelmora.db в\n"
    "                       её папке). Пароль не указывается: ~/.pgpass, файл служб\n"
    "                       или запрос в терминале\n",
    run};

}  // namespace zelmora::cli
