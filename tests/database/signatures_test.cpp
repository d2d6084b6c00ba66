// Electronic signatures: bound to the content signed, shown as not valid
// once the analysis or chromatogram changes, once their entry is edited, or
// when one was slipped into the trail or made in the name of no one.

#include <gtest/gtest.h>

#include "database/accounts.h"
#include "database/audit_trail.h"
#include "database/catalogue.h"
#include "database/results_saver.h"
#include "database/signatures.h"
#include "tests/database/db_fixture.h"

namespace zelmora::db {
namespace {

using test::DbFixture;

class SignaturesTest : public test::EngineTest {};

constexpr const char* kPassword = "подпись-проверяющего-1";
constexpr std::time_t kNow = 1'800'000'000;

// A database with an administrator, the reviewer "ivanova" and one analysis.
struct SignedFixture {
    explicit SignedFixture(Engine engine) : f(engine) {
        Connection& c = f.db();
        EXPECT_TRUE(addAccount(c, "admin", "", 5, "админ-пароль-1"));
        EXPECT_TRUE(addAccount(c, "ivanova", "Иванова А. П.", 3, kPassword));
        Passport p;
        p.place = "ГРС-1";
        p.point = "Выход";
        p.analysisTime = p.samplingTime = 1'700'000'000;
        Result<SavedAnalysis> saved =
            saveAnalysis(c, p, {{"Метан", 91.5}, {"Этан", 4.1}}, "/data/a.stg", {},
                         [](const std::filesystem::path&, const Passport&) { return true; });
        EXPECT_TRUE(saved) << saved.message();
        key = saved ? saved->key : 0;
    }
    SignRequest request(const char* meaning, const char* password = kPassword) const {
        return {"ivanova", password, meaning, kNow, {}};
    }
    std::vector<Signature> signatures() {
        Result<std::vector<Signature>> s = analysisSignatures(f.db(), key);
        EXPECT_TRUE(s) << s.message();
        return s ? *s : std::vector<Signature>{};
    }
    DbFixture f;
    int key = 0;
};

TEST_P(SignaturesTest, ASignedAnalysisChangedAfterwardsShowsItsSignatureAsNotValid) {
    SignedFixture s(engine());
    Connection& c = s.f.db();
    const std::string content = analysisContentHash(c, s.key).value();

    // The password again, and one of the three meanings.
    EXPECT_FALSE(signAnalysis(c, s.key, s.request(kMeaningReviewed, "не тот пароль")));
    EXPECT_FALSE(signAnalysis(c, s.key, s.request("Одобрил")));
    EXPECT_FALSE(signAnalysis(c, s.key + 100, s.request(kMeaningReviewed)));
    EXPECT_TRUE(s.signatures().empty());

    Result<Signature> signedNow = signAnalysis(c, s.key, s.request(kMeaningReviewed));
    ASSERT_TRUE(signedNow) << signedNow.message();
    EXPECT_EQ(signedNow->person, "ivanova");
    EXPECT_EQ(signedNow->contentHash, content);
    std::vector<Signature> sigs = s.signatures();
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].problem;
    EXPECT_EQ(sigs[0].meaning, kMeaningReviewed);
    EXPECT_EQ(sigs[0].fullName, "Иванова А. П.");
    EXPECT_EQ(sigs[0].at, signedNow->at);
    EXPECT_EQ(sigs[0].text().rfind("Проверил: Иванова А. П. (ivanova), ", 0), 0u) << sigs[0].text();
    // The entry of the trail names the signer, and the chain holds.
    const std::vector<AuditEntry> all = readAudit(c, {}).value();
    const AuditEntry entry = all.back();
    EXPECT_EQ(entry.change.action, kAuditSigned);
    // The password given again is the entry before, not a login.
    EXPECT_EQ(all[all.size() - 2].change.newValue, kPasswordConfirmedText);
    EXPECT_EQ(entry.person, "ivanova");
    EXPECT_NE(entry.change.newValue.find(content), std::string::npos);
    EXPECT_TRUE(verifyAudit(c).value().ok());

