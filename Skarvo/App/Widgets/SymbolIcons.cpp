// SymbolIcons.cpp

#include "Skarvo/App/Widgets/SymbolIcons.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>

#include <array>

namespace skarvo {

namespace {

struct SymbolEntry {
    const char* symbol;
    const char* themeName;
    // A style glyph that shows the same thing, where the style has one; NoIcon: none rather than
    // an unrelated picture.
    QStyle::StandardPixmap fallback;
};

constexpr auto kNone = static_cast<QStyle::StandardPixmap>(-1);

constexpr std::array kSymbols{
    SymbolEntry{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.circle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    SymbolEntry{"xmark.octagon.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"clock.badge.xmark", "appointment-missed", kNone},
    SymbolEntry{"clock", "appointment-soon", kNone},
    SymbolEntry{"minus.circle", "list-remove", kNone},
    SymbolEntry{"network", "network-workgroup", QStyle::SP_DriveNetIcon},
    SymbolEntry{"rectangle.dashed.badge.record", "camera-video", kNone},
    SymbolEntry{"cursorarrow.click.2", "input-mouse", kNone},
    SymbolEntry{"ipad.and.iphone", "phone", kNone},
    SymbolEntry{"headphones", "audio-headphones", QStyle::SP_MediaVolume},
    SymbolEntry{"rectangle.on.rectangle.slash", "window-close", kNone},
    SymbolEntry{"qrcode", "view-barcode-qr", kNone},
    SymbolEntry{"trash", "user-trash", QStyle::SP_TrashIcon},
};

// The icon theme GTK desktops name in their settings, or GTK's own default where it is installed.
QString desktopIconTheme() {
    QStringList settings;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    settings << config + QStringLiteral("/gtk-3.0/settings.ini") << QStringLiteral("/etc/gtk-3.0/settings.ini");
    for (const QString& path : settings) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            continue;
        }
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("gtk-icon-theme-name"))) {
                const QString name = line.section(QLatin1Char('='), 1).trimmed().remove(QLatin1Char('"'));
                if (!name.isEmpty()) {
                    return name;
                }
            }
        }
    }
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons/Adwaita"),
                                                           QStandardPaths::LocateDirectory)) {
        if (QFile::exists(folder + QStringLiteral("/index.theme"))) {
            return QStringLiteral("Adwaita");
        }
    }
    return {};
}

} // namespace

void useDesktopIconTheme() {
    // A desktop with a platform theme (GNOME, KDE, ...) has told Qt its icon theme already; on a
    // plain window manager Qt knows none and every lookup would miss.
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QStringLiteral("hicolor")) {
        return;
    }
    const QString desktop = desktopIconTheme();
    if (!desktop.isEmpty()) {
        QIcon::setThemeName(desktop);
    }
}

QIcon symbolIcon(const QString& symbol) {
    for (const SymbolEntry& entry : kSymbols) {
        if (symbol != QLatin1String(entry.symbol)) {
            continue;
        }
        // Newer themes keep many icons only in their symbolic form.
        for (const QString& name : {QLatin1String(entry.themeName) + QString(),
                                    QLatin1String(entry.themeName) + QStringLiteral("-symbolic")}) {
            const QIcon themed = QIcon::fromTheme(name);
            if (!themed.isNull()) {
                return themed;
            }
        }
        return entry.fallback == kNone ? QIcon() : QApplication::style()->standardIcon(entry.fallback);
    }
    return {};
}

} // namespace skarvo
