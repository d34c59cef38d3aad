// OverviewCommands.cpp
#include "tools/skarvo-phone/OverviewCommands.hpp"

#include "StreamCore/Overview/IconPlanner.hpp"
#include "StreamCore/Overview/OverviewImage.hpp"
#include "StreamCore/Overview/ThumbnailPlanner.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <unordered_set>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;

// Turns the wait into one fixed point in time. The receive calls of a command all get this same
// point, so a message that arrives does not extend the wait.
Clock::time_point overviewDeadline(std::chrono::nanoseconds wait) { return Clock::now() + wait; }

const char* sectionName(OverviewSection::Kind kind) {
    switch (kind) {
    case OverviewSection::Kind::currentDesktop: return "current-desktop";
    case OverviewSection::Kind::elsewhere: return "elsewhere";
    case OverviewSection::Kind::closed: return "closed";
    }
    // Reached only for a value outside the three kinds; the line then starts with an empty section
    // name.
    return "";
}

// The full list, once the host sends it; what else arrives is printed.
std::optional<OverviewList> askForOverview(PhoneClient& client, bool watch, Clock::time_point deadline,
                                        const OverviewCommands::Print& print) {
    // With `watch` set, the request also asks for later changes; only overview() passes it on,
    // thumbs() and icons() ask for a single list.
    client.send(ControlMessage{ControlMessage::OverviewRequest{OverviewRequest{watch}}});
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        // Printed before it is examined, so the list itself and an error show up in the output
        // too.
        print(*message);
        if (const auto* overview = std::get_if<ControlMessage::Overview>(&message->value))
            return overview->list;
        // An error message ends the wait early, with the same empty result as a passed deadline.
        if (message->kind() == ControlMessage::Kind::error)
            return std::nullopt;
    }
    return std::nullopt;
}

// The next picture the host sends before the deadline; control messages on the way are printed.
std::optional<OverviewImage> nextPicture(PhoneClient& client, Clock::time_point deadline,
                                         const OverviewCommands::Print& print) {
    // receiveAny() yields control messages and frames alike, so messages that arrive between
    // pictures still reach `print`.
    while (std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline)) {
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            print(*message);
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        // Frames of another kind are skipped without a note, and the loop waits on with the same
        // deadline.
        if (frame.kind == FrameKind::Image)
            return OverviewImage::fromPayload(frame.payload);
    }
    return std::nullopt;
}

void writePicture(const std::filesystem::path& path, const Bytes& bytes) {
    // An existing file of the same name is replaced, so a picture that comes twice leaves the
    // later one.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays in the failed state through the write, so this one test
    // covers both a missing directory and a failed write.
    if (!file)
        throw PhoneError(PhoneError::Kind::Output, "cannot write " + path.string());
}

} // namespace

// Walks the sections in the order the list gives them with a default filter. A list without
// windows gives an empty text.
std::string OverviewCommands::describe(const OverviewList& list) {
    std::string text;
    for (const OverviewSection& section : list.sections(OverviewFilter{}))
        for (const OverviewWindow& window : section.windows)
            text += std::string(sectionName(section.kind)) + " " + std::to_string(window.id) + " " +
                    std::string(rawValue(window.placement)) + " " + window.appName + ": " + window.title + "\n";
    return text;
}

