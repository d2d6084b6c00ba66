#pragma once
// The pictures of the commands: the program's own drawings (gui/icons/*.svg,
// built into the program), drawn sharp at the sizes bands and menus ask for.
// Menus and bands take them from the command table, the instrument bands
// from here by name.

#include <QIcon>

namespace zelmora::gui {

// The picture named `name` (the file name without ".svg"); a null icon when
// the program has no such drawing, so that a misspelt name is caught by the
// tests rather than shown as an empty button.
QIcon commandIcon(const char* name);

}  // namespace zelmora::gui
