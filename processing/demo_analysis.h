#pragma once
// The demo analysis written out: the demo method in the methods folder and
// the demo chromatogram recorded, processed and saved, as "zelmora-cli
// demo" leaves them and the desktop program's example opens them.

#include <filesystem>

#include "app/result.h"
#include "document/zelmora_doc.h"
#include "processing/chromatogram_processing.h"

namespace zelmora {

inline constexpr const char* kDemoMethodName = "Демо";

// The method "Демо" is written into the methods folder (always with
// `replaceMethod`, else only when there is none, so that a laboratory's own
// changes to it stay), the chromatogram recorded into `file`, read back,
// processed as a finished recording is and saved; `doc` is the processed
// chromatogram. A failure says which step failed and why.
Result<ProcessingOutcome> writeDemoAnalysis(const std::filesystem::path& file, bool replaceMethod,
                                            CZelmoraDoc& doc);

}  // namespace zelmora
