#include "database/audit_trail.h"

#include <limits.h>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/text.h"
#include "app/work_log.h"
#include "database/analyses_database.h"

namespace zelmora::db {

namespace {

constexpr const char* kAuditTablesSql = R"SQL(
CREATE TABLE AuditTrail (
    -- one entry per change of an analysis, a result, the catalogue, a method
    -- or a chromatogram's processing, numbered 1, 2, 3... and only ever added;
    -- Hash is the SHA-256 of the entry's fields with PrevHash, the Hash of
    -- the entry before it (Zelmora's "zelmora-cli audit verify" checks them)
    KeyEntry    INTEGER PRIMARY KEY,
    At          TEXT NOT NULL,
    Workstation TEXT NOT NULL DEFAULT '',
    Person      TEXT NOT NULL DEFAULT '',
    Action      TEXT NOT NULL,
    Object      TEXT NOT NULL,
    ObjectKey   TEXT NOT NULL DEFAULT '',
    Analys      INTEGER,
    OldValue    TEXT NOT NULL DEFAULT '',
    NewValue    TEXT NOT NULL DEFAULT '',
    Reason      TEXT NOT NULL DEFAULT '',
    PrevHash    TEXT NOT NULL,
    Hash        TEXT NOT NULL
);
CREATE INDEX AuditTrailByAnalys ON AuditTrail (Analys);
CREATE TRIGGER AuditTrailNoUpdate BEFORE UPDATE ON AuditTrail
BEGIN SELECT RAISE(ABORT, 'журнал изменений только пополняется'); END;
CREATE TRIGGER AuditTrailNoDelete BEFORE DELETE ON AuditTrail
BEGIN SELECT RAISE(ABORT, 'журнал изменений только пополняется'); END;
)SQL";

constexpr const char* kServerAuditTablesSql = R"SQL(
CREATE TABLE AuditTrail (
    KeyEntry    bigint PRIMARY KEY,
    At          text COLLATE "C" NOT NULL,
    Workstation text COLLATE "C" NOT NULL DEFAULT '',
    Person      text COLLATE "C" NOT NULL DEFAULT '',
    Action      text COLLATE "C" NOT NULL,
    Object      text COLLATE "C" NOT NULL,
    ObjectKey   text COLLATE "C" NOT NULL DEFAULT '',
    Analys      integer,
    OldValue    text NOT NULL DEFAULT '',
    NewValue    text NOT NULL DEFAULT '',
    Reason      text NOT NULL DEFAULT '',
    PrevHash    text COLLATE "C" NOT NULL,
    Hash        text COLLATE "C" NOT NULL
);
CREATE INDEX AuditTrailByAnalys ON AuditTrail (Analys);
CREATE TABLE AuditTrailTurn (Turn integer);
COMMENT ON TABLE AuditTrailTurn IS 'Zelmora: always empty; a transaction that writes locks it first, so the audit trail grows one transaction at a time';
COMMENT ON TABLE AuditTrail IS 'Zelmora: who changed what and when, only ever added to; each Hash is the SHA-256 of its entry with the Hash of the entry before (zelmora-cli audit verify)';
)SQL";

constexpr const char* kAuditColumns = kAuditEntryColumns;

void addField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

}  // namespace

AuditEntry auditEntryFrom(const Statement& s) {
    AuditEntry e;
    e.key = s.int64(0);
    e.at = s.text(1);
    e.workstation = s.text(2);
    e.person = s.text(3);
    e.change.action = s.text(4);
    e.change.object = s.text(5);
    e.change.objectKey = s.text(6);
    if (!s.isNull(7))
        e.change.analys = s.integer(7);
    e.change.oldValue = s.text(8);
    e.change.newValue = s.text(9);
    e.reason = s.text(10);
    e.prevHash = s.text(11);
    e.hash = s.text(12);
    return e;
}

