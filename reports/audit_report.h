#pragma once
// The audit report: the entries of the audit trail chosen as "История
// изменений" and zelmora-cli audit show choose them (one analysis, one
// method, one chromatogram, from a date on), laid out by the database
// reports' engine (db_report.h) as rich text for the report window, RTF and
// PDF, or as CSV. Its header says what was chosen and what the check of the
// whole chain found, so that a printed trail says whether it can be trusted.

#include <string>

#include "database/audit_trail.h"
#include "reports/db_report.h"

namespace zelmora {

// `selection` describes the choice in words for the header ("анализ 12").
// Times are UTC, as the trail keeps them.
Result<DbReport> auditReport(db::Connection& db, const db::AuditFilter& filter,
                             const std::string& selection);

}  // namespace zelmora
