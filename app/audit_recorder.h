#pragma once
// Where changes made outside the database — a method saved or deleted, a
// chromatogram's processing changing its results — are reported for the
// audit trail of the analyses database. The database library implements it
// and the programs install it at start-up; with none installed (a command
// without a database) nothing is recorded.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zelmora {

struct AuditEvent {
    std::string action;         // "Создание", "Изменение", "Удаление"
    std::string object;         // "Метод", "Хроматограмма"
    std::string key;            // the method's name, the chromatogram's file
    std::optional<int> analys;  // the chromatogram's analysis, when it has one
    std::string oldValue;
    std::string newValue;
};

class AuditRecorder {
  public:
    virtual ~AuditRecorder() = default;
    // Records one event; a failure is written to the work log by the recorder.
    virtual void record(const AuditEvent& event) = 0;
};

// The installed recorder (guarded by a mutex inside; the recorder itself is
// used on the user-interface thread only).
std::shared_ptr<AuditRecorder> auditRecorder();
void installAuditRecorder(std::shared_ptr<AuditRecorder> recorder);
// Records through the installed recorder, if any.
void recordAudit(const AuditEvent& event);

// The key under which the trail keeps a chromatogram file: its full path
// with links, "." and ".." resolved, so that every spelling of the same file
// (relative, through a link) finds the same entries and signatures.
std::string auditFileKey(const std::filesystem::path& file);

}  // namespace zelmora
