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

std::string auditFileKey(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(file, ec);
    if (!ec)
        return p.string();
    return std::filesystem::absolute(file, ec).lexically_normal().string();
}

void recordAudit(const AuditEvent& event) {
    if (std::shared_ptr<AuditRecorder> r = auditRecorder())
        r->record(event);
}

}  // namespace zelmora
