#include "gui/table_titles.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace zelmora::gui {

void widenColumnsToTitles(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        if (table->isColumnHidden(c) || header->sectionResizeMode(c) == QHeaderView::Stretch)
            continue;
        table->setColumnWidth(c, std::max(table->columnWidth(c), header->sectionSizeHint(c)));
    }
}

}  // namespace zelmora::gui
