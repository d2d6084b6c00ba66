#pragma once
// Why a file could not be written or read, in the operator's words: a full
// disk, missing permission, the file-size limit, a read-only disk. The
// system's own texts are English (or missing) on a laboratory machine, so
// the reasons the operator meets most are named here; the rest keep the
// system's text with its code.

#include <string>

namespace zelmora {

// The reason for the errno value `err` ("на диске нет места", ...).
std::string systemErrorText(int err);

// The process is not killed by the file-size limit (SIGXFSZ): a write beyond
// it fails with EFBIG, which the writer reports like any other failure.
// Called once at the start of each program.
void survivesFileSizeLimit();

}  // namespace zelmora
