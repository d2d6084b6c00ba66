#pragma once
// The audit trail of the analyses database: who created, changed or deleted
// an analysis, a result value, a catalogue entry, a method or a
// chromatogram's processing, when (UTC), on which workstation, what the
// value was before and after, and why when the laboratory asks for a reason.
//
// The trail is only ever added to. Entries are numbered 1, 2, 3... without
// gaps, and each carries the SHA-256 of the entry before it (PrevHash; 64
// zeros for the first) and of its own fields with that PrevHash (Hash):
//
//   Hash(n) = SHA-256( len:KeyEntry \n len:At \n ... len:Reason \n len:PrevHash \n )
//
// every field as its byte length, a colon and its bytes, so that no two
// different entries give the same text. An entry edited, deleted or moved
// afterwards by any tool breaks the chain at that entry, and verifyAudit
// names it. (Removing the newest entries leaves a shorter sound chain: the
// number and hash of the newest entry, which verify prints, is what a
// laboratory writes down to catch that too.)
//
// An entry is written in the same transaction as the change it describes,
// so a change never lands without its entry. Concurrent appends from several
// workstations keep one chain: SQLite lets one writer at a time in, and on
// the server each write transaction first locks the (empty) table
// AuditTrailTurn, so writers take turns and each sees the entry before it;
// should two still take the same number, they clash on the key and the
// later one is run again (inTransaction).
//
// On a server the workstations' roles may read and add entries but not
// change or delete them (createServerDatabase); a file refuses UPDATE and
// DELETE of entries through triggers (which only keep honest tools from
// mistakes: the chain is what proves the rest).

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audit_recorder.h"
#include "database/connection.h"

namespace zelmora::db {

// What happened to the object.
inline constexpr const char* kAuditCreated = "Создание";
inline constexpr const char* kAuditChanged = "Изменение";
inline constexpr const char* kAuditDeleted = "Удаление";
inline constexpr const char* kAuditSigned = "Подпись";

// The kinds of object.
inline constexpr const char* kAuditAnalysis = "Анализ";
inline constexpr const char* kAuditResult = "Результат";
inline constexpr const char* kAuditStation = "Пункт отбора";
inline constexpr const char* kAuditPlace = "Точка отбора";
inline constexpr const char* kAuditParametr = "Компонент";
inline constexpr const char* kAuditCritValue = "Критическое значение";
inline constexpr const char* kAuditMethod = "Метод";
inline constexpr const char* kAuditChromatogram = "Хроматограмма";
inline constexpr const char* kAuditAccount = "Учётная запись";
inline constexpr const char* kAuditSetting = "Правило лаборатории";
inline constexpr const char* kAuditDatabase = "База данных";

// One change, as the code that makes it describes it.
struct AuditChange {
    std::string action;         // kAuditCreated, kAuditChanged, kAuditDeleted...
    std::string object;         // kAuditAnalysis...
    std::string objectKey;      // the key or name of the object
    std::optional<int> analys;  // the analysis it belongs to, if any
    std::string oldValue;       // before (empty for a creation)
    std::string newValue;       // after (empty for a deletion)
};

// One entry of the trail as stored.
struct AuditEntry {
    long long key = 0;
    std::string at;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string workstation;
    std::string person;
    AuditChange change;
    std::string reason;
    std::string prevHash;
    std::string hash;
};

// The tables of the trail, in the engine's types.
std::string auditTablesSql(Engine engine);

// "YYYY-MM-DDTHH:MM:SSZ" of `t`.
std::string auditTime(std::time_t t);
// The system user's name, and this computer's.
std::string systemUserName();
std::string workstationName();

// The SHA-256 of `bytes` in 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// The hash an entry must carry, from its fields and its PrevHash.
std::string auditHash(const AuditEntry& entry);
// The PrevHash of the first entry.
std::string genesisHash();

// The columns of an entry in the order auditEntryFrom reads them.
inline constexpr const char* kAuditEntryColumns =
    "KeyEntry, At, Workstation, Person, Action, Object, ObjectKey, Analys, OldValue, NewValue, "
    "Reason, PrevHash, Hash";
// The entry of the current row of a statement selecting kAuditEntryColumns.
AuditEntry auditEntryFrom(const Statement& s);
// Binds the fields of `e` in the order of kAuditEntryColumns from `first` on.
void bindAuditEntry(Statement& s, int first, const AuditEntry& e);

// Appends one entry for `change`, with the connection's actor (who, where,
// why) and the time now. Must run inside the transaction of the change.
Status appendAudit(Connection& db, const AuditChange& change);
// Runs `body` — a change and its entries — in one write transaction: the
// caller's when one is open, else a new one (tried again on a clash).
Status audited(Connection& db, const std::function<Status()>& body);

// Which entries to read; all when every field is empty.
struct AuditFilter {
    std::optional<int> analys;  // entries of one analysis (its results included)
    std::string method;         // entries of one method (by name, without regard to case)
    std::string chromatogram;   // entries of one chromatogram file (any spelling of its path)
    std::string since;          // from this UTC date or time on ("YYYY-MM-DD...")
    long long limit = 0;        // the newest so many; 0: all
};
// Entries in the order they were written.
Result<std::vector<AuditEntry>> readAudit(Connection& db, const AuditFilter& filter);

// The outcome of checking the chain.
struct AuditCheck {
    long long entries = 0;               // entries checked
    std::optional<long long> brokenKey;  // the first entry found broken
    std::string problem;                 // what is wrong with it, in words
    long long headKey = 0;               // the newest entry and its hash
    std::string headHash;
    bool ok() const { return !brokenKey; }
};
// Checks the whole chain, or with `newest` > 0 only the newest entries
// (what the desktop program does at start). A failure of the database itself
// is a failed result; a broken chain is a result with brokenKey set.
Result<AuditCheck> verifyAudit(Connection& db, long long newest = 0);

class CAnalysesDatabase;

// The programs' recorder (app/audit_recorder.h): methods saved and deleted,
// chromatograms reprocessed go into the trail of the analyses database,
// with the person and workstation of its connection. When the database
// cannot be reached the event is written to the work log instead ("! ").
class CAuditTrailRecorder : public AuditRecorder {
  public:
    explicit CAuditTrailRecorder(CAnalysesDatabase& db) : db_(db) {}
    void record(const AuditEvent& event) override;

  private:
    CAnalysesDatabase& db_;
};

// Sets who works through the database's connection: this computer and
// `person` (the account logged in; empty for the system user). Kept for
// the connections made again after a server was lost.
void setDatabaseActor(CAnalysesDatabase& db, const std::string& person);

// The text of a check for the operator: "Журнал изменений цел: ..." or what broke.
std::string auditCheckText(const AuditCheck& check);

}  // namespace zelmora::db
