// ConnectionView.cpp

#include "Skarvo/App/Views/ConnectionView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

#include <algorithm>

namespace skarvo {

// Builds what is shown about the connected phone from a snapshot of the engine's state, without
// changing or keeping any of it. connectionView picks one of three bodies in a fixed order:
// unpaired first, then no stream, then the stream with its rows from streamRows. listeningSummary
// supplies the sound line and can also be called on its own.
QString listeningSummary(const ListenState& state) {
    // Stays null both when no source is set and when the source has no app name; either way the
    // wording for the whole computer's sound is used.
    const std::string* name = state.source ? state.source->appName() : nullptr;
    if (name != nullptr) {
        const QString app = QString::fromStdString(*name);
        return state.isMacMuted ? appText("Sending sound from %1. This computer's speakers are muted.").arg(app)
                                : appText("Sending sound from %1").arg(app);
    }
    return state.isMacMuted ? appText("Sending all of this computer's sound. Its speakers are muted.")
                            : appText("Sending all of this computer's sound");
}

namespace {

// Formats by the locale passed in, so 12.34 becomes "12.3" in English and "12,3" in German.
QString oneFractionDigit(double value, const QLocale& locale) {
    return locale.toString(value, 'f', 1);
}

std::vector<StatRow> streamRows(const HostStreamInfo& stream, const std::optional<HostStreamStats>& stats,
                                const QLocale& locale) {
    std::vector<StatRow> rows;
    rows.push_back({appText("Size"), QStringLiteral("%1 \u00D7 %2").arg(stream.stream.pixelWidth).arg(stream.stream.pixelHeight)});
    rows.push_back({appText("Codec"), stream.stream.codec == VideoCodec::hevc ? QStringLiteral("HEVC") : QStringLiteral("H.264")});
    // Size and codec come from the stream itself and are known before any measurement. Until stats
    // arrive, one placeholder row stands where the three measured rows will be.
    if (!stats) {
        rows.push_back({appText("Stats"), appText("Waiting for the first numbers")});
        return rows;
    }
    rows.push_back({appText("Frame rate"), appText("%1 / %2 fps").arg(stats->framesPerSecond).arg(stream.stream.fps)});
    rows.push_back({appText("Bit rate"), appText("%1 Mbps").arg(oneFractionDigit(stats->megabitsPerSecond, locale))});
    rows.push_back({appText("Capture + encode"), appText("%1 ms").arg(oneFractionDigit(stats->captureToEncode.count(), locale))});
    return rows;
}

} // namespace

std::optional<ConnectionView> connectionView(const std::optional<HostState>& host, const QLocale& locale) {
    if (!host || !host->client) {
        return std::nullopt;
    }
    const PairedDevice& client = *host->client;
    // A phone unpaired while connected keeps its session until the engine closes it; every
    // member must match, so a device paired again under the same ID with a new key counts too.
    const bool isRevoked = std::find(host->pairedDevices.begin(), host->pairedDevices.end(), client) ==
                           host->pairedDevices.end();

    ConnectionView view;
    view.deviceName = QString::fromStdString(client.name);
    // Set before the body is chosen, so the sound line also appears when a phone listens without
    // having picked a window.
    if (host->listening && !isRevoked) {
        view.listeningLine = listeningSummary(*host->listening);
    }
    // Tested before the stream, because a revoked phone may still have one; its window and numbers
    // are then left out of the view.
    if (isRevoked) {
        view.body = ConnectionView::Body::unpairedDisconnecting;
        view.bodyText = appText("Unpaired. Disconnecting…");
        return view;
    }
    if (!host->stream) {
        view.body = ConnectionView::Body::noWindow;
        view.bodyText = appText("No window yet. Pick one on the device.");
        return view;
    }
    view.body = ConnectionView::Body::stream;
    view.windowTitle = QString::fromStdString(host->stream->windowTitle);
    view.appName = QString::fromStdString(host->stream->appName);
    view.rows = streamRows(*host->stream, host->stats, locale);
    if (host->isStreamedWindowOnScreen == false) {
        view.offScreenNote = appText("This window is on another desktop or minimized, so taps and keys don't reach "
                                     "it. Bring it back here to use it.");
    }
    return view;
}

} // namespace skarvo
