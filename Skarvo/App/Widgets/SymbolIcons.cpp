// SymbolIcons.cpp

#include "Skarvo/App/Widgets/SymbolIcons.hpp"

#include <QApplication>
#include <QStyle>

#include <array>

namespace skarvo {

namespace {

struct SymbolEntry {
    const char* symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr std::array kSymbols{
    SymbolEntry{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"exclamationmark.circle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    SymbolEntry{"xmark.octagon.fill", "dialog-error", QStyle::SP_MessageBoxCritical},
    SymbolEntry{"clock.badge.xmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    SymbolEntry{"clock", "appointment-soon", QStyle::SP_BrowserReload},
    SymbolEntry{"minus.circle", "list-remove", QStyle::SP_DialogCancelButton},
    SymbolEntry{"network", "network-workgroup", QStyle::SP_DriveNetIcon},
    SymbolEntry{"rectangle.dashed.badge.record", "camera-video", QStyle::SP_DesktopIcon},
    SymbolEntry{"cursorarrow.click.2", "input-mouse", QStyle::SP_ArrowUp},
    SymbolEntry{"ipad.and.iphone", "phone", QStyle::SP_ComputerIcon},
    SymbolEntry{"headphones", "audio-headphones", QStyle::SP_MediaVolume},
    SymbolEntry{"rectangle.on.rectangle.slash", "window-close", QStyle::SP_TitleBarMinButton},
    SymbolEntry{"qrcode", "view-barcode-qr", QStyle::SP_FileDialogDetailedView},
    SymbolEntry{"trash", "user-trash", QStyle::SP_TrashIcon},
    SymbolEntry{"circle.fill", "media-record", QStyle::SP_DialogYesButton},
};

} // namespace

QIcon symbolIcon(const QString& symbol) {
    for (const SymbolEntry& entry : kSymbols) {
        if (symbol == QLatin1String(entry.symbol)) {
            const QIcon themed = QIcon::fromTheme(QLatin1String(entry.themeName));
            return themed.isNull() ? QApplication::style()->standardIcon(entry.fallback) : themed;
        }
    }
    return {};
}

} // namespace skarvo
