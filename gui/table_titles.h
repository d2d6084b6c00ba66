#pragma once
// Column titles of the program's tables are read in full: a column is never
// narrower than its title needs, whatever width the grid's own layout gives.

class QTableView;

namespace zelmora::gui {

// Widens every column of `table` to at least what its title needs; columns
// set wider keep their width.
void widenColumnsToTitles(QTableView* table);

}  // namespace zelmora::gui
