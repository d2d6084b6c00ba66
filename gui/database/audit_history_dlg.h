#pragma once
// "История изменений": the entries of the audit trail for one analysis (its
// fields and results, and its chromatogram's processing) or one
// chromatogram file — when, on which workstation, who, what was done, the
// value before and after, and why; "Отчёт..." lays them out as the audit
// report. Read only: the trail is never edited.

#include <QDialog>
#include <filesystem>

#include "database/audit_trail.h"

class QLabel;
class QTableView;

namespace zelmora::db {
class CAnalysesDatabase;
}

namespace zelmora::gui {

class TextTableModel;

class CAuditHistoryDlg : public QDialog {
    Q_OBJECT
  public:
    CAuditHistoryDlg(db::Connection& db, db::AuditFilter filter, const QString& title,
                     QWidget* parent = nullptr);

    QTableView* grid() const { return grid_; }
    TextTableModel* model() const { return model_; }
    QLabel* note() const { return note_; }
    // The report window "Отчёт..." opened last, if any. It opens in front
    // and this dialog closes; a modal dialog that opened this one is to
    // close as well once it sees the report (the analysis dialog does).
    QWidget* report() const { return report_; }

  private:
    QWidget* reportOwner() const;

    QTableView* grid_ = nullptr;
    TextTableModel* model_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* report_ = nullptr;
};

// "История изменений..." of a chromatogram file; false when the database
// cannot be reached (said).
bool showChromatogramHistory(QWidget* near, db::CAnalysesDatabase& database,
                             const std::filesystem::path& file);

// The UTC time of an entry in local time, as the grids show times.
QString localEntryTime(const std::string& utc);

}  // namespace zelmora::gui
