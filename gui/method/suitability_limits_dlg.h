#pragma once
// "Пределы пригодности системы": the limits a method sets for its
// components' peaks before a run may be reported — minimum plate number,
// maximum symmetry factor, minimum resolution and signal-to-noise per
// injection, maximum RSD of area and retention time over the replicate
// injections — and the blank chromatogram whose baseline gives the noise.
// One row per component of the method (and per component that has limits
// but is no longer in the method); an empty cell is no limit.
//
// The dialog edits a copy; accept() checks every cell (a number of at least
// 0, or empty) and only then hands the limits over.

#include <QDialog>

#include "method/method_records.h"

class QLineEdit;
class QTableWidget;

namespace zelmora::gui {

class CSuitabilityLimitsDlg : public QDialog {
    Q_OBJECT
  public:
    CSuitabilityLimitsDlg(const Method& method, const QString& methodName,
                          QWidget* parent = nullptr);

    // The limits as accepted (valid after accept()).
    const SuitabilitySettings& limits() const { return limits_; }
    QTableWidget* table() const { return table_; }
    QLineEdit* blankBox() const { return blank_; }

    void accept() override;

  private:
    SuitabilitySettings limits_;
    QTableWidget* table_ = nullptr;
    QLineEdit* blank_ = nullptr;
};

// Opens the dialog on the method `name` of the methods folder and writes the
// method back on OK, following the access level as the method editor does:
// "Начинающий" is refused before the dialog opens, "Опытный" is asked. True
// when the limits were saved.
bool EditMethodSuitabilityLimits(const std::string& name, int accessLevel, QWidget* parent);

}  // namespace zelmora::gui