    // One result value changed: the signature no longer holds, visibly.
    ASSERT_TRUE(setTypedResult(c, s.key, "Метан", "91.6").value());
    sigs = s.signatures();
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_FALSE(sigs[0].valid);
    EXPECT_EQ(sigs[0].problem, "анализ изменён после подписи");
    EXPECT_NE(sigs[0].text().find("ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА"), std::string::npos);
    // Put back as it was, the content is the one signed again.
    ASSERT_TRUE(setTypedResult(c, s.key, "Метан", "91.5").value());
    EXPECT_TRUE(s.signatures()[0].valid);

    // A field of the analysis itself counts as much as a result.
    CAnalysSet analyses(c);
    AnalysisRow row = analyses.find(s.key).value().value();
    row.sample = "другая проба";
    ASSERT_TRUE(analyses.update(row));
    EXPECT_FALSE(s.signatures()[0].valid);

    // Re-signed after the change: the new signature holds, the old one not.
    ASSERT_TRUE(signAnalysis(c, s.key, s.request(kMeaningApproved)));
    sigs = s.signatures();
    ASSERT_EQ(sigs.size(), 2u);
    EXPECT_FALSE(sigs[0].valid);
    EXPECT_TRUE(sigs[1].valid) << sigs[1].problem;
}

TEST_P(SignaturesTest, ASignatureEditedForgedOrInNoOnesNameIsNotValid) {
    {
        // The meaning changed with the sqlite3 shell or psql.
        SignedFixture s(engine());
        const Signature sig = signAnalysis(s.f.db(), s.key, s.request(kMeaningPerformed)).value();
        s.f.outsideTheProgram(
            "UPDATE AuditTrail SET NewValue = replace(NewValue, 'Выполнил', "
            "'Утвердил') WHERE KeyEntry = " +
            std::to_string(sig.entry));
        const std::vector<Signature> sigs = s.signatures();
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].meaning, kMeaningApproved);
        EXPECT_FALSE(sigs[0].valid);
        EXPECT_NE(sigs[0].problem.find("изменена"), std::string::npos) << sigs[0].problem;
        EXPECT_EQ(verifyAudit(s.f.db()).value().brokenKey, sig.entry);
    }
    {
        // The signed hash made to match a changed analysis, the entry's own
        // hash recomputed: the entry after it still links to the old one.
        SignedFixture s(engine());
        Connection& c = s.f.db();
        const Signature sig = signAnalysis(c, s.key, s.request(kMeaningReviewed)).value();
        ASSERT_TRUE(setTypedResult(c, s.key, "Этан", "9").value());
        AuditEntry e = readAudit(c, {}).value()[static_cast<std::size_t>(sig.entry - 1)];
        ASSERT_EQ(e.key, sig.entry);
        const std::string changed = analysisContentHash(c, s.key).value();
        const std::size_t at = e.change.newValue.find(sig.contentHash);
        ASSERT_NE(at, std::string::npos);
        e.change.newValue.replace(at, sig.contentHash.size(), changed);
        s.f.outsideTheProgram("UPDATE AuditTrail SET NewValue = replace(NewValue, '" +
                              sig.contentHash + "', '" + changed + "'), Hash = '" + auditHash(e) +
                              "' WHERE KeyEntry = " + std::to_string(sig.entry));
        const std::vector<Signature> sigs = s.signatures();
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].contentHash, changed);
        EXPECT_FALSE(sigs[0].valid);
    }
    {
        // A signature slipped into the trail by hand, its hash computed but
        // not linked to the entry before it.
        SignedFixture s(engine());
        Connection& c = s.f.db();
        AuditEntry forged = readAudit(c, {}).value().back();
        forged.key += 1;
        forged.person = "ivanova";
        forged.workstation = forged.reason = "";
        forged.change = {kAuditSigned,
                         kAuditAnalysis,
                         std::to_string(s.key),
                         s.key,
                         {},
                         "Значение подписи: Утвердил\nПодписант: Иванова А. П.\nSHA-256 "
                         "содержимого: " +
                             analysisContentHash(c, s.key).value()};
        forged.prevHash = genesisHash();
        forged.hash = auditHash(forged);
        s.f.outsideTheProgram(text::format(
            "INSERT INTO AuditTrail (KeyEntry, At, Workstation, Person, Action, Object, "
            "ObjectKey, Analys, OldValue, NewValue, Reason, PrevHash, Hash) VALUES (%lld, '%s', "
            "'', 'ivanova', '%s', '%s', '%s', %d, '', '%s', '', '%s', '%s')",
            forged.key, forged.at.c_str(), kAuditSigned, kAuditAnalysis,
            forged.change.objectKey.c_str(), s.key, forged.change.newValue.c_str(),
            forged.prevHash.c_str(), forged.hash.c_str()));
        const std::vector<Signature> sigs = s.signatures();
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_FALSE(sigs[0].valid);
        EXPECT_NE(sigs[0].problem.find("в обход программы"), std::string::npos) << sigs[0].problem;
    }
    {
        // Written through the program, but for a person without an account.
        SignedFixture s(engine());
        Connection& c = s.f.db();
        const std::string content = analysisContentHash(c, s.key).value();
        c.actor().person = "никто";
        ASSERT_TRUE(audited(c, [&] {
            return appendAudit(c, {kAuditSigned,
                                   kAuditAnalysis,
                                   std::to_string(s.key),
                                   s.key,
                                   {},
                                   "Значение подписи: Утвердил\nПодписант: Никто\nSHA-256 "
                                   "содержимого: " +
                                       content});
        }));
        const std::vector<Signature> sigs = s.signatures();
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_FALSE(sigs[0].valid);
        EXPECT_EQ(sigs[0].problem, "нет учётной записи никто");
    }
}

