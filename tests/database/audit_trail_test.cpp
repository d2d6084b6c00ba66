// The audit trail: every change of analyses, results and the catalogue has
// its entry with the old and new values and the person; the hash chain
// finds entries changed, deleted or moved by other tools; workstations
// appending at once keep one chain.

#include <gtest/gtest.h>

#include <thread>

#include "app/audit_recorder.h"
#include "app/text.h"
#include "database/accounts.h"
#include "database/audit_trail.h"
#include "database/catalogue.h"
#include "database/recordsets.h"
#include "database/results_saver.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "method/method_editing.h"
#include "tests/database/db_fixture.h"
#include "tests/database/sqlite_shell.h"

namespace zelmora::db {
namespace {

using test::DbFixture;

class AuditTrailTest : public test::EngineTest {};

PassportWriter acceptPassport() {
    return [](const std::filesystem::path&, const Passport&) { return true; };
}

// The newest entry of the trail.
AuditEntry newest(Connection& c) {
    AuditFilter f;
    f.limit = 1;
    std::vector<AuditEntry> e = readAudit(c, f).value();
    EXPECT_EQ(e.size(), 1u);
    return e.empty() ? AuditEntry{} : e.back();
}

TEST_P(AuditTrailTest, EveryChangeHasItsEntryWithOldAndNewValuesAndThePerson) {
    DbFixture f(engine());
    Connection& c = f.db();
    // The catalogue the fixture made is in the trail already.
    std::vector<AuditEntry> all = readAudit(c, {}).value();
    ASSERT_EQ(all.size(), 10u);  // 2 stations, 3 points, 3 components, 2 critical values
    EXPECT_EQ(all[0].change.action, kAuditCreated);
    EXPECT_EQ(all[0].change.object, kAuditStation);
    EXPECT_EQ(all[0].change.newValue, "ГРС-1");
    EXPECT_EQ(all[0].person, systemUserName());
    EXPECT_EQ(all[0].workstation, workstationName());
    EXPECT_EQ(all[9].change.object, kAuditCritValue);
    EXPECT_EQ(all[9].change.newValue, "0.02");

    c.setActor({"ЛАБ-2", "Петрова", "поверка"});
    Passport p;
    p.place = "ГРС-1";
    p.point = "Выход";
    p.method = "Газ";
    p.analysisTime = p.samplingTime = 1'700'000'000;
    Result<SavedAnalysis> saved =
        saveAnalysis(c, p, {{"Метан", 91.5}, {"Этан", 4.1}}, "/data/a.stg", {}, acceptPassport());
    ASSERT_TRUE(saved) << saved.message();
    const int key = saved->key;
    AuditFilter ofAnalysis;
    ofAnalysis.analys = key;
    std::vector<AuditEntry> mine = readAudit(c, ofAnalysis).value();
    // The analysis, and the save's values in one entry.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].change.object, kAuditAnalysis);
    EXPECT_EQ(mine[0].change.objectKey, std::to_string(key));
    EXPECT_NE(mine[0].change.newValue.find("Метод=Газ"), std::string::npos);
    EXPECT_EQ(mine[1].change.object, kAuditResult);
    EXPECT_EQ(mine[1].change.action, kAuditCreated);
    EXPECT_EQ(mine[1].change.newValue, "Метан=91.5; Этан=4.1");
    EXPECT_EQ(mine[1].person, "Петрова");
    EXPECT_EQ(mine[1].workstation, "ЛАБ-2");
    EXPECT_EQ(mine[1].reason, "поверка");

    // Saving the same values again changes nothing and writes nothing.
    p.databaseKey = key;
    ASSERT_TRUE(
        saveAnalysis(c, p, {{"Метан", 91.5}, {"Этан", 4.1}}, "/data/a.stg", {}, acceptPassport()));
    EXPECT_EQ(readAudit(c, ofAnalysis).value().size(), 2u);

    // A reprocessed chromatogram: the value changed, old and new kept.
    ASSERT_TRUE(
        saveAnalysis(c, p, {{"Метан", 92.25}, {"Этан", 4.1}}, "/data/a.stg", {}, acceptPassport()));
    AuditEntry e = newest(c);
    EXPECT_EQ(e.change.action, kAuditChanged);
    EXPECT_EQ(e.change.oldValue, "Метан=91.5");
    EXPECT_EQ(e.change.newValue, "Метан=92.25");

    // The analysis dialog: fields, a typed value, a removed result.
    c.setActor({"ЛАБ-2", "Иванов", ""});
    AnalysisFields fields{"ГРС-1", "Вход", p.samplingTime, "Газ", "проба 7", ""};
    ASSERT_TRUE(applyAnalysisFields(c, key, fields).value());
    e = newest(c);
    EXPECT_EQ(e.change.action, kAuditChanged);
    EXPECT_EQ(e.change.oldValue, "Точка отбора=Выход; Проба=");
    EXPECT_EQ(e.change.newValue, "Точка отбора=Вход; Проба=проба 7");
    EXPECT_EQ(e.person, "Иванов");
    EXPECT_TRUE(e.reason.empty());
    ASSERT_TRUE(setTypedResult(c, key, "этан", "4,3").value());
    e = newest(c);
    EXPECT_EQ(e.change.oldValue, "4.1");
    EXPECT_EQ(e.change.newValue, "4.3");
    ASSERT_TRUE(removeResults(c, key, {"Этан"}));
    e = newest(c);
    EXPECT_EQ(e.change.action, kAuditDeleted);
    EXPECT_EQ(e.change.oldValue, "4.3");
    EXPECT_EQ(e.change.analys, key);

    // The catalogue: a component's unit, a critical value, a point removed.
    CParametrSet parametres(c);
    ASSERT_TRUE(parametres.open());
    CParametrSet::Row ethane = *parametres.findName("Этан");
    ethane.quant = "% об.";
    ASSERT_TRUE(parametres.update(ethane));
    e = newest(c);
    EXPECT_EQ(e.change.object, kAuditParametr);
    EXPECT_NE(e.change.oldValue.find("ед. изм. %;"), std::string::npos) << e.change.oldValue;
    EXPECT_NE(e.change.newValue.find("ед. изм. % об."), std::string::npos) << e.change.newValue;
    ASSERT_TRUE(CCritValuesSet(c).setCritValue(f.exitPoint, f.methane, 95));
    e = newest(c);
    EXPECT_EQ(e.change.oldValue, "90");
    EXPECT_EQ(e.change.newValue, "95");
    ASSERT_TRUE(CPlaceSet(c).remove(f.inletPoint));
    EXPECT_EQ(newest(c).change.oldValue, "Вход (пункт отбора " + std::to_string(f.grs) + ")");

    // Deleting the analysis keeps what it held, results included.
    DeleteOutcome gone = deleteAnalyses(c, {key});
    ASSERT_TRUE(gone.errors.empty());
    e = newest(c);
    EXPECT_EQ(e.change.action, kAuditDeleted);
    EXPECT_NE(e.change.oldValue.find("Файл=/data/a.stg"), std::string::npos) << e.change.oldValue;
    EXPECT_NE(e.change.oldValue.find("результаты: Метан=92.25"), std::string::npos);
    EXPECT_EQ(readAudit(c, ofAnalysis).value().size(), 7u);

    Result<AuditCheck> check = verifyAudit(c);
    ASSERT_TRUE(check) << check.message();
    EXPECT_TRUE(check->ok()) << check->problem;
    EXPECT_EQ(check->entries, e.key);
    EXPECT_EQ(check->headKey, e.key);
    EXPECT_EQ(check->headHash, e.hash);
    // The start-up check of the newest entries.
    Result<AuditCheck> recent = verifyAudit(c, 3);
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->ok());
    EXPECT_EQ(recent->entries, 4);
}

TEST_P(AuditTrailTest, AChangeThatFailsLeavesNoEntry) {
    DbFixture f(engine());
    Connection& c = f.db();
    const long long before = f.count("SELECT count(*) FROM AuditTrail");
    EXPECT_FALSE(addStation(c, "ГРС-1"));    // exists
    EXPECT_FALSE(CPlaceSet(c).remove(999));  // no such point
    f.failInsertingResult("Азот");
    Passport p;
    p.analysisTime = p.samplingTime = 1'700'000'000;
    EXPECT_FALSE(saveAnalysis(c, p, {{"Метан", 1}, {"Азот", 2}}, "x.stg", {}, acceptPassport()));
    f.stopFailing();
    EXPECT_EQ(f.count("SELECT count(*) FROM AuditTrail"), before);
    EXPECT_TRUE(verifyAudit(c).value().ok());
}

// Changes made to the trail with the sqlite3 shell or as the server's
// superuser, the way someone covering their tracks would.
class Tampered {
  public:
    explicit Tampered(db::Engine engine) : f(engine) {
        Connection& c = f.db();
        for (const char* name : {"Пункт 1", "Пункт 2", "Пункт 3"})
            EXPECT_TRUE(addStation(c, name));
        entries = f.count("SELECT count(*) FROM AuditTrail");
        EXPECT_TRUE(verifyAudit(c).value().ok());
    }
    void outside(const std::string& sql) { f.outsideTheProgram(sql); }
    AuditCheck verify() {
        Result<AuditCheck> r = verifyAudit(f.db());
        EXPECT_TRUE(r) << r.message();
        return r ? *r : AuditCheck{};
    }
    DbFixture f;
    long long entries = 0;
};

TEST_P(AuditTrailTest, AnEntryChangedDeletedOrMovedOutsideTheProgramIsNamed) {
    {
        Tampered t(engine());
        t.outside("UPDATE AuditTrail SET NewValue = 'Пункт 9' WHERE KeyEntry = 12");
        const AuditCheck check = t.verify();
        EXPECT_EQ(check.brokenKey, 12);
        EXPECT_NE(auditCheckText(check).find("в записи 12"), std::string::npos);
    }
    {
        // The careful forger recomputes the entry's own hash: the next entry's
        // link gives it away.
        Tampered t(engine());
        AuditEntry e = readAudit(t.f.db(), {}).value()[11];
        e.person = "кто-то другой";
        t.outside("UPDATE AuditTrail SET Person = 'кто-то другой', Hash = '" + auditHash(e) +
                  "' WHERE KeyEntry = 12");
        EXPECT_EQ(t.verify().brokenKey, 12);
    }
    {
        Tampered t(engine());
        t.outside("DELETE FROM AuditTrail WHERE KeyEntry = 11");
        const AuditCheck check = t.verify();
        EXPECT_EQ(check.brokenKey, 11);
        EXPECT_NE(check.problem.find("удалена"), std::string::npos) << check.problem;
    }
    {
        // Two entries swapped in place.
        Tampered t(engine());
        t.outside(
            "UPDATE AuditTrail SET KeyEntry = -1 WHERE KeyEntry = 11; "
            "UPDATE AuditTrail SET KeyEntry = 11 WHERE KeyEntry = 12; "
            "UPDATE AuditTrail SET KeyEntry = 12 WHERE KeyEntry = -1");
        EXPECT_EQ(t.verify().brokenKey, 11);
    }
}

TEST_P(AuditTrailTest, TheProgramCannotChangeTheTrail) {
    DbFixture f(engine());
    if (engine() == Engine::SQLite) {
        EXPECT_FALSE(f.db().exec("UPDATE AuditTrail SET Person = 'x'"));
        EXPECT_FALSE(f.db().exec("DELETE FROM AuditTrail"));
        EXPECT_EQ(f.count("SELECT count(*) FROM AuditTrail WHERE Person = 'x'"), 0);
        return;
    }
    // On the server the workstations' role has no right to change it.
    test::RolesServer server;
    CAnalysesDatabase workstation(server.workstation());
    workstation.setCatalogueRights(false);
    ASSERT_TRUE(workstation.open());
    Connection& c = workstation.connection();
    Passport p;
    p.analysisTime = p.samplingTime = 1'700'000'000;
    ASSERT_TRUE(saveAnalysis(c, p, {{"Метан", 1}}, "a.stg", {}, acceptPassport()));
    EXPECT_TRUE(verifyAudit(c).value().ok());
    EXPECT_GE(verifyAudit(c).value().entries, 3);
    EXPECT_FALSE(c.exec("UPDATE AuditTrail SET Person = 'x'"));
    EXPECT_EQ(c.lastErrorKind(), ErrorKind::Permission);
    EXPECT_FALSE(c.exec("DELETE FROM AuditTrail"));
    EXPECT_FALSE(c.exec("TRUNCATE AuditTrail"));
    EXPECT_TRUE(verifyAudit(c).value().ok());
}

TEST_P(AuditTrailTest, TwoWorkstationsAppendingAtOnceKeepOneChain) {
    DbFixture f(engine());
    const long long before = f.count("SELECT count(*) FROM AuditTrail");
    constexpr int kEach = 15;
    auto work = [&](const std::string& prefix) {
        CAnalysesDatabase other(f.database.location());
        ASSERT_TRUE(other.open());
        other.connection().setActor({prefix, prefix, ""});
        for (int i = 0; i < kEach; ++i) {
            Result<int> k = addStation(other.connection(), prefix + std::to_string(i));
            ASSERT_TRUE(k) << k.message();
        }
    };
    std::thread a(work, "А"), b(work, "Б");
    a.join();
    b.join();
    const AuditCheck check = verifyAudit(f.db()).value();
    EXPECT_TRUE(check.ok()) << check.problem;
    EXPECT_EQ(check.entries, before + 2 * kEach);
    EXPECT_EQ(f.count("SELECT count(*) FROM AuditTrail WHERE Person = 'А'"), kEach);
    EXPECT_EQ(f.count("SELECT count(*) FROM AuditTrail WHERE Person = 'Б'"), kEach);
}

// What changes outside the database — a chromatogram reprocessed, a method
// saved — reaches the trail through the recorder the programs install.
TEST_P(AuditTrailTest, ReprocessedChromatogramsAndSavedMethodsAreRecorded) {
    DbFixture f(engine());
    installAuditRecorder(std::make_shared<CAuditTrailRecorder>(f.database));
    struct Uninstall {
        ~Uninstall() { installAuditRecorder(nullptr); }
    } uninstall;
    setDatabaseActor(f.database, "Петрова");
    const long long before = f.count("SELECT count(*) FROM AuditTrail");

    SilentMessageSink quiet;
    const std::filesystem::path stg = f.dir / "run.stg";
    {
        CZelmoraDoc doc;
        doc.signal.samples.assign(100, 1.0f);
        doc.signal.dt = 0.01;
        Peak a(0.1, 0.2);
        a.componentName = "Метан";
        a.concentration = 92.5;
        doc.peaks.peaks = {a, Peak(0.3, 0.4)};
        doc.passport.databaseKey = 0;
        ASSERT_TRUE(doc.Write(stg, quiet, false));  // a new recording: nothing changed yet
        ASSERT_TRUE(doc.Write(stg, quiet, false));  // saved again unchanged
    }
    EXPECT_EQ(f.count("SELECT count(*) FROM AuditTrail"), before);
    CZelmoraDoc doc;
    ASSERT_TRUE(doc.Read(stg));
    doc.peaks.peaks[1].componentName = "Этан";  // identified by hand
    doc.peaks.peaks[1].concentration = 4.25;
    ASSERT_TRUE(doc.Write(stg, quiet, false));
    AuditEntry e = newest(f.db());
    EXPECT_EQ(e.change.object, kAuditChromatogram);
    EXPECT_EQ(e.change.objectKey, stg.string());
    EXPECT_EQ(e.change.oldValue, "пиков 2; Метан=92.5");
    EXPECT_EQ(e.change.newValue, "пиков 2; Метан=92.5; Этан=4.25");
    EXPECT_EQ(e.person, "Петрова");
    AuditFilter ofFile;
    ofFile.chromatogram = stg.string();
    EXPECT_EQ(readAudit(f.db(), ofFile).value().size(), 1u);

    Method m;
    m.calculation.components.resize(1);
    m.calculation.components[0].name = "Метан";
    auditMethodSaved("Газ", std::nullopt, m);
    Method calibrated = m;
    calibrated.calculation.components[0].points.resize(2);
    auditMethodSaved("Газ", m, calibrated);
    auditMethodSaved("Газ", calibrated, calibrated);  // unchanged: nothing
    AuditFilter ofMethod;
    ofMethod.method = "газ";
    std::vector<AuditEntry> methods = readAudit(f.db(), ofMethod).value();
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].change.action, kAuditCreated);
    EXPECT_EQ(methods[1].change.oldValue, "компоненты: Метан (уровней калибровки 0)");
    EXPECT_EQ(methods[1].change.newValue,
              "компоненты: Метан (уровней калибровки 2); изменено: расчёт и калибровка");
    EXPECT_TRUE(verifyAudit(f.db()).value().ok());
}

// "Реставрация БД" of a damaged file keeps the trail and the accounts.
TEST(AuditTrailSalvageTest, ARepairedFileKeepsTheTrailAndTheAccounts) {
    DbFixture f;
    ASSERT_TRUE(addAccount(f.db(), "admin", "", 5, "админ-пароль-1"));
    const AuditCheck before = verifyAudit(f.db()).value();
    f.database.close();
    const std::filesystem::path target = f.dir / "salvaged.db";
    Result<SalvageReport> salvaged = salvageDatabase(f.file, target);
    ASSERT_TRUE(salvaged) << salvaged.message();
    Result<Connection> c = openAnalysesDatabase(target);
    ASSERT_TRUE(c) << c.message();
    const AuditCheck after = verifyAudit(*c).value();
    EXPECT_TRUE(after.ok()) << after.problem;
    EXPECT_EQ(after.headKey, before.headKey);
    EXPECT_EQ(after.headHash, before.headHash);
    EXPECT_TRUE(logIn(*c, "admin", "админ-пароль-1", 1'800'000'000));
}

ZELMORA_ON_BOTH_ENGINES(AuditTrailTest);

}  // namespace
}  // namespace zelmora::db
