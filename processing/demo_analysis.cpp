#include "processing/demo_analysis.h"

#include "document/message_sink.h"
#include "method/method_sheet.h"
#include "processing/chromatogram_open.h"
#include "processing/demo_sample.h"

namespace zelmora {

Result<ProcessingOutcome> writeDemoAnalysis(const std::filesystem::path& file, bool replaceMethod,
                                            CZelmoraDoc& doc) {
    CMethodSheet sheet;
    std::error_code ec;
    if (replaceMethod || !std::filesystem::exists(methodFilePath(kDemoMethodName), ec)) {
        sheet.method() = demoMethod();
        if (const Status written = sheet.WriteMethod(kDemoMethodName); !written)
            return Status::failure("не удалось записать демонстрационный метод: " +
                                   written.message());
    }
    {
        CZelmoraDoc recorded;
        fillDemoDocument(recorded, kDemoMethodName, std::time(nullptr));
        RecordingMessageSink sink;
        if (const Status written = recorded.Write(file, sink, false); !written)
            return written;
    }
    RecordingMessageSink sink;
    if (!OpenChromatogram(doc, file, sink))
        return Status::failure(messageText(kMsgOpenError, file.string()));
    if (!doc.hasMethod)
        return Status::failure("хроматограмма открыта без метода \"" +
                               std::string(kDemoMethodName) + "\"");
    const ProcessingOutcome outcome = ProcessChromatogram(doc);
    if (const Status written = doc.Write(file, sink, false); !written)
        return written;
    return outcome;
}

}  // namespace zelmora