TEST_P(SignaturesTest, WrongPasswordsLockTheSignerOutAndASignedChromatogramFileIsWatched) {
    SignedFixture s(engine());
    Connection& c = s.f.db();
    for (int i = 0; i < kMaxFailedLogins; ++i)
        EXPECT_FALSE(signAnalysis(c, s.key, s.request(kMeaningReviewed, "неверно")));
    // Locked: the right password does not sign either.
    Result<Signature> locked = signAnalysis(c, s.key, s.request(kMeaningReviewed));
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.message().find("заблокирована"), std::string::npos) << locked.message();
    EXPECT_TRUE(s.signatures().empty());
    ASSERT_TRUE(unlockAccount(c, "ivanova"));

    const std::filesystem::path file = s.f.dir / "a.stg";
    test::writeFile(file, "хроматограмма");
    ASSERT_TRUE(signChromatogram(c, file, s.request(kMeaningPerformed)));
    // The same file by another spelling of its path.
    std::vector<Signature> sigs = chromatogramSignatures(c, s.f.dir / "." / "a.stg").value();
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].problem;
    // Its history, asked by another spelling too, holds the signature.
    AuditFilter ofFile;
    ofFile.chromatogram = (s.f.dir / "sub" / ".." / "a.stg").string();
    std::vector<AuditEntry> history = readAudit(c, ofFile).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].change.action, kAuditSigned);
    test::writeFile(file, "хроматограмма, обработанная заново");
    sigs = chromatogramSignatures(c, file).value();
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].problem, "хроматограмма изменена после подписи");
    // The analysis's signatures are its own.
    EXPECT_TRUE(s.signatures().empty());
}

TEST(SignaturesWithoutAccountsTest, NoOneSignsWhereThereAreNoAccounts) {
    DbFixture f;
    Result<Signature> r = signAnalysis(f.db(), 1, {"admin", "x", kMeaningPerformed, kNow, {}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("учётных записей нет"), std::string::npos) << r.message();
}

ZELMORA_ON_BOTH_ENGINES(SignaturesTest);

}  // namespace
}  // namespace zelmora::db
