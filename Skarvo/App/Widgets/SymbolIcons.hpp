// SymbolIcons.hpp
//
// The symbol names the views use, mapped in one table to freedesktop icon names, looked up in the
// desktop's icon theme (plain or symbolic), with a style icon of Qt's own only where it shows the
// same thing: no icon is better than an unrelated one.
#pragma once

#include <QIcon>
#include <QString>

namespace skarvo {

// Makes Qt look icons up in the desktop's theme where it knows none (a plain window manager):
// the theme GTK's settings name, else GTK's default, Adwaita, where installed. Call once the
// application exists.
void useDesktopIconTheme();

// The icon for a symbol name; an empty icon for a name the table does not know.
QIcon symbolIcon(const QString& symbol);

} // namespace skarvo
