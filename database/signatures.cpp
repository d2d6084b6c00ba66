#include "database/signatures.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/text.h"
#include "database/audit_trail.h"
#include "database/db_time.h"
#include "database/recordsets.h"

namespace zelmora::db {

namespace {

constexpr const char* kMeaningLine = "Значение подписи: ";
constexpr const char* kSignerLine = "Подписант: ";
constexpr const char* kHashLine = "SHA-256 содержимого: ";

void addField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

std::string signatureValue(const std::string& meaning, const std::string& fullName,
                           const std::string& contentHash) {
    return std::string(kMeaningLine) + meaning + "\n" + kSignerLine + fullName + "\n" + kHashLine +
           contentHash;
}

// The value of the line of `value` that starts with `prefix`.
std::string lineValue(const std::string& value, std::string_view prefix) {
    std::istringstream in(value);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix))
            return line.substr(prefix.size());
    return {};
}

Result<Signature> sign(Connection& db, const SignRequest& request, const std::string& object,
                       const std::string& objectKey, std::optional<int> analys,
                       const std::function<Result<std::string>()>& contentHash) {
    const std::vector<std::string>& meanings = signatureMeanings();
    if (std::find(meanings.begin(), meanings.end(), request.meaning) == meanings.end())
        return Status::failure(
            "значение подписи должно быть одним из: Выполнил, Проверил, "
            "Утвердил");
    Result<bool> any = hasAccounts(db);
    if (!any)
        return any.status();
    if (!*any)
        return Status::failure(
            "подписать может только владелец учётной записи: учётных записей нет "
            "(их заводит администратор командой zelmora-cli user add)");
    if (Status s = confirmPassword(db, request.name, request.password, request.now, request.policy);
        !s)
        return s;
    Result<std::optional<Account>> account = findAccount(db, request.name);
    if (!account)
        return account.status();
    if (!*account)
        return Status::failure(kWrongLoginText);
    Signature out;
    const Status written = audited(db, [&]() -> Status {
        // The content is read inside the transaction that writes the
        // signature, so that no change slips in between.
        Result<std::string> hash = contentHash();
        if (!hash)
            return hash.status();
        const Actor before = db.actor();
        db.actor().person = (*account)->name;
        const Status st =
            appendAudit(db, {kAuditSigned,
                             object,
                             objectKey,
                             analys,
                             {},
                             signatureValue(request.meaning, (*account)->fullName, *hash)});
        db.actor() = before;
        if (!st)
            return st;
        Result<long long> key = db.scalar("SELECT max(KeyEntry) FROM AuditTrail");
        if (!key)
            return key.status();
        out.entry = *key;
        out.person = (*account)->name;
        out.fullName = (*account)->fullName;
        out.meaning = request.meaning;
        out.contentHash = *hash;
        out.valid = true;
        return {};
    });
    if (!written)
        return written;
    Statement at = db.prepare("SELECT At FROM AuditTrail WHERE KeyEntry = ?");
    at.bind(1, out.entry);
    if (at.next())
        out.at = at.text(0);
    if (!at.ok())
        return at.status();
    return out;
}

// The signature entries among `entries`, each checked.
Result<std::vector<Signature>> checkSignatures(
    Connection& db, const std::vector<AuditEntry>& entries, const std::string& object,
    const std::string& objectKey, const std::function<Result<std::string>()>& content) {
    std::vector<Signature> out;
    std::optional<Result<std::string>> current;  // read once, when there is a signature
    Statement previous = db.prepare("SELECT Hash FROM AuditTrail WHERE KeyEntry = ?");
    for (const AuditEntry& e : entries) {
        if (e.change.action != kAuditSigned || e.change.object != object ||
            e.change.objectKey != objectKey)
            continue;
        Signature sig;
        sig.entry = e.key;
        sig.at = e.at;
        sig.person = e.person;
        sig.fullName = lineValue(e.change.newValue, kSignerLine);
        sig.meaning = lineValue(e.change.newValue, kMeaningLine);
        sig.contentHash = lineValue(e.change.newValue, kHashLine);
        if (!current)
            current = content();
        std::string prevHash = genesisHash();
        if (e.key > 1) {
            previous.reset();
            previous.bind(1, e.key - 1);
            prevHash = previous.next() ? previous.text(0) : std::string();
            if (!previous.ok())
                return previous.status();
        }
        // The entry after it, when there is one, links to it.
        std::optional<std::string> nextLink;
        {
            Statement next = db.prepare("SELECT PrevHash FROM AuditTrail WHERE KeyEntry = ?");
            next.bind(1, e.key + 1);
            if (next.next()) {
                nextLink = next.text(0);
                next.run();
            }
            if (!next.ok())
                return next.status();
        }
        Result<std::optional<Account>> account = findAccount(db, e.person);
        if (!account)
            return account.status();
        if (auditHash(e) != e.hash || (nextLink && *nextLink != e.hash))
            sig.problem = text::format("запись журнала %lld изменена после подписи", e.key);
        else if (e.prevHash != prevHash)
            sig.problem = text::format(
                "запись журнала %lld не связана с записью перед ней: подпись "
                "вставлена в журнал в обход программы",
                e.key);
        else if (!*account)
            sig.problem = "нет учётной записи " + e.person;
        else if (!*current)
            sig.problem = "содержимое не прочитано: " + current->message();
        else if (sig.contentHash != **current)
            sig.problem = object == kAuditAnalysis ? "анализ изменён после подписи"
                                                   : "хроматограмма изменена после подписи";
        sig.valid = sig.problem.empty();
        out.push_back(std::move(sig));
    }
    return out;
}

}  // namespace

