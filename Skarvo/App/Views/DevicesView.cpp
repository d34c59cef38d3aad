// DevicesView.cpp

#include "Skarvo/App/Views/DevicesView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

#include <QDateTime>

#include <cmath>

namespace skarvo {

namespace {

// Lists the paired devices as ready-made rows and decides which one is marked connected and which
// one asks for confirmation. devicesView fills the title and the pair button first, then makes one
// entry per stored device, using pairedOn for the date text. It keeps nothing between calls: the
// ID awaiting confirmation is passed in each time.
QString pairedOn(Date pairedAt, const QLocale& locale) {
    // Rounds down instead of toward zero, so -0.5 becomes -1 and stays before the epoch.
    const auto seconds = static_cast<qint64>(std::floor(pairedAt.unixSeconds()));
    // The calendar day is taken in the computer's local time zone.
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
    return appText("Paired %1").arg(locale.toString(day, QLocale::ShortFormat));
}

} // namespace

DevicesView devicesView(const ServerStatus& status, const std::optional<HostState>& host,
                        const std::optional<PeerID>& confirming, const QLocale& locale) {
    DevicesView view;
    view.title = appText("Paired devices");
    view.pairButtonTitle = appText("Pair Device…");
    view.pairEnabled = status.kind() == ServerStatus::Kind::listening;
    if (!host || host->pairedDevices.empty()) {
        view.emptyText = appText("No paired devices yet.");
        return view;
    }
    for (const PairedDevice& device : host->pairedDevices) {
        DeviceEntry entry;
        entry.device = device;
        // Compares IDs only, unlike connectionView, which compares the whole device.
        entry.isConnected = host->client && host->client->id == device.id;
        entry.name = QString::fromStdString(device.name);
        entry.pairedText = pairedOn(device.pairedAt, locale);
        if (confirming && *confirming == device.id) {
            entry.confirmation = DeviceEntry::Confirmation{
                appText("Unpair %1?").arg(entry.name),
                entry.isConnected ? appText("It disconnects right away. To connect again, it has to scan a new QR code.")
                                  : appText("To connect again, it has to scan a new QR code.")};
        }
        view.entries.push_back(std::move(entry));
    }
    return view;
}

} // namespace skarvo