void bindAuditEntry(Statement& s, int i, const AuditEntry& e) {
    s.bind(i, e.key).bind(i + 1, e.at).bind(i + 2, e.workstation).bind(i + 3, e.person);
    s.bind(i + 4, e.change.action).bind(i + 5, e.change.object).bind(i + 6, e.change.objectKey);
    if (e.change.analys)
        s.bind(i + 7, *e.change.analys);
    else
        s.bindNull(i + 7);
    s.bind(i + 8, e.change.oldValue).bind(i + 9, e.change.newValue).bind(i + 10, e.reason);
    s.bind(i + 11, e.prevHash).bind(i + 12, e.hash);
}

std::string auditTablesSql(Engine engine) {
    return engine == Engine::PostgreSQL ? kServerAuditTablesSql : kAuditTablesSql;
}

std::string auditTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return text::format("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string systemUserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    if (const char* user = std::getenv("USER"); user != nullptr)
        return user;
    return std::to_string(geteuid());
}

std::string workstationName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string genesisHash() {
    return std::string(64, '0');
}

std::string auditHash(const AuditEntry& e) {
    std::string content;
    addField(content, std::to_string(e.key));
    addField(content, e.at);
    addField(content, e.workstation);
    addField(content, e.person);
    addField(content, e.change.action);
    addField(content, e.change.object);
    addField(content, e.change.objectKey);
    addField(content, e.change.analys ? std::to_string(*e.change.analys) : std::string());
    addField(content, e.change.oldValue);
    addField(content, e.change.newValue);
    addField(content, e.reason);
    addField(content, e.prevHash);
    return sha256Hex(content);
}

