// The audit report: the chosen entries in the order they were written, a
// signature's value on one line of its cell, and a header that says whether
// the whole chain holds — also when it does not.

#include "reports/audit_report.h"

#include <gtest/gtest.h>

#include "database/catalogue.h"
#include "tests/database/db_fixture.h"

namespace zelmora {
namespace {

class AuditReportTest : public test::EngineTest {};

TEST_P(AuditReportTest, ChosenEntriesWithTheVerdictOnTheChain) {
    test::DbFixture f(engine());
    db::Connection& c = f.db();
    db::AnalysisRow row;
    row.station = "ГРС-1";
    row.place = "Выход";
    const int key = db::CAnalysSet(c).add(row).value();
    ASSERT_TRUE(db::CResultSet(c).put(key, "Метан", 91.5));
    ASSERT_TRUE(db::audited(c, [&] {
        return db::appendAudit(c, {db::kAuditSigned,
                                   db::kAuditAnalysis,
                                   std::to_string(key),
                                   key,
                                   {},
                                   "Значение подписи: Проверил\nПодписант: Иванова"});
    }));
    db::AuditFilter ofAnalysis;
    ofAnalysis.analys = key;
    Result<DbReport> r = auditReport(c, ofAnalysis, "анализ " + std::to_string(key));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->title, "Журнал изменений");
    ASSERT_EQ(r->header.size(), 2u);
    EXPECT_EQ(r->header[0], "Выбраны: анализ " + std::to_string(key));
    EXPECT_EQ(r->header[1].rfind("Журнал изменений цел", 0), 0u) << r->header[1];
    ASSERT_EQ(r->groups.size(), 1u);
    const auto& rows = r->groups[0].rows;
    ASSERT_EQ(rows.size(), 3u);  // the analysis, its value, the signature
    EXPECT_EQ(rows[0][4], db::kAuditCreated);
    EXPECT_EQ(rows[1][6], std::to_string(key) + "/Метан");
    EXPECT_EQ(rows[1][8], "91.5");
    EXPECT_EQ(rows[2][8], "Значение подписи: Проверил; Подписант: Иванова");
    EXPECT_LT(std::stoll(rows[0][0]), std::stoll(rows[2][0]));
    const std::string csv = dbReportToCsv(*r);
    EXPECT_NE(csv.find("Время (UTC)"), std::string::npos);
    EXPECT_NE(csv.find("Проверил; Подписант"), std::string::npos);

    // A broken chain is said in the header of every report of it.
    f.outsideTheProgram("UPDATE AuditTrail SET NewValue = '1' WHERE KeyEntry = " + rows[1][0]);
    Result<DbReport> broken = auditReport(c, {}, "");
    ASSERT_TRUE(broken) << broken.message();
    EXPECT_EQ(broken->header[0], "Выбраны: все записи");
    EXPECT_NE(broken->header[1].find("Журнал изменений нарушен в записи " + rows[1][0]),
              std::string::npos)
        << broken->header[1];
}

ZELMORA_ON_BOTH_ENGINES(AuditReportTest);

}  // namespace
}  // namespace zelmora
