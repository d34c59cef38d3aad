// SymbolIcons.hpp
//
// The symbol names the views use, mapped in one table to freedesktop icon names, with a style icon
// of Qt's own where the theme has none, so every symbol shows something on a bare X server.
#pragma once

#include <QIcon>
#include <QString>

namespace skarvo {

// The icon for a symbol name; an empty icon for a name the table does not know.
QIcon symbolIcon(const QString& symbol);

} // namespace skarvo
