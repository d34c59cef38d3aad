// HeaderView.cpp

#include "Skarvo/App/Views/HeaderView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

namespace skarvo {

namespace {

// Translates the server's state and the engine's problems into the words, colour and button shown
// for them. headerView switches on the status kind and calls listeningTitle or failureSubtitle for
// the states that need more detail. problemView works separately, pairing a message of the app's
// own with an optional detail, which for a stopped capture passes through captureStopDetail.
// Nothing is stored here, so both results follow from the arguments alone.
QString listeningTitle(const std::optional<HostState>& host) {
    // The stream is tested before the client, because a phone that streams would otherwise be
    // reported as merely connected.
    if (host && host->stream) {
        return appText("Streaming");
    }
    if (host && host->client) {
        return appText("Connected");
    }
    return appText("Waiting for a device");
}

// A stopped capture's reason as a sentence. The engine's fixed texts for a window or a sound
// source that went away are short labels (the phone-side tooling knows them), so they get words of
// their own; any other reason is shown as it came, as a sentence.
QString captureStopDetail(const std::string& error) {
    // These are exact, case-sensitive matches on the engine's text. If that text changes there,
    // the reason falls through to the general path below and is shown as "Window gone."
    if (error == "window gone") {
        return appText("The window was closed, or its program ended.");
    }
    if (error == "sound source gone") {
        return appText("The sound's source is no longer there.");
    }
    // The general path trims, raises the first letter and adds a full stop if none is there: "
    // encoder lost " becomes "Encoder lost."
    QString sentence = QString::fromStdString(error).trimmed();
    // An empty text has to leave here, since the next step writes to its first character.
    if (sentence.isEmpty()) {
        return sentence;
    }
    sentence[0] = sentence[0].toUpper();
    if (!sentence.endsWith(QLatin1Char('.'))) {
        sentence += QLatin1Char('.');
    }
    return sentence;
}

QString failureSubtitle(ServerFailure failure) {
    switch (failure) {
    case ServerFailure::listenerUnavailable:
        return appText("Couldn't open a network connection. Click Restart to try again.");
    case ServerFailure::listenerFailed:
        return appText("Lost the network connection. Trying again on its own.");
    case ServerFailure::keychainUnreadable:
        return appText("Couldn't read or save this computer's pairing info in its data folder ($XDG_DATA_HOME, by "
                       "default ~/.local/share). Check that the folder can be read and written, then click Restart.");
    }
    // Reached only by a value outside the cases above; the subtitle is then an empty string.
    return {};
}

} // namespace

HeaderView headerView(const ServerStatus& status, const std::optional<HostState>& host) {
    HeaderView view;
    switch (status.kind()) {
    case ServerStatus::Kind::stopped:
        // The braces fill HeaderView by position: dot, title, subtitle, button title, action,
        // detail. Reordering the struct's fields means changing every such list in this switch.
        view = {Tone::secondary, appText("Off"), std::nullopt, appText("Start"), HeaderAction::startServer, std::nullopt};
        break;
    case ServerStatus::Kind::waitingForPermissions:
        view = {Tone::orange, appText("Waiting for permissions"),
                appText("It starts on its own once both permissions are on."), appText("Start"),
                HeaderAction::startServer, std::nullopt};
        break;
    case ServerStatus::Kind::starting:
        view = {Tone::secondary, appText("Starting…"), std::nullopt, appText("Stop"), HeaderAction::stop, std::nullopt};
        break;
    case ServerStatus::Kind::listening:
        view = {Tone::green, listeningTitle(host), std::nullopt, appText("Stop"), HeaderAction::stop, std::nullopt};
        break;
    case ServerStatus::Kind::failed: {
        // Dereferenced without a check, which relies on failure() being set whenever the kind is
        // failed.
        const ServerStatusFailed& failed = *status.failure();
        view = {Tone::red, appText("Not running"), failureSubtitle(failed.failure), appText("Restart"),
                HeaderAction::startServer, std::nullopt};
        if (failed.detail) {
            view.detail = QString::fromStdString(*failed.detail);
        }
        break;
    }
    }
    return view;
}

ProblemView problemView(const HostProblem& problem) {
    switch (problem.kind()) {
    case HostProblem::Kind::revokeFailed: {
        // as<>() is dereferenced unchecked here and in the cases below, so the type asked for must
        // match the case label.
        const auto& revoke = *problem.as<HostProblem::RevokeFailed>();
        return {appText("Couldn't unpair %1. Try again.").arg(QString::fromStdString(revoke.deviceName)),
                QString::fromStdString(revoke.detail)};
    }
    case HostProblem::Kind::deviceOutdated:
        return {appText("Your iPhone or iPad needs a newer version of the app to connect. Update it from the App "
                        "Store."),
                QString::fromStdString(problem.as<HostProblem::DeviceOutdated>()->detail)};
    // A blank reason gives a detail that is present but empty, because captureStopDetail returns a
    // string and not an optional.
    case HostProblem::Kind::captureStopped:
        return {appText("The window's picture stopped. Pick the window again on your iPhone or iPad."),
                captureStopDetail(problem.as<HostProblem::CaptureStopped>()->detail)};
    case HostProblem::Kind::malformedData:
        return {appText("The device sent data that made no sense, so it was disconnected. It can connect again right "
                        "away."),
                std::nullopt};
    case HostProblem::Kind::settingsSetAside:
        return {appText("The settings file couldn't be read, so the settings start from their defaults. The damaged "
                        "file is kept beside it."),
                QString::fromStdString(problem.as<HostProblem::SettingsSetAside>()->keptCopy)};
    }
    return {};
}

} // namespace skarvo
