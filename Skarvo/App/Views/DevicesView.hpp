// DevicesView.hpp
//
// The paired phones: the pair button (only while the server listens), the list in stored order
// with the connected one marked, and the inline confirmation of at most one unpairing.
#pragma once

#include "HostKit/Core/HostState.hpp"
#include "Skarvo/Model/ServerStatus.hpp"
#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace skarvo {

struct DeviceEntry {
    PairedDevice device;
    bool isConnected = false;
    QString name;       // verbatim
    QString pairedText; // "Paired <date>"
    // Present while this device's unpairing waits for confirmation; the row is then replaced.
    struct Confirmation {
        QString title;
        QString message;
        bool operator==(const Confirmation&) const = default;
    };
    std::optional<Confirmation> confirmation;

    bool operator==(const DeviceEntry&) const = default;
};

struct DevicesView {
    QString title;
    QString pairButtonTitle;
    bool pairEnabled = false;
    std::optional<QString> emptyText;
    std::vector<DeviceEntry> entries;

    bool operator==(const DevicesView&) const = default;
};

DevicesView devicesView(const ServerStatus& status, const std::optional<HostState>& host,
                        const std::optional<PeerID>& confirming, const QLocale& locale);

} // namespace skarvo
