#pragma once
// A table of values the operator types in, as in a spreadsheet: typing into
// a cell edits that cell, or nothing when the cell cannot be edited. The
// item views' type-to-search, which would jump to another row whose text
// starts with the letters typed ("Пентан" landing on "Пропан") and let the
// next Tab and number change that row, is switched off.

#include <QTableWidget>

namespace zelmora::gui {

class CTypingTable : public QTableWidget {
    Q_OBJECT
  public:
    CTypingTable(int rows, int columns, QWidget* parent = nullptr);

    void keyboardSearch(const QString&) override {}
};

}  // namespace zelmora::gui
