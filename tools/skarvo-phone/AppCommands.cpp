// AppCommands.cpp
#include "tools/skarvo-phone/AppCommands.hpp"

#include "StreamCore/Overview/OverviewImage.hpp"
#include "tools/skarvo-phone/OverviewCommands.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <fstream>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;

// Sends one request per command to the host and then reads what arrives until the answer or a
// deadline. Messages that are not the answer are printed and passed over, so a command copes with
// other traffic on the same connection. The wait is turned into a fixed point in time, which means
// that such traffic cannot prolong it. The list and launch commands stop at their answer, whereas
// the icon command keeps reading until nothing more comes.
Clock::time_point deadlineAfter(std::chrono::nanoseconds wait) { return Clock::now() + wait; }

} // namespace

// An app with two other names gives, for example, "com.example.notes running Notes [Memo;
// Jotter]"; without other names the brackets are left out.
std::string AppCommands::describe(const LaunchableApp& app) {
    std::string text = app.bundleID + " " + (app.isRunning ? "running" : "-") + " " + app.displayName;
    if (app.otherNames.empty())
        return text;
    text += " [";
    for (std::size_t index = 0; index < app.otherNames.size(); ++index)
        text += (index ? "; " : "") + app.otherNames[index];
    return text + "]";
}

// The first app list to arrive is taken as the answer. Nothing is returned once receive gives no
// further message, and callers must test for that.
std::optional<AppList> AppCommands::requestList(PhoneClient& client, Clock::time_point deadline, const Print& print) {
    client.send(ControlMessage{ControlMessage::AppListRequest{}});
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        if (const auto* list = std::get_if<ControlMessage::AppList>(&message->value))
            return list->list;
    }
    return std::nullopt;
}

int AppCommands::apps(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                      const Print& print, const Line& line) {
    // The deadline is worked out before the request is sent, so sending counts towards the wait.
    const std::optional<AppList> list = requestList(client, deadlineAfter(wait), print);
    if (!list)
        return 1;
    // The search limit applies to matches alone; without a search the whole list is printed in the
    // order the host gave.
    const std::vector<LaunchableApp> shown = arguments.search ? list->matching(*arguments.search, kSearchLimit) : list->apps;
    for (const LaunchableApp& app : shown)
        line(describe(app));
    return 0;
}

// Having no sentence means success, so launch turns an empty result into exit code 0 and a
// sentence into 1.
std::optional<std::string> AppCommands::launchRefusal(const AppLaunch& launch) {
    const std::string app = "\"" + launch.bundleID + "\"";
    switch (launch.outcome) {
    case AppLaunchOutcome::opened:
    case AppLaunchOutcome::noWindow: // it opened; the window is the app's to show
        return std::nullopt;
    case AppLaunchOutcome::notInCatalog:
        return "the host has no app " + app + " to launch (notInCatalog); `apps` lists the ones it has";
    case AppLaunchOutcome::failed:
        return "the host could not open " + app + " (failed)";
    case AppLaunchOutcome::busy:
        return "the host was still launching another app and did nothing (busy); try again";
    }
    // Covers a value outside the enumerators, which would otherwise fall off the end without a
    // result.
    return "the host did not launch " + app;
}

int AppCommands::launch(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                        const Print& print, const Line& note) {
    client.send(ControlMessage{ControlMessage::LaunchApp{arguments.bundleID}});
    const Clock::time_point deadline = deadlineAfter(wait);
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        const auto* launched = std::get_if<ControlMessage::AppLaunched>(&message->value);
        if (!launched)
            continue;
        if (const std::optional<std::string> refusal = launchRefusal(launched->launch)) {
            note("skarvo-phone: " + *refusal);
            return 1;
        }
        return 0;
    }
    // The cast drops fractions of a second: a wait of 2.5 s is reported as 2 s.
    note("skarvo-phone: no answer to the launch within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s");
    return 1;
}

int AppCommands::icons(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                       const Print& print, const Line& note) {
    client.send(ControlMessage{ControlMessage::AppIconRequest{arguments.bundleIDs}});
    const Clock::time_point deadline = deadlineAfter(wait);
    // Icons are not counted against the request, so this goes on until receiveAny gives nothing,
    // even after the last one has come. The result is then 0, also when no icon arrived.
    while (std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline)) {
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            print(*message);
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        if (frame.kind != FrameKind::Image)
            continue;
        const OverviewImage image = OverviewImage::fromPayload(frame.payload);
        // Overview images can have other subjects than an app; those are passed over.
        const auto* app = std::get_if<OverviewImage::Subject::App>(&image.subject.value);
        if (!app)
            continue;
        note("icon " + app->bundleID + ": " + std::to_string(image.pixelWidth) + " x " + std::to_string(image.pixelHeight));
        const std::optional<std::string> name = OverviewCommands::iconFileName(app->bundleID);
        // The size has already been noted at this point, so an icon without a directory or a
        // usable file name is still reported, just not written.
        if (!arguments.directory || !name)
            continue;
        // Truncating means that an icon arriving again under the same name replaces the earlier
        // file.
        std::ofstream file(*arguments.directory / *name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data.data()), static_cast<std::streamsize>(image.data.size()));
        // A file that could not be opened ends here as well, because writing to a failed stream
        // leaves it failed. The throw also stops the reading of further icons.
        if (!file)
            throw PhoneError(PhoneError::Kind::Output, "cannot write " + (*arguments.directory / *name).string());
    }
    return 0;
}

} // namespace skarvo