const std::vector<std::string>& signatureMeanings() {
    static const std::vector<std::string> meanings = {kMeaningPerformed, kMeaningReviewed,
                                                      kMeaningApproved};
    return meanings;
}

std::string Signature::text() const {
    std::string at = this->at;
    if (at.size() == 20 && at[10] == 'T')
        at = at.substr(0, 10) + " " + at.substr(11, 8) + " UTC";
    std::string out =
        meaning + ": " + (fullName.empty() ? person : fullName + " (" + person + ")") + ", " + at;
    if (!valid)
        out += " — ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА: " + problem;
    return out;
}

Result<std::string> analysisContentHash(Connection& db, int keyAnalys) {
    CAnalysSet analyses(db);
    Result<std::optional<AnalysisRow>> row = analyses.find(keyAnalys);
    if (!row)
        return row.status();
    if (!*row)
        return Status::failure(text::format("нет анализа %d", keyAnalys));
    const AnalysisRow& a = **row;
    std::string content;
    addField(content, std::to_string(a.keyAnalys));
    addField(content, a.station);
    addField(content, a.place);
    addField(content, a.date ? toDbTime(*a.date) : std::string());
    addField(content, a.operatorName);
    addField(content, a.anDate ? toDbTime(*a.anDate) : std::string());
    addField(content, a.fileName);
    addField(content, a.comment);
    addField(content, a.sample);
    addField(content, a.method);
    std::vector<std::pair<std::string, std::string>> results;
    Statement s = db.prepare("SELECT Parametr, Value FROM Results WHERE Analys = ?");
    s.bind(1, keyAnalys);
    while (s.next())
        results.emplace_back(s.text(0),
                             s.isNull(1) ? std::string() : text::format("%.17g", s.real(1)));
    if (!s.ok())
        return s.status();
    std::sort(results.begin(), results.end(), [](const auto& x, const auto& y) {
        return text::foldCase(x.first) < text::foldCase(y.first);
    });
    addField(content, std::to_string(results.size()));
    for (const auto& [name, value] : results) {
        addField(content, name);
        addField(content, value);
    }
    return sha256Hex(content);
}

Result<std::string> fileContentHash(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Status::failure("файл не открывается: " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return Status::failure("файл не прочитан: " + file.string());
    return sha256Hex(bytes.str());
}

Result<Signature> signAnalysis(Connection& db, int keyAnalys, const SignRequest& request) {
    return sign(db, request, kAuditAnalysis, std::to_string(keyAnalys), keyAnalys,
                [&] { return analysisContentHash(db, keyAnalys); });
}

Result<Signature> signChromatogram(Connection& db, const std::filesystem::path& file,
                                   const SignRequest& request) {
    const std::string key = auditFileKey(file);
    return sign(db, request, kAuditChromatogram, key, std::nullopt,
                [&] { return fileContentHash(key); });
}

Result<std::vector<Signature>> analysisSignatures(Connection& db, int keyAnalys) {
    AuditFilter filter;
    filter.analys = keyAnalys;
    Result<std::vector<AuditEntry>> entries = readAudit(db, filter);
    if (!entries)
        return entries.status();
    return checkSignatures(db, *entries, kAuditAnalysis, std::to_string(keyAnalys),
                           [&] { return analysisContentHash(db, keyAnalys); });
}

Result<std::vector<Signature>> chromatogramSignatures(Connection& db,
                                                      const std::filesystem::path& file) {
    const std::string key = auditFileKey(file);
    AuditFilter filter;
    filter.chromatogram = key;
    Result<std::vector<AuditEntry>> entries = readAudit(db, filter);
    if (!entries)
        return entries.status();
    return checkSignatures(db, *entries, kAuditChromatogram, key,
                           [&] { return fileContentHash(key); });
}

std::vector<std::string> signatureTexts(Connection& db, const std::filesystem::path& file,
                                        int analysis) {
    std::vector<std::string> out;
    auto add = [&](const Result<std::vector<Signature>>& found, const std::string& what) {
        if (!found) {
            out.push_back("Подписи " + what + " не прочитаны: " + found.message());
            return;
        }
        for (const Signature& s : *found)
            out.push_back(s.text() + " (" + what + ")");
    };
    add(chromatogramSignatures(db, file), "хроматограмма");
    if (analysis > 0)
        add(analysisSignatures(db, analysis), text::format("анализ %d", analysis));
    return out;
}

}  // namespace zelmora::db
