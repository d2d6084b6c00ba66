#include "database/analyses_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "app/paths.h"
#include "app/system_error.h"
#include "app/text.h"
#include "database/db_time.h"
#include "database/schema.h"

namespace zelmora::db {

namespace {

struct TableLayout {
    const char* name;
    const char* columns;  // the rowid (or the key) first
    int columnCount;
};

// Parents before children.
const TableLayout kTables[] = {
    {"Stations", "KeyStation, Station", 2},
    {"Places", "KeyPlace, Place, Station", 3},
    {"Parametres", "KeyParametr, Parametr, Quant, DefValue", 4},
    {"CritValues", "rowid, Place, KeyParametr, CritValue", 4},
    {"Analyses",
     "KeyAnalys, Station, Place, Date, Operator, AnDate, FileName, Comment, Sample, Method", 10},
    {"Results", "rowid, Analys, Parametr, Value", 4},
};

// Kept as they are, not among the tables reported.
const TableLayout kTrailTables[] = {
    {"AuditTrail",
     "KeyEntry, At, Workstation, Person, Action, Object, ObjectKey, Analys, OldValue, NewValue, "
     "Reason, PrevHash, Hash",
     13},
    {"Accounts",
     "KeyAccount, Name, NameFold, FullName, AccessLevel, PasswordHash, Disabled, FailedLogins, "
     "LockedUntil",
     9},
};

// Keys are never handed out twice; when the damaged file's own counters
// cannot be read, the new counters start this far beyond the highest key
// found, so that keys of lost rows, which chromatogram files may hold, stay
// unused.
constexpr long long kLostKeyMargin = 100000;

constexpr long long kMinRowId = std::numeric_limits<long long>::min();

// Whether the rows after `after` can be reached: a seek to them succeeds.
bool readableAfter(Connection& src, const TableLayout& t, long long after) {
    Statement s = src.prepare(
        text::format("SELECT rowid FROM %s WHERE rowid > ? ORDER BY rowid LIMIT 1", t.name));
    s.bind(1, after);
    s.next();
    return s.ok();
}

// The smallest start after `failing` from which a seek works again, found by
// doubling the step and then halving back; nullopt when none does.
std::optional<long long> nextReadableStart(Connection& src, const TableLayout& t,
                                           long long failing) {
    long long step = 1;
    std::optional<long long> good;
    for (int i = 0; i < 63; ++i) {
        if (failing > std::numeric_limits<long long>::max() - step)
            break;
        if (readableAfter(src, t, failing + step)) {
            good = failing + step;
            break;
        }
        if (step > std::numeric_limits<long long>::max() / 2)
            break;
        step *= 2;
    }
    if (!good)
        return std::nullopt;
    long long lo = failing, hi = *good;
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        if (readableAfter(src, t, mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

Result<SalvageReport::Table> copyTable(Connection& src, Connection& dst, const TableLayout& t) {
    SalvageReport::Table report{t.name};
    std::string columns = t.columns;
    std::string placeholders = "?1";
    for (int i = 1; i < t.columnCount; ++i)
        placeholders += text::format(", ?%d", i + 1);
    // The folded names are made anew from the names read, whichever schema
    // the damaged file had.
    std::vector<std::string_view> names;
    for (std::string_view rest = t.columns; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        names.push_back(text::trim(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    for (const FoldedColumn& f : foldedColumns(t.name)) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == f.source) {
                columns += std::string(", ") + f.fold;
                placeholders += text::format(", %s(?%zu)", kFoldFunction, i + 1);
            }
        }
    }
    Statement insert = dst.prepare(text::format("INSERT OR IGNORE INTO %s (%s) VALUES (%s)", t.name,
                                                columns.c_str(), placeholders.c_str()));
    if (!insert.valid())
        return insert.status();
    long long last = kMinRowId;
    for (;;) {
        Statement scan = src.prepare(
            text::format("SELECT %s FROM %s WHERE rowid > ? ORDER BY rowid", t.columns, t.name));
        if (!scan.valid())
            return scan.status();
        scan.bind(1, last);
        while (scan.next()) {
            insert.reset();
            for (int c = 0; c < t.columnCount; ++c)
                insert.bindColumn(c + 1, scan, c);
            if (Status s = insert.run(); !s)
                return s;
            last = scan.int64(0);
            ++report.rowsCopied;
        }
        if (scan.ok())
            return report;
        ++report.damagedStretches;
        const std::optional<long long> resume = nextReadableStart(src, t, last);
        if (!resume)
            return report;
        last = *resume;
    }
}

Status addPlaceholders(Connection& dst, SalvageReport& r) {
    // Results whose analysis row was lost keep their values under a new
    // analysis row with the old key.
    Statement orphans = dst.prepare(
        "SELECT DISTINCT Analys FROM Results WHERE Analys NOT IN (SELECT KeyAnalys FROM "
        "Analyses)");
    std::vector<long long> keys;
    while (orphans.next())
        keys.push_back(orphans.int64(0));
    if (!orphans.ok())
        return orphans.status();
    Statement addAnalysis = dst.prepare(
        "INSERT INTO Analyses (KeyAnalys, Station, Place, Comment, StationFold, PlaceFold, "
        "OperatorFold, SampleFold, MethodFold) VALUES (?1, ?2, ?2, ?3, ?4, ?4, '', '', '')");
    for (long long k : keys) {
        addAnalysis.reset();
        addAnalysis.bind(1, k)
            .bind(2, kNoName)
            .bind(3, "Восстановлено при реставрации базы данных")
            .bind(4, text::foldCase(kNoName));
        if (Status s = addAnalysis.run(); !s)
            return s;
        ++r.placeholderAnalyses;
        r.placeholderKeys.push_back(static_cast<int>(k));
    }
    keys.clear();
    Statement lostStations = dst.prepare(
        "SELECT DISTINCT Station FROM Places WHERE Station NOT IN (SELECT KeyStation FROM "
        "Stations)");
    while (lostStations.next())
        keys.push_back(lostStations.int64(0));
    if (!lostStations.ok())
        return lostStations.status();
    Statement addStation =
        dst.prepare("INSERT INTO Stations (KeyStation, Station, StationFold) VALUES (?, ?, ?)");
    for (long long k : keys) {
        addStation.reset();
        const std::string name = text::format("Восстановленный пункт %lld", k);
        addStation.bind(1, k).bind(2, name).bind(3, text::foldCase(name));
        if (Status s = addStation.run(); !s)
            return s;
        ++r.placeholderStations;
    }
    if (Status s =
            dst.exec("DELETE FROM CritValues WHERE Place NOT IN (SELECT KeyPlace FROM Places) "
                     "OR KeyParametr NOT IN (SELECT KeyParametr FROM Parametres)");
        !s)
        return s;
    r.droppedCritValues = dst.changes();
    return {};
}

// Carries the key counters over, so that no key is handed out again.
Status carrySequences(Connection& src, Connection& dst) {
    bool readable = true;
    std::vector<std::pair<std::string, long long>> seqs;
    {
        Statement s = src.prepare("SELECT name, seq FROM sqlite_sequence");
        while (s.next())
            seqs.emplace_back(s.text(0), s.int64(1));
        readable = s.ok();
    }
    Statement raise = dst.prepare("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
    Statement ensure = dst.prepare(
        "INSERT INTO sqlite_sequence (name, seq) SELECT ?, 0 WHERE NOT EXISTS "
        "(SELECT 1 FROM sqlite_sequence WHERE name = ?)");
    for (const char* table : {"Analyses", "Stations", "Places", "Parametres"}) {
        ensure.reset();
        if (Status s = ensure.bind(1, table).bind(2, table).run(); !s)
            return s;
    }
    if (readable) {
        for (const auto& [name, seq] : seqs) {
            raise.reset();
            if (Status s = raise.bind(1, seq).bind(2, name).run(); !s)
                return s;
        }
        return {};
    }
    return dst.exec(text::format("UPDATE sqlite_sequence SET seq = seq + %lld", kLostKeyMargin));
}

// The damaged file as the salvage reads it: opened read-only with the
// check of the file's length against its header relaxed (a file cut short
// is read up to its end), or, when even that fails, a copy of it whose
// header was made anew.
struct SalvageSource {
    Connection connection;
    std::filesystem::path copy;  // the copy with the new header, removed afterwards
    bool headerRebuilt = false;

    SalvageSource() = default;
    SalvageSource(SalvageSource&&) = default;
    SalvageSource& operator=(SalvageSource&&) = default;
    ~SalvageSource() {
        connection.close();
        if (!copy.empty()) {
            std::error_code ec;
            std::filesystem::remove(copy, ec);
        }
    }
};

Result<Connection> openForReading(const std::filesystem::path& file) {
    Result<Connection> c = Connection::open(file, Connection::Mode::ReadOnly);
    if (!c)
        return c;
    // Only a connection that may change the schema skips the comparison of
    // the header's page count with the file's length; this one is read-only.
    if (Status s = c.value().exec("PRAGMA writable_schema = ON"); !s)
        return s;
    Result<long long> tables = c.value().scalar("SELECT count(*) FROM sqlite_master");
    if (!tables)
        return tables.status();
    return c;
}

void putBigEndian32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (24 - 8 * i)) & 0xFF);
}

bool isTreePageType(unsigned char t) {
    return t == 0x02 || t == 0x05 || t == 0x0A || t == 0x0D;
}

// The page size of a file whose header is damaged, read from its pages: the
// first page's table header (after the 100 bytes of the file header) must fit
// the page, and the most pages must begin with a tree page's type byte.
std::optional<std::uint32_t> guessPageSize(const std::string& bytes) {
    if (bytes.size() < 512)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::optional<std::uint32_t> best;
    double bestShare = 0;
    for (std::uint32_t size = 512; size <= 65536; size *= 2) {
        // The schema table's page: a leaf or an interior table page whose
        // cell area starts inside the page.
        const unsigned char type = b[100];
        if (type != 0x0D && type != 0x05)
            break;
        const std::uint32_t cellArea = (std::uint32_t{b[105]} << 8) | b[106];
        const std::uint32_t cells = (std::uint32_t{b[103]} << 8) | b[104];
        if ((cellArea != 0 && cellArea > size) || 108 + 2 * cells > size)
            continue;
        std::size_t pages = 0, tree = 0;
        for (std::size_t at = size; at + size <= bytes.size(); at += size) {
            ++pages;
            tree += isTreePageType(b[at]) ? 1 : 0;
        }
        const double share = pages == 0 ? 0 : static_cast<double>(tree) / pages;
        if (!best || share > bestShare) {
            best = size;
            bestShare = share;
        }
    }
    if (!best || (bytes.size() >= 2 * std::size_t{*best} && bestShare < 0.25))
        return std::nullopt;
    return best;
}

// A copy of `damaged` with the file header (its first 100 bytes) made anew.
Result<std::filesystem::path> copyWithNewHeader(const std::filesystem::path& damaged) {
    std::ifstream in(damaged, std::ios::binary);
    if (!in)
        return Status::failure("файл не читается: " + damaged.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<std::uint32_t> pageSize = guessPageSize(bytes);
    if (!pageSize)
        return Status::failure("в файле не найдено ни одной таблицы базы данных");
    auto* h = reinterpret_cast<unsigned char*>(bytes.data());
    std::memset(h, 0, 100);
    std::memcpy(h, "SQLite format 3", 16);
    h[16] = static_cast<unsigned char>(*pageSize == 65536 ? 0 : (*pageSize >> 8) & 0xFF);
    h[17] = static_cast<unsigned char>(*pageSize == 65536 ? 1 : *pageSize & 0xFF);
    h[18] = h[19] = 1;  // rollback journal
    h[21] = 64;         // payload fractions, fixed by the format
    h[22] = 32;
    h[23] = 32;
    putBigEndian32(h + 24, 1);  // change counter, equal to "valid for" below
    putBigEndian32(h + 28, static_cast<std::uint32_t>((bytes.size() + *pageSize - 1) / *pageSize));
    putBigEndian32(h + 40, 1);  // schema cookie
    putBigEndian32(h + 44, 4);  // schema format
    putBigEndian32(h + 56, 1);  // UTF-8
    putBigEndian32(h + 68, static_cast<std::uint32_t>(kApplicationId));
    putBigEndian32(h + 92, 1);
    putBigEndian32(h + 96, SQLITE_VERSION_NUMBER);
    std::string name = paths::temporaryNameTemplate(damaged);
    const int fd = ::mkstemps(name.data(), static_cast<int>(std::strlen(paths::kTemporarySuffix)));
    if (fd < 0)
        return Status::failure("копия для восстановления не создаётся: " + systemErrorText(errno));
    const int err = paths::writeAll(fd, bytes);
    ::close(fd);
    if (err != 0) {
        ::unlink(name.c_str());
        return Status::failure("копия для восстановления не записывается: " + systemErrorText(err));
    }
    return std::filesystem::path(name);
}

Result<SalvageSource> openSalvageSource(const std::filesystem::path& damaged) {
    SalvageSource source;
    Result<Connection> direct = openForReading(damaged);
    if (direct) {
        source.connection = std::move(direct).value();
        return source;
    }
    Result<std::filesystem::path> copy = copyWithNewHeader(damaged);
    if (!copy)
        return Status::failure(direct.message() + "; " + copy.message());
    source.copy = *copy;
    source.headerRebuilt = true;
    Result<Connection> patched = openForReading(source.copy);
    if (!patched)
        return Status::failure(direct.message() + "; " + patched.message());
    source.connection = std::move(patched).value();
    return source;
}

// The index of the damaged file's Results that begins with the analysis,
// through which the results each analysis had can be counted even where the
// table's own pages are lost.
std::optional<std::string> resultsByAnalysisIndex(Connection& src) {
    Statement list = src.prepare("SELECT name FROM pragma_index_list('Results')");
    std::vector<std::string> names;
    while (list.next())
        names.push_back(list.text(0));
    for (const std::string& name : names) {
        Statement info = src.prepare("SELECT name FROM pragma_index_info(?) WHERE seqno = 0");
        info.bind(1, name);
        if (info.next() && text::equalsNoCase(info.text(0), "Analys"))
            return name;
    }
    return std::nullopt;
}

// The analyses of the salvaged file that have fewer results than the
// damaged file held for them; only asked when results were lost.
Status findLostResults(Connection& src, Connection& dst, SalvageReport& report) {
    const std::optional<std::string> index = resultsByAnalysisIndex(src);
    Statement held;
    if (index)
        held = src.prepare("SELECT count(*) FROM Results INDEXED BY \"" + *index +
                           "\" WHERE Analys = ?");
    Statement analyses = dst.prepare(
        "SELECT KeyAnalys, Sample, Date, (SELECT count(*) FROM Results WHERE Analys = KeyAnalys) "
        "FROM Analyses ORDER BY KeyAnalys");
    while (analyses.next()) {
        SalvageReport::LostResults l;
        l.key = analyses.integer(0);
        l.kept = analyses.int64(3);
        long long before = -1;
        if (held.valid()) {
            held.reset();
            held.bind(1, l.key);
            if (held.next())
                before = held.int64(0);
            // A damaged page of the index leaves this analysis's count
            // unknown; the statement's failure must not stay for the next.
            if (!held.ok())
                held = src.prepare("SELECT count(*) FROM Results INDEXED BY \"" + *index +
                                   "\" WHERE Analys = ?");
        }
        if (before >= 0 ? before <= l.kept : l.kept > 0)
            continue;
        l.lost = before >= 0 ? before - l.kept : -1;
        l.sample = analyses.text(1);
        if (!analyses.isNull(2))
            l.date = fromDbTime(analyses.text(2));
        report.lostResults.push_back(std::move(l));
    }
    return analyses.status();
}

}  // namespace

Result<SalvageReport> salvageDatabase(const std::filesystem::path& damaged,
                                      const std::filesystem::path& target) {
    Result<SalvageSource> src = openSalvageSource(damaged);
    if (!src)
        return src.status();
    Result<Connection> dst = createAnalysesDatabase(target);
    if (!dst)
        return dst.status();
    Connection& in = src.value().connection;
    Connection& out = dst.value();
    SalvageReport report;
    report.headerRebuilt = src.value().headerRebuilt;
    Status status = out.exec("PRAGMA foreign_keys = OFF");
    {
        Transaction t(out);
        if (status)
            status = t.status();
        for (const TableLayout& table : kTables) {
            if (!status)
                break;
            Result<SalvageReport::Table> copied = copyTable(in, out, table);
            if (!copied)
                status = copied.status();
            else
                report.tables.push_back(*copied);
        }
        // The audit trail and the accounts go along as read (a damaged
        // stretch of the trail shows as missing entries in its check).
        for (const TableLayout& table : kTrailTables) {
            if (!status)
                break;
            Result<long long> there = in.scalar(text::format(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%s'",
                table.name));
            if (!there || *there == 0)
                continue;
            Result<SalvageReport::Table> copied = copyTable(in, out, table);
            if (!copied)
                status = copied.status();
        }
        if (status)
            status = addPlaceholders(out, report);
        if (status)
            status = carrySequences(in, out);
        if (status)
            status = t.commit();
    }
    if (status)
        status = out.exec("PRAGMA foreign_keys = ON");
    if (status) {
        Statement fk = out.prepare("PRAGMA foreign_key_check");
        if (fk.next())
            status = Status::failure("нарушены связи таблиц после восстановления");
        else if (!fk.ok())
            status = fk.status();
    }
    if (status)
        status = integrityCheck(out);
    const bool resultsLost = std::any_of(
        report.tables.begin(), report.tables.end(),
        [](const auto& t) { return t.name == std::string("Results") && t.damagedStretches > 0; });
    if (status && resultsLost)
        status = findLostResults(in, out, report);
    // The new file leaves no journal of its own behind under its passing name.
    if (status)
        status = out.exec("PRAGMA journal_mode = DELETE");
    if (!status) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(target, ec);
        std::filesystem::remove(target.string() + "-journal", ec);
        return status;
    }
    return report;
}

std::vector<std::string> RepairReport::workLogLines(const std::filesystem::path& file) const {
    std::vector<std::string> lines;
    if (!wasDamaged)
        return lines;
    lines.push_back("! Реставрация базы данных " + file.string() + ": файл был повреждён");
    const std::string all = summary();
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        lines.push_back("  " + all.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string RepairReport::summary(std::size_t maxNamed) const {
    std::string out;
    if (onServer) {
        for (const std::string& m : mended)
            out += "Исправлено: " + m + "\n";
        if (wasDamaged)
            out += "Нарушения, которые исправляет администратор сервера:\n" + findings + "\n";
        return out;
    }
    if (!wasDamaged)
        return out;
    if (salvage.headerRebuilt)
        out += "Заголовок файла был повреждён и восстановлен по страницам файла.\n";
    // The tables as the menu "База данных" names what they hold.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Stations", "Пункты отбора"}, {"Places", "Точки отбора"},
        {"Parametres", "Компоненты"},  {"CritValues", "Критические значения"},
        {"Analyses", "Анализы"},       {"Results", "Результаты анализов"}};
    for (const SalvageReport::Table& t : salvage.tables) {
        const char* name = t.name.c_str();
        for (const auto& [table, shown] : kNames)
            if (t.name == table)
                name = shown;
        out += text::format("%s: строк %lld", name, t.rowsCopied);
        out += t.damagedStretches > 0
                   ? text::format(", повреждённых участков %d (строки в них потеряны)\n",
                                  t.damagedStretches)
                   : std::string("\n");
    }
    if (!salvage.placeholderKeys.empty()) {
        out += text::format(
            "Анализы без описания (оно потеряно, результаты сохранены под прежним "
            "номером, пункт и точка «-нет-»): %d:",
            salvage.placeholderAnalyses);
        std::size_t n = 0;
        for (int k : salvage.placeholderKeys) {
            if (n++ == maxNamed) {
                out += text::format(" и ещё %zu", salvage.placeholderKeys.size() - maxNamed);
                break;
            }
            out += text::format(" %d", k);
        }
        out += "\n";
    }
    if (salvage.placeholderStations > 0)
        out += text::format("Восстановлено пунктов отбора без названия: %d\n",
                            salvage.placeholderStations);
    if (salvage.droppedCritValues > 0)
        out += text::format("Удалено критических значений потерянных точек или компонентов: %d\n",
                            salvage.droppedCritValues);
    if (!salvage.lostResults.empty()) {
        out += text::format("Анализы, потерявшие результаты: %zu\n", salvage.lostResults.size());
        std::size_t n = 0;
        for (const SalvageReport::LostResults& l : salvage.lostResults) {
            if (n++ == maxNamed) {
                out += text::format("  ... и ещё %zu (все названы в журнале работы)\n",
                                    salvage.lostResults.size() - maxNamed);
                break;
            }
            const std::string date = l.date ? displayTime(*l.date) : std::string("без даты");
            const std::string lost =
                l.lost >= 0 ? text::format("потеряно %lld из %lld", l.lost, l.lost + l.kept)
                            : text::format("осталось %lld, сколько было — не прочитано", l.kept);
            out += text::format("  анализ %d (%s, проба «%s»): %s\n", l.key, date.c_str(),
                                l.sample.c_str(), lost.c_str());
        }
    }
    if (!damagedCopy.empty())
        out += "Повреждённый файл сохранён как " + damagedCopy.string() + "\n";
    return out;
}

std::filesystem::path damagedCopyName(const std::filesystem::path& file, std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::string stamp =
        text::format("%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::filesystem::path p = file;
    p.replace_filename(file.stem().string() + ".damaged-" + stamp + file.extension().string());
    for (int n = 2; std::filesystem::exists(p); ++n)
        p.replace_filename(file.stem().string() + ".damaged-" + stamp + "-" + std::to_string(n) +
                           file.extension().string());
    return p;
}

CAnalysesDatabase::CAnalysesDatabase(std::filesystem::path file) : file_(std::move(file)) {
    location_.file = file_;
}

Status CAnalysesDatabase::open() {
    if (engine() == Engine::PostgreSQL)
        return openServer(false);
    if (Status s = reconnect(); !s) {
        if (s.message().find(file_.string()) != std::string::npos)
            return s;
        return Status::failure("База данных " + file_.string() + ": " + s.message());
    }
    if (Status s = quickCheck(*connection_); !s) {
        close();
        return Status::failure("Файл базы данных " + file_.string() + " повреждён: " + s.message() +
                               "\n" + kRepairHint);
    }
    return {};
}

Status CAnalysesDatabase::reconnect() {
    close();
    Result<Connection> c = openAnalysesDatabase(file_);
    if (!c)
        return c.status();
    connection_.emplace(std::move(c).value());
    connection_->setActor(actor_);
    return {};
}

Status CAnalysesDatabase::create() {
    if (engine() == Engine::PostgreSQL)
        return openServer(true);
    close();
    Result<Connection> c = createAnalysesDatabase(file_);
    if (!c)
        return c.status();
    connection_.emplace(std::move(c).value());
    connection_->setActor(actor_);
    return {};
}

Status CAnalysesDatabase::compact() {
    if (engine() == Engine::PostgreSQL) {
        if (Status s = ensureConnected(); !s)
            return s;
        return compactServerDatabase(*connection_);
    }
    if (!connection_) {
        if (Status s = reconnect(); !s)
            return s;
    }
    return connection_->exec("VACUUM");
}

Result<RepairReport> CAnalysesDatabase::repair() {
    if (engine() == Engine::PostgreSQL) {
        if (Status s = ensureConnected(); !s)
            return s;
        return checkServerDatabase(*connection_, true);
    }
    Result<RepairReport> repaired = repairFile();
    if (isOpen())
        return repaired;
    const Status reopened = reconnect();
    if (!repaired) {
        if (reopened)
            return repaired.status();
        return Status::failure(repaired.message() +
                               "\nБаза данных не открыта: " + reopened.message());
    }
    if (!reopened)
        return reopened;
    return repaired;
}

Result<RepairReport> CAnalysesDatabase::repairFile() {
    close();
    RepairReport report;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec))
        return Status::failure("файл базы данных не найден: " + file_.string());
    {
        Result<Connection> c = Connection::open(file_, Connection::Mode::ReadWrite);
        Status check = c ? integrityCheck(c.value()) : c.status();
        if (check) {
            // A sound file is left as it is; reopening it checks its tables.
            c.value().close();
            if (Status s = reconnect(); !s)
                return s;
            return report;
        }
        if (!c) {
            // A file that cannot be opened for writing is damaged only when
            // it cannot be read whole either (no rights, a read-only disk).
            Result<Connection> r = Connection::open(file_, Connection::Mode::ReadOnly);
            if (r && integrityCheck(r.value()))
                return c.status();
        }
        report.wasDamaged = true;
        report.findings = check.message();
    }
    std::filesystem::path target = file_;
    target += ".repair";
    std::filesystem::remove(target, ec);
    Result<SalvageReport> salvage = salvageDatabase(file_, target);
    if (!salvage)
        return Status::failure("файл базы данных не восстанавливается: " + salvage.message());
    report.salvage = *salvage;
    report.damagedCopy = damagedCopyName(file_, std::time(nullptr));
    const MoveFile move =
        moveFile_ ? moveFile_
                  : [](const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& e) { std::filesystem::rename(from, to, e); };
    move(file_, report.damagedCopy, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        return Status::failure("не удалось сохранить повреждённый файл: " +
                               systemErrorText(ec.value()));
    }
    // The original's journal belongs to it: left under the database's name,
    // a journal still to be rolled back would be played into the new file.
    const std::filesystem::path journal = file_.string() + "-journal";
    if (std::filesystem::exists(journal, ec)) {
        std::error_code moved;
        move(journal, report.damagedCopy.string() + "-journal", moved);
        if (moved)
            std::filesystem::remove(journal, moved);
    }
    move(target, file_, ec);
    if (ec) {
        const std::string why = systemErrorText(ec.value());
        std::error_code back;
        move(report.damagedCopy, file_, back);
        // Neither file is lost: the salvaged one stays when the original
        // could not be put back.
        if (back)
            return Status::failure("не удалось заменить файл базы данных: " + why +
                                   "; повреждённый файл остался под именем " +
                                   report.damagedCopy.string() + ", восстановленный — " +
                                   target.string());
        std::error_code journalBack;
        move(report.damagedCopy.string() + "-journal", journal, journalBack);
        std::filesystem::remove(target, ec);
        return Status::failure("не удалось заменить файл базы данных: " + why);
    }
    paths::syncFolder(file_.parent_path());
    if (Status s = reconnect(); !s)
        return s;
    return report;
}

}  // namespace zelmora::db
