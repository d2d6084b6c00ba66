#pragma once
// zelmora-cli db report: the database reports ("date", "place", "parametr")
// of the desktop program's menu "Отчёт для", written as RTF, CSV or PDF.

#include <string>

#include "app/result.h"
#include "database/location.h"

namespace zelmora {
struct DbReport;
}

namespace zelmora::cli {

class Args;

// The options the subcommand reads, for the parse of "zelmora-cli db".
inline constexpr const char* kDbReportOptions[] = {
    "--out", "--date", "--component", "--exclude-component", "--exclude-point", "--definition"};

int runDbReport(const db::Location& database, Args& args);
// Writes a computed report as CSV, PDF or (any other name) RTF by the
// name's ending.
Status writeDbReport(const DbReport& report, const std::string& out);
// zelmora-cli report: the chromatogram's report form filled, as RTF or PDF.
int runChromatogramReport(Args& args);

}  // namespace zelmora::cli