Status appendAudit(Connection& db, const AuditChange& change) {
    if (!db.inTransaction())
        return Status::failure("запись журнала изменений вне транзакции");
    AuditEntry e;
    e.key = 1;
    e.prevHash = genesisHash();
    {
        Statement tail =
            db.prepare("SELECT KeyEntry, Hash FROM AuditTrail ORDER BY KeyEntry DESC LIMIT 1");
        if (tail.next()) {
            e.key = tail.int64(0) + 1;
            e.prevHash = tail.text(1);
        }
        if (!tail.ok())
            return tail.status();
    }
    const Actor& actor = db.actor();
    e.at = auditTime(std::time(nullptr));
    e.workstation = actor.workstation.empty() ? workstationName() : actor.workstation;
    e.person = actor.person.empty() ? systemUserName() : actor.person;
    e.change = change;
    e.reason = actor.reason;
    e.hash = auditHash(e);
    Statement insert = db.prepare(std::string("INSERT INTO AuditTrail (") + kAuditColumns +
                                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindAuditEntry(insert, 1, e);
    return insert.run();
}

Status audited(Connection& db, const std::function<Status()>& body) {
    if (db.inTransaction())
        return body();
    return inTransaction(db, body);
}

Result<std::vector<AuditEntry>> readAudit(Connection& db, const AuditFilter& f) {
    std::string sql = std::string("SELECT ") + kAuditColumns + " FROM AuditTrail WHERE 1 = 1";
    if (f.analys)
        sql += " AND Analys = :Analys";
    if (!f.method.empty())
        sql += " AND Object = :Method";
    if (!f.chromatogram.empty())
        sql += " AND Object = :Chromatogram AND ObjectKey = :File";
    if (!f.since.empty())
        sql += " AND At >= :Since";
    sql += f.limit > 0 ? " ORDER BY KeyEntry DESC LIMIT :Limit" : " ORDER BY KeyEntry";
    Statement s = db.prepare(sql);
    if (f.analys)
        s.bind(":Analys", *f.analys);
    if (!f.method.empty())
        s.bind(":Method", kAuditMethod);
    if (!f.chromatogram.empty())
        s.bind(":Chromatogram", kAuditChromatogram).bind(":File", auditFileKey(f.chromatogram));
    if (!f.since.empty())
        s.bind(":Since", f.since);
    if (f.limit > 0)
        s.bind(":Limit", f.limit);
    std::vector<AuditEntry> out;
    const std::string method = text::foldCase(f.method);
    while (s.next()) {
        AuditEntry e = auditEntryFrom(s);
        // Method names compare without regard to case, Cyrillic included.
        if (!method.empty() && text::foldCase(e.change.objectKey) != method)
            continue;
        out.push_back(std::move(e));
    }
    if (!s.ok())
        return s.status();
    if (f.limit > 0)
        std::reverse(out.begin(), out.end());
    return out;
}

Result<AuditCheck> verifyAudit(Connection& db, long long newest) {
    AuditCheck check;
    std::string sql = std::string("SELECT ") + kAuditColumns + " FROM AuditTrail";
    long long firstKey = 1;
    if (newest > 0) {
        Result<long long> head = db.scalar("SELECT coalesce(max(KeyEntry), 0) FROM AuditTrail");
        if (!head)
            return head.status();
        // One more than asked: the oldest of them only anchors the link of the next.
        firstKey = std::max(1LL, *head - newest);
        sql += " WHERE KeyEntry >= " + std::to_string(firstKey);
    }
    sql += " ORDER BY KeyEntry";
    Statement s = db.prepare(sql);
    std::optional<AuditEntry> previous;
    auto broken = [&](long long key, std::string problem) {
        check.brokenKey = key;
        check.problem = std::move(problem);
    };
    while (s.next()) {
        AuditEntry e = auditEntryFrom(s);
        ++check.entries;
        const long long expected = previous ? previous->key + 1 : firstKey;
        if (e.key != expected) {
            if (e.key > expected)
                broken(expected, e.key == expected + 1
                                     ? text::format("записи %lld нет: она удалена", expected)
                                     : text::format("записей %lld–%lld нет: они удалены", expected,
                                                    e.key - 1));
            else
                broken(e.key, text::format("запись %lld стоит не на своём месте", e.key));
            break;
        }
        // Its own content first: an entry moved to another number fails here,
        // since its number is part of what was hashed.
        if (auditHash(e) != e.hash) {
            broken(e.key, text::format("запись %lld изменена или переставлена: её "
                                       "содержимое не совпадает с её отпечатком SHA-256",
                                       e.key));
            break;
        }
        const std::string wantedPrev =
            previous ? previous->hash : (firstKey == 1 ? genesisHash() : e.prevHash);
        if (e.prevHash != wantedPrev) {
            // The previous entry was rewritten together with its hash: this
            // entry's link to it gives it away.
            broken(previous ? previous->key : e.key,
                   previous ? text::format("запись %lld изменена: запись %lld ссылается на "
                                           "другое её содержимое",
                                           previous->key, e.key)
                            : text::format("первая запись %lld не начинает цепочку", e.key));
            break;
        }
        check.headKey = e.key;
        check.headHash = e.hash;
        previous = std::move(e);
    }
    if (!s.ok())
        return s.status();
    return check;
}

void CAuditTrailRecorder::record(const AuditEvent& event) {
    const AuditChange change{event.action, event.object,   event.key,
                             event.analys, event.oldValue, event.newValue};
    Status written = db_.ensureConnected();
    if (written && !db_.isOpen())
        written = Status::failure("база данных не открыта");
    if (written)
        written = audited(db_.connection(), [&] { return appendAudit(db_.connection(), change); });
    if (!written)
        CWorkLog::instance().write("! Журнал изменений не пополнен (" + written.message() +
                                   "): " + event.action + " " + event.object + " " + event.key +
                                   (event.newValue.empty() ? "" : ": " + event.newValue));
}

void setDatabaseActor(CAnalysesDatabase& db, const std::string& person) {
    Actor actor{workstationName(), person.empty() ? systemUserName() : person, {}};
    db.setActor(actor);
}

std::string auditCheckText(const AuditCheck& check) {
    if (!check.ok())
        return text::format("Журнал изменений нарушен в записи %lld: %s", *check.brokenKey,
                            check.problem.c_str());
    if (check.entries == 0)
        return "Журнал изменений пуст";
    return text::format(
        "Журнал изменений цел: проверено записей: %lld, последняя запись %lld, её SHA-256 %s",
        check.entries, check.headKey, check.headHash.c_str());
}

}  // namespace zelmora::db
