#include "reports/audit_report.h"

namespace zelmora {

namespace {

// A value on one line of its table cell (a signature's value has three).
std::string oneLine(std::string s) {
    for (std::size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at))
        s.replace(at, 1, "; ");
    return s;
}

}  // namespace

Result<DbReport> auditReport(db::Connection& db, const db::AuditFilter& filter,
                             const std::string& selection) {
    Result<std::vector<db::AuditEntry>> entries = db::readAudit(db, filter);
    if (!entries)
        return entries.status();
    Result<db::AuditCheck> check = db::verifyAudit(db);
    if (!check)
        return check.status();
    DbReport r;
    r.title = "Журнал изменений";
    r.header.push_back("Выбраны: " + (selection.empty() ? std::string("все записи") : selection));
    r.header.push_back(db::auditCheckText(*check));
    r.columns = {"№",      "Время (UTC)", "Рабочее место", "Кто",   "Действие",
                 "Объект", "Ключ",        "Было",          "Стало", "Причина"};
    r.numeric.assign(r.columns.size(), false);
    r.numeric[0] = true;
    // The values before and after take what the short columns leave.
    r.widths = {0.6, 1.3, 1.2, 1.0, 1.5, 1.6, 1.0, 2.2, 2.2, 1.2};
    DbReportGroup group;
    for (const db::AuditEntry& e : *entries) {
        std::string at = e.at;
        if (at.size() == 20 && at[10] == 'T')
            at = at.substr(0, 10) + " " + at.substr(11, 8);
        group.rows.push_back({std::to_string(e.key), at, e.workstation, e.person, e.change.action,
                              e.change.object, e.change.objectKey, oneLine(e.change.oldValue),
                              oneLine(e.change.newValue), oneLine(e.reason)});
    }
    r.rowCount = group.rows.size();
    if (!group.rows.empty())
        r.groups.push_back(std::move(group));
    return r;
}

}  // namespace zelmora
