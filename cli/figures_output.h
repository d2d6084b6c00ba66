#pragma once
// The system suitability figures of a chromatogram's peaks as the commands
// print them: an object of named figures per peak for --json (an absent
// figure is null), a table with "—" for the terminal.

#include <string>
#include <vector>

#include "cli/json.h"
#include "document/peak_table.h"
#include "processing/suitability.h"

namespace zelmora::cli {

// Writes the key "figures" with every figure by its name, and "noise" with
// where the noise of S/N was measured, into the open object of one peak.
void figuresJson(JsonWriter& j, const PeakFigures& f);

// The table of figures, one line per peak, and the noise note under it.
void printFiguresTable(const PeakTable& table, const DocumentFigures& figures);

}  // namespace zelmora::cli
