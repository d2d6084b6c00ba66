#pragma once
// The embedded engine behind Connection (connection.h): one SQLite file, the
// default for a single workstation. Connection::open opens it; what only the
// file has — its collation of the first schema, the folding function used
// when rows are copied between schemas, VACUUM, the integrity check and the
// salvage of a damaged file — lives with the file's own code
// (schema_upgrade.h, analyses_database.h) and runs only on this engine.
// Its failures say in the operator's words what went wrong and what to do
// (describeEngineFailure).

#include "database/connection.h"

namespace zelmora::db {

// The next step for a damaged database file.
inline constexpr const char* kRepairHint =
    "Восстановить его можно командой «База данных → Реставрация БД» или "
    "zelmora-cli db check --repair.";

// An engine failure in the operator's words (a damaged file with the way to
// repair it, a file held by another program, a full disk, missing rights,
// the system's reason of a failed read or write); the engine's own text
// follows in parentheses only for the other failures (an error in a
// statement, a trigger's refusal). `code` is the engine's (extended) result
// code.
std::string describeEngineFailure(int code, int systemErrno, std::string_view engineMessage);

// The collation under which the first schema compared and sorted station,
// place and component names: Cyrillic and Latin letters without regard to
// case. Current files use none of the program's own; it stays registered so
// that files of the first schema can be read and brought up to date.
inline constexpr const char* kNoCaseCollation = "RUNOCASE";

// The SQL function zelmora_fold(text): the text as the "...Fold" columns
// hold it (text::foldCase). Registered on the program's connections for
// copying rows between schemas; no table, index or stored query uses it, so
// other tools never need it.
inline constexpr const char* kFoldFunction = "zelmora_fold";

}  // namespace zelmora::db
