#include "app/audit_recorder.h"

#include <mutex>

namespace zelmora {
namespace {

std::mutex recorderMutex;  // guards installedRecorder
std::shared_ptr<AuditRecorder> installedRecorder;

}  // namespace

std::shared_ptr<AuditRecorder> auditRecorder() {
    std::lock_guard lock(recorderMutex);
    return installedRecorder;
}

void installAuditRecorder(std::shared_ptr<AuditRecorder> recorder) {
    std::lock_guard lock(recorderMutex);
    installedRecorder = std::move(recorder);
}

void recordAudit(const AuditEvent& event) {
    if (std::shared_ptr<AuditRecorder> r = auditRecorder())
        r->record(event);
}

}  // namespace zelmora