std::optional<std::string> OverviewCommands::iconFileName(const std::string& bundleID) {
    // The first character is checked apart, because '.' is allowed further on: this keeps out
    // "..", "." and hidden files.
    if (bundleID.empty() || bundleID.front() == '.')
        return std::nullopt;
    const bool plain = std::all_of(bundleID.begin(), bundleID.end(), [](char c) {
        // Spelled-out ASCII ranges do not depend on the locale. As '/' is not among them, the name
        // cannot lead into another directory: "org.example.app" gives "org.example.app.png", "a/b"
        // gives none.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
    if (!plain)
        return std::nullopt;
    return bundleID + ".png";
}

int OverviewCommands::overview(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                               const Print& print, const Note& note) {
    // Taken before the request, so the time spent on the list counts: with a wait of 10 seconds
    // and a list after 3, watching lasts about 7 more.
    const Clock::time_point deadline = overviewDeadline(wait);
    std::optional<OverviewList> list = askForOverview(client, arguments.watch, deadline, print);
    if (!list) {
        note("skarvo-phone: no overview within the wait");
        return 1;
    }
    note(describe(*list));
    if (!arguments.watch)
        return 0;
    // Ends when nothing more arrives before the deadline, which is the normal end of watching and
    // therefore returns 0.
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        if (const auto* changes = std::get_if<ControlMessage::OverviewChanges>(&message->value)) {
            // Changes are relative to the list before them, so each one is applied to the last
            // result and in order of arrival; skipping one would leave later lists wrong.
            list = list->applying(changes->changes);
            note(describe(*list));
        }
    }
    return 0;
}

int OverviewCommands::thumbs(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                             const Print& print, const Note& note) {
    const Clock::time_point deadline = overviewDeadline(wait);
    const std::optional<OverviewList> list = askForOverview(client, false, deadline, print);
    if (!list) {
        note("skarvo-phone: no overview within the wait");
        return 1;
    }
    // Every listed window is "visible", in the switcher's order.
    std::vector<std::uint32_t> order;
    // The planner takes both: the set says which windows are on view, the vector in which order
    // they stand. Both are filled from the same windows.
    std::unordered_set<std::uint32_t> visible;
    for (const OverviewWindow& window : list->switcherWindows(std::nullopt)) {
        order.push_back(window.id);
        visible.insert(window.id);
    }
    ThumbnailPlanner planner;
    const std::optional<ThumbnailRequest> request = planner.request(visible, order, arguments.maxPixelSize);
    // Without a request there is nothing to wait for, and that counts as success.
    if (!request)
        return 0;
    client.send(ControlMessage{ControlMessage::ThumbnailRequest{*request}});
    // Filled from the request and not from the list, so that only windows the planner really asked
    // for decide the exit code.
    std::set<std::uint32_t> missing(request->windowIDs.begin(), request->windowIDs.end());
    while (!missing.empty()) {
        const std::optional<OverviewImage> image = nextPicture(client, deadline, print);
        // Time is up; the windows still in `missing` are named below and make the result 1.
        if (!image)
            break;
        const auto* window = std::get_if<OverviewImage::Subject::Window>(&image->subject.value);
        // App icons and pictures that are not JPEG do not count as an answer, so their window
        // stays missing.
        if (!window || image->format != OverviewImage::Format::jpeg)
            continue;
        // Erasing an ID that is not in the set does nothing, so a second picture of a window is
        // harmless to the count but is still noted and written.
        missing.erase(window->id);
        note("thumbnail " + std::to_string(window->id) + ": " + std::to_string(image->pixelWidth) + " x " +
             std::to_string(image->pixelHeight) + ", " + std::to_string(image->data.size()) + " bytes");
        // The file name comes from the number alone, such as 42.jpg, so no text from the host gets
        // into the path.
        if (arguments.directory)
            writePicture(*arguments.directory / (std::to_string(window->id) + ".jpg"), image->data);
    }
    for (std::uint32_t id : missing)
        note("no thumbnail of window " + std::to_string(id));
    return missing.empty() ? 0 : 1;
}

int OverviewCommands::icons(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                            const Print& print, const Note& note) {
    const Clock::time_point deadline = overviewDeadline(wait);
    const std::optional<OverviewList> list = askForOverview(client, false, deadline, print);
    if (!list) {
        note("skarvo-phone: no overview within the wait");
        return 1;
    }
    IconPlanner planner;
    // The batches are moved out of the planner's returned vector, which is why the loop variable
    // is a non-const reference. All requests go out before the first picture is read.
    for (std::vector<std::string>& batch : planner.requests(*list, {}))
        client.send(ControlMessage{ControlMessage::AppIconRequest{std::move(batch)}});
    // No count of expected icons is kept, so this runs until the deadline and the result is 0
    // however many came.
    while (const std::optional<OverviewImage> image = nextPicture(client, deadline, print)) {
        const auto* app = std::get_if<OverviewImage::Subject::App>(&image->subject.value);
        if (!app)
            continue;
        note("icon " + app->bundleID + ": " + std::to_string(image->pixelWidth) + " x " +
             std::to_string(image->pixelHeight));
        // An icon whose bundle ID makes no acceptable file name is still noted, only not written.
        const std::optional<std::string> name = iconFileName(app->bundleID);
        if (arguments.directory && name)
            writePicture(*arguments.directory / *name, image->data);
    }
    return 0;
}

int OverviewCommands::activate(PhoneClient& client, const OverviewArguments& arguments, std::chrono::nanoseconds wait,
                               const Print& print) {
    client.send(ControlMessage{ControlMessage::ActivateWindow{arguments.windowID}});
    // The wait starts after the request has been sent.
    const Clock::time_point deadline = overviewDeadline(wait);
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        // Other messages, errors included, are printed and the wait goes on; here an error does
        // not end it early as it does in askForOverview().
        if (message->kind() == ControlMessage::Kind::windowActivated)
            return 0;
    }
    return 1;
}

} // namespace skarvo
