// SystemInputInjector.cpp
#include "HostKit/Input/SystemInputInjector.hpp"

#include "StreamCore/Input/KeyMap.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace skarvo {
namespace {

constexpr double kMaxScrollMagnitude = 2147483648.0;
constexpr double kLastPixel = 1.0; // one screen point is one pixel on this desktop

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

SystemInputInjector::SystemInputInjector(const InjectorBackends& backends, std::uint32_t windowID, std::int32_t pid,
                                         const PlaneRect& frame, CaptureGeometryProvider geometry,
                                         std::function<bool()> stopping, std::function<bool()> streamEnded)
    : backends_(backends), poster_(backends.makePoster()), focus_(backends.makeFocus()),
      menus_(backends.menus,
             [stopping, streamEnded] { return (stopping && stopping()) || (streamEnded && streamEnded()); }),
      windowID_(windowID), pid_(pid), geometry_(std::move(geometry)), stopping_(std::move(stopping)), frame_(frame),
      area_(frame) {
    if (stopping_)
        poster_->stopWhen(stopping_);
}

SystemInputInjector::~SystemInputInjector() {
    // Ascending usages: each release carries the modifiers still held after it.
    while (!heldModifierKeys_.empty()) {
        const std::uint16_t usage = *heldModifierKeys_.begin();
        heldModifierKeys_.erase(heldModifierKeys_.begin());
        if (const std::optional<std::uint16_t> virtualKey = KeyMap::macVirtualKey(usage))
            poster_->flagsChanged(*virtualKey, KeyDirection::up, heldFlags());
    }
}

void SystemInputInjector::retarget(std::uint32_t windowID) {
    windowID_ = windowID;
    frameCheckedAt_.reset();
    settled_ = false;
}

bool SystemInputInjector::settled() {
    if (settled_ && !focus_->lastAnswerStands())
        settled_ = false;
    return settled_;
}

void SystemInputInjector::refreshFrame(bool force) {
    const UptimeClock::time_point now = backends_.clock->now();
    if (!force && frameCheckedAt_ && now >= *frameCheckedAt_ && now - *frameCheckedAt_ <= kFrameRefresh)
        return;
    const std::optional<CaptureGeometry> geometry = geometry_ ? geometry_() : std::nullopt;
    if (!force && settled() && geometry == geometryRead_)
        return; // nothing on the desktop moved since the frame was read
    frameCheckedAt_ = now;
    geometryRead_ = geometry;
    try {
        if (const std::optional<PlaneRect> bounds = backends_.windows->bounds(windowID_))
            frame_ = *bounds;
        if (geometry && geometry->content.width > 0 && geometry->content.height > 0) {
            content_ = geometry->content;
            area_ = backends_.windows->locate(windowID_, geometry->capturedSize).value_or(frame_);
            return;
        }
    } catch (const std::exception&) {
        // A window server that does not answer leaves the last known frame in use.
    }
    area_ = frame_;
    content_ = PlaneRect{0, 0, 1, 1};
}

PlanePoint SystemInputInjector::screenPoint(double x, double y) {
    refreshFrame(false);
    const double fx = clamp01((x - content_.minX()) / content_.width);
    const double fy = clamp01((y - content_.minY()) / content_.height);
    // The far edge (minX + width) is the first pixel past the window: a touch at the picture's
    // right or bottom edge lands on the last pixel inside, not on whatever lies beyond.
    const auto inside = [](double start, double length, double at) {
        return std::max(start, std::min(at, start + length - kLastPixel));
    };
    return PlanePoint{inside(area_.minX(), area_.width, area_.minX() + area_.width * fx),
                      inside(area_.minY(), area_.height, area_.minY() + area_.height * fy)};
}

Modifiers SystemInputInjector::heldFlags() const {
    Modifiers flags;
    for (std::uint16_t usage : heldModifierKeys_)
        flags.insert(KeyMap::modifierForUsage(usage).value_or(Modifiers{}));
    return flags;
}

bool SystemInputInjector::ownsKeyboard() {
    if (settled())
        return true;
    const std::optional<std::int32_t> owner = focus_->keyboardOwner();
    return owner && *owner == pid_;
}

bool SystemInputInjector::focusWindow() {
    if (stopping())
        return false; // the session has ended: its window is not brought back
    if (ownsKeyboard())
        return true;
    refreshFrame(true);
    activate();
    return awaitKeyboard();
}

void SystemInputInjector::preparePress() {
    if (settled()) {
        refreshFrame(false); // the capture's geometry may have changed
        return;
    }
    // Where the focus can watch, the window is asked about before it is brought forward: asking
    // the window manager again would restack a window already in front, and so end the watch.
    const bool inFront = focus_->watches() && ownsKeyboard() && focus_->lastAnswerStands() &&
                         backends_.windows->activationState(windowID_) == ActivationOutcome::frontmost;
    if (!inFront) {
        activate();
        awaitKeyboard();
    }
    if (stopping())
        return;
    refreshFrame(true);
    // The frame was read after the watch began; what activating did may end it still.
    const bool stands = focus_->lastAnswerStands();
    settled_ = stands && (inFront || backends_.windows->activationState(windowID_) == ActivationOutcome::frontmost);
}

void SystemInputInjector::activate() {
    if (stopping())
        return;
    try {
        backends_.windowSystem->activate(windowID_);
    } catch (const std::exception&) {
    }
}

bool SystemInputInjector::awaitKeyboard() {
    const UptimeClock::time_point noted = backends_.clock->now();
    for (;;) {
        if (ownsKeyboard())
            return true;
        if (stopping())
            return false;
        const UptimeClock::time_point now = backends_.clock->now();
        if (now >= noted && now - noted >= kFocusWait)
            return false;
        backends_.sleep(kFocusPoll);
    }
}

void SystemInputInjector::idle() { poster_->textEnded(); }

void SystemInputInjector::pointer(PointerPost::Type type, double x, double y, std::int64_t clickState) {
    pointerAt(type, screenPoint(x, y), clickState);
}

void SystemInputInjector::pointerAt(PointerPost::Type type, PlanePoint point, std::int64_t clickState) {
    PointerPost post;
    post.type = type;
    post.point = point;
    post.clickState = clickState;
    post.flags = heldFlags();
    poster_->pointer(post);
}

void SystemInputInjector::key(const InputEvent::Key& key) {
    const std::optional<Modifiers> modifier = KeyMap::modifierForUsage(key.usage);
    const std::optional<std::uint16_t> virtualKey = KeyMap::macVirtualKey(key.usage);
    if (!modifier) {
        if (!virtualKey)
            return;
        if (key.down && !focusWindow())
            return; // the keyboard belongs to someone else: the key would land there
        poster_->key(*virtualKey, key.down ? KeyDirection::down : KeyDirection::up,
                     heldFlags().unionWith(key.modifiers), OptionRole::alt);
        return;
    }
    if (key.down) {
        if (heldModifierKeys_.count(key.usage) || !focusWindow())
            return;
        heldModifierKeys_.insert(key.usage);
    } else if (heldModifierKeys_.erase(key.usage) == 0) {
        return;
    }
    if (virtualKey)
        poster_->flagsChanged(*virtualKey, key.down ? KeyDirection::down : KeyDirection::up, heldFlags());
}

std::vector<std::u16string> SystemInputInjector::chunks(const std::u16string& units) {
    std::vector<std::u16string> cut;
    std::size_t start = 0;
    while (start < units.size()) {
        std::size_t end = std::min(start + kTextChunkUnits, units.size());
        if (end < units.size() && (units[end - 1] & 0xFC00) == 0xD800)
            --end;
        cut.push_back(units.substr(start, end - start));
        start = end;
    }
    return cut;
}

void SystemInputInjector::apply(const InputEvent& event) {
    using Kind = InputEvent::Kind;
    switch (event.kind()) {
    case Kind::mouseMove: {
        const auto& e = std::get<InputEvent::MouseMove>(event.value);
        pointer(PointerPost::Type::moved, e.x, e.y, 1);
        return;
    }
    case Kind::mouseDown: {
        const auto& e = std::get<InputEvent::MouseDown>(event.value);
        // The press goes wherever the pointer is: until the window manager has brought the
        // window forward, it may land on a window that covered it. Waiting for the activation
        // (its application gets the keyboard) keeps the first press of a switch on the window;
        // the press goes after the wait in any case, since pointer events are positional. The
        // frame is read after it: coming forward may have moved the window.
        preparePress();
        if (stopping())
            return;
        clickCount_ = std::max<std::int64_t>(1, e.clickCount);
        press_ = Press{e.x, e.y, screenPoint(e.x, e.y)};
        pointerAt(e.button == MouseButton::right ? PointerPost::Type::rightDown : PointerPost::Type::leftDown,
                  press_->point, clickCount_);
        return;
    }
    case Kind::mouseDrag: {
        const auto& e = std::get<InputEvent::MouseDrag>(event.value);
        press_.reset();
        pointer(e.button == MouseButton::right ? PointerPost::Type::rightDragged : PointerPost::Type::leftDragged, e.x,
                e.y, std::max<std::int64_t>(1, clickCount_));
        return;
    }
    case Kind::mouseUp: {
        const auto& e = std::get<InputEvent::MouseUp>(event.value);
        const std::optional<Press> press = std::exchange(press_, std::nullopt);
        const PointerPost::Type type = e.button == MouseButton::right ? PointerPost::Type::rightUp : PointerPost::Type::leftUp;
        // A tap: the release goes where the press went, even when the window's frame was read
        // again between them, so the two come at one point with no motion between.
        const PlanePoint point = press && press->x == e.x && press->y == e.y ? press->point : screenPoint(e.x, e.y);
        pointerAt(type, point, std::max<std::int64_t>(1, clickCount_));
        return;
    }
    case Kind::scroll: {
        const auto& e = std::get<InputEvent::Scroll>(event.value);
        const double dy = std::round(e.dy); // halves away from zero
        const double dx = std::round(e.dx);
        if (!(std::fabs(dy) < kMaxScrollMagnitude) || !(std::fabs(dx) < kMaxScrollMagnitude))
            return;
        pointer(PointerPost::Type::moved, e.x, e.y, 1);
        poster_->scroll(screenPoint(e.x, e.y), static_cast<std::int64_t>(dy), static_cast<std::int64_t>(dx),
                        heldFlags());
        return;
    }
    case Kind::key: key(std::get<InputEvent::Key>(event.value)); return;
    case Kind::text: {
        if (!focusWindow())
            return;
        const std::u16string units = UnicodeText::utf16(std::get<InputEvent::Text>(event.value).text);
        poster_->textComing(units);
        for (const std::u16string& chunk : chunks(units)) {
            if (stopping())
                return; // the rest of the text goes with the session
            poster_->text(chunk);
        }
        return;
    }
    case Kind::shortcut: deliver(std::get<InputEvent::Shortcut>(event.value).combo); return;
    }
}

ShortcutRoute SystemInputInjector::deliver(const KeyCombo& combo) {
    if (!focusWindow())
        return ShortcutRoute::unavailable();
    const ShortcutPlanner::Planned planned = backends_.planner->plan(combo);
    if (std::optional<std::string> title =
            menus_.press(planned.plan, planned.layoutID, pid_, backends_.clock->now()))
        return ShortcutRoute::menuItem(std::move(*title));
    if (!planned.plan.keyStroke)
        return ShortcutRoute::unavailable();
    const HostKeyStroke stroke = *planned.plan.keyStroke;
    // Option that the combo does not name was added to reach the character's level.
    const OptionRole option = stroke.modifiers.subtracting(planned.plan.modifiers).contains(Modifiers::option)
                                  ? OptionRole::levelThree
                                  : OptionRole::alt;
    if (!poster_->key(stroke.virtualKey, KeyDirection::down, stroke.modifiers, option))
        return ShortcutRoute::unavailable();
    poster_->key(stroke.virtualKey, KeyDirection::up, stroke.modifiers, option);
    return ShortcutRoute::keyEvent(stroke.virtualKey, stroke.modifiers);
}

std::vector<KeyCombo> SystemInputInjector::unavailableShortcuts(const std::vector<KeyCombo>& combos) {
    std::vector<KeyCombo> unavailable;
    for (const KeyCombo& combo : combos) {
        const ShortcutPlanner::Planned planned = backends_.planner->plan(combo);
        if (planned.plan.keyStroke)
            continue;
        if (!menus_.hasItem(planned.plan, planned.layoutID, pid_, backends_.clock->now()))
            unavailable.push_back(combo);
    }
    return unavailable;
}

std::string SystemInputInjector::currentKeyboardLayoutID() { return backends_.planner->currentLayoutID(); }

} // namespace skarvo
