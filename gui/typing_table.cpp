#include "gui/typing_table.h"

namespace zelmora::gui {

CTypingTable::CTypingTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {}

}  // namespace zelmora::gui
