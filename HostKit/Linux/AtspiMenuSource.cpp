// AtspiMenuSource.cpp
#include "HostKit/Linux/AtspiMenuSource.hpp"

#include "HostKit/Linux/AtspiKeyBinding.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <atspi/atspi.h>

#include <deque>
#include <map>
#include <utility>

namespace skarvo {

// The items handed out, by handle, each with a reference on its object. A walk of a process
// replaces that process's items; items of processes that have ended go at every walk.
struct AtspiHeldItems {
    // Everything needed to press the item later: the object, the index of its action, and the
    // process whose next walk replaces it.
    struct Item {
        AtspiAccessible* object = nullptr;
        int action = 0;
        std::int32_t pid = 0;
    };
    std::map<std::uint64_t, Item> items;
    // Handles only count up and are not reused, so a handle kept from before a walk finds nothing
    // in the map and reads as stale instead of naming some newer item.
    std::uint64_t nextHandle = 1;

    ~AtspiHeldItems() { dropIf([](const Item&) { return true; }); }

    // Gives back the object's reference before its entry goes. erase returns the following entry,
    // so the loop steps forward itself only when the item stays.
    template <class Test> void dropIf(Test test) {
        for (auto at = items.begin(); at != items.end();) {
            if (test(at->second)) {
                g_object_unref(at->second.object);
                at = items.erase(at);
            } else {
                ++at;
            }
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Containers between an application and its menu bar: windows and the boxes GTK and Qt lay
// them out in. Content (lists, tables, documents) is not searched.
constexpr int kBarSearchDepth = 4;
// Bounds the search in wide windows: each object taken from the queue counts as one visit, whether
// or not it turns out to be a container.
constexpr int kBarSearchVisits = 512;

bool holdsMenuBar(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME: return true;
    default: return false;
    }
}

bool isMenuItem(AtspiRole role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

// A library call's outcome: its error, and whether it ran into the call timeout.
class Call {
public:
    // The clock starts here, so a Call has to be declared right before the library call it
    // measures and judged right after it. Unrelated work in between would count towards the
    // timeout.
    Call() : started_(Clock::now()) {}
    ~Call() {
        if (error)
            g_error_free(error);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool failed() const { return error != nullptr; }
    // The library reports a timeout as an ordinary error, so the time spent tells them apart: with
    // a limit of 250 ms, an error after 225 ms or more counts as a timeout, and one after 10 ms is
    // a plain failure.
    bool timedOut() const { return failed() && Clock::now() - started_ >= AtspiThread::kCallTimeout * 9 / 10; }

    // Filled in by the library call and freed with the Call. GLib expects an empty error on entry,
    // which is why each library call gets a Call of its own.
    GError* error = nullptr;

private:
    Clock::time_point started_;
};

struct Unref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using Ref = std::unique_ptr<T, Unref>;

// One walk of one application; it stops at the first call that times out.
class Walk {
public:
    explicit Walk(AtspiHeldItems& held, std::int32_t pid) : held_(held), pid_(pid) {}

    // The children that could be read, in order. A child that fails is left out and the rest are
    // still read; a timeout ends the loop, and the children found before it are returned.
    std::vector<Ref<AtspiAccessible>> children(AtspiAccessible* parent) {
        std::vector<Ref<AtspiAccessible>> found;
        if (hung_)
            return found;
        Call count;
        const gint total = atspi_accessible_get_child_count(parent, &count.error);
        if (note(count))
            return found;
        for (gint index = 0; index < total && !hung_; ++index) {
            Call child;
            Ref<AtspiAccessible> object(atspi_accessible_get_child_at_index(parent, index, &child.error));
            if (!note(child) && object)
                found.push_back(std::move(object));
        }
        return found;
    }

    std::optional<AtspiRole> role(AtspiAccessible* object) {
        if (hung_)
            return std::nullopt;
        Call call;
        const AtspiRole role = atspi_accessible_get_role(object, &call.error);
        return note(call) ? std::nullopt : std::optional<AtspiRole>(role);
    }

    // Searches breadth first from the application's windows, which are depth 1. Containers are
    // opened while their depth is below 4, so a bar in frame (1), filler (2), panel (3) is found
    // at depth 4, but one panel deeper it is not reached. A bar that is found is not opened here;
    // collect does that.
    std::vector<Ref<AtspiAccessible>> menuBars(AtspiAccessible* application) {
        std::vector<Ref<AtspiAccessible>> bars;
        std::deque<std::pair<Ref<AtspiAccessible>, int>> queue;
        for (Ref<AtspiAccessible>& window : children(application))
            queue.emplace_back(std::move(window), 1);
        for (int visits = 0; !queue.empty() && visits < kBarSearchVisits && !hung_; ++visits) {
            // Moved out into locals first, because pop_front destroys the queue's entry while the
            // object is still needed below.
            auto [object, depth] = std::move(queue.front());
            queue.pop_front();
            const std::optional<AtspiRole> found = role(object.get());
            if (found == ATSPI_ROLE_MENU_BAR) {
                bars.push_back(std::move(object));
            } else if (found && holdsMenuBar(*found) && depth < kBarSearchDepth) {
                for (Ref<AtspiAccessible>& child : children(object.get()))
                    queue.emplace_back(std::move(child), depth + 1);
            }
        }
        return bars;
    }

    // Takes items depth first, each before whatever lies under it. Elements that are not items,
    // such as the menus themselves, are passed through. The bar's children are read at depth 0,
    // and the call at depth 5 still descends once more, so the last call is at depth 6: seven
    // levels in all.
    void collect(AtspiAccessible* element, int depth, std::vector<MenuItem>& into) {
        for (Ref<AtspiAccessible>& child : children(element)) {
            const std::optional<AtspiRole> found = role(child.get());
            if (found && isMenuItem(*found))
                take(child.get(), into);
            if (depth <= AtspiMenuSource::kDeepestLevel)
                collect(child.get(), depth + 1, into);
        }
    }

    bool hung() const { return hung_; }

private:
    // Whether the call failed; a timeout ends the walk.
    bool note(const Call& call) {
        // Once set, children and role return at once without calling the application, so the loops
        // and recursion unwind quickly instead of waiting 250 ms for each remaining object.
        if (call.timedOut())
            hung_ = true;
        return call.failed();
    }

    // Adds the object to the result only if it has an action with an accelerator that
    // menuAccelerator accepts. The title is read last, which saves a call to the application for
    // every item that is dropped.
    void take(AtspiAccessible* object, std::vector<MenuItem>& into) {
        Ref<AtspiAction> action(atspi_accessible_get_action_iface(object));
        if (!action)
            return;
        Call count;
        const gint actions = atspi_action_get_n_actions(action.get(), &count.error);
        if (note(count) || actions <= 0)
            return;
        // Menu items have the one action "click"; among several, it is looked for by name.
        gint chosen = 0;
        // With a single action the loop does not run and index 0 stands. Index 0 also stands when
        // none of several actions is called "click".
        for (gint index = 0; actions > 1 && index < actions && !hung_; ++index) {
            Call name;
            gchar* named = atspi_action_get_action_name(action.get(), index, &name.error);
            // note comes first so that a timeout is recorded even though the name is then ignored.
            const bool click = !note(name) && named && std::string(named) == "click";
            g_free(named);
            if (click) {
                chosen = index;
                break;
            }
        }
        Call binding;
        gchar* keyBinding = atspi_action_get_key_binding(action.get(), chosen, &binding.error);
        const std::optional<MenuAccelerator> accelerator =
            !note(binding) && keyBinding ? menuAccelerator(keyBinding) : std::nullopt;
        g_free(keyBinding);
        if (!accelerator)
            return;
        Call name;
        gchar* title = atspi_accessible_get_name(object, &name.error);
        MenuItem item;
        item.element = held_.nextHandle++;
        item.character = accelerator->character;
        item.axModifiers = accelerator->axModifiers;
        // An unreadable name leaves the title empty but keeps the item, since its accelerator and
        // action are already known.
        item.title = !note(name) && title ? title : "";
        g_free(title);
        // The walk's own reference ends with the list of children, so the held item takes one of
        // its own; dropIf gives it back.
        held_.items[item.element] = AtspiHeldItems::Item{
            static_cast<AtspiAccessible*>(g_object_ref(object)), static_cast<int>(chosen), pid_};
        into.push_back(std::move(item));
    }

    AtspiHeldItems& held_;
    std::int32_t pid_;
    bool hung_ = false;
};

// Goes through the applications on the bus and keeps those whose process id matches; there may be
// none or several. An application that fails to answer is skipped, so it does not hide the others.
std::vector<Ref<AtspiAccessible>> applicationsOf(std::int32_t pid) {
    std::vector<Ref<AtspiAccessible>> found;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return found;
    Call count;
    const gint total = atspi_accessible_get_child_count(desktop.get(), &count.error);
    for (gint index = 0; !count.failed() && index < total; ++index) {
        Call child;
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), index, &child.error));
        if (child.failed() || !application)
            continue;
        Call owner;
        const guint process = atspi_accessible_get_process_id(application.get(), &owner.error);
        if (!owner.failed() && static_cast<std::int32_t>(process) == pid)
            found.push_back(std::move(application));
    }
    return found;
}

} // namespace

AtspiMenuSource::AtspiMenuSource(std::string sessionBusAddress, std::shared_ptr<AtspiThread> thread)
    : status_(std::move(sessionBusAddress)), thread_(std::move(thread)), held_(std::make_shared<AtspiHeldItems>()) {}

AtspiMenuSource::~AtspiMenuSource() {
    // The references go on the thread that took them.
    thread_->run<bool>([held = std::move(held_)](bool) mutable {
        // Released explicitly here, because the closure itself is destroyed by the caller of run,
        // on the caller's thread.
        held.reset();
        return true;
    });
}

// The lock is held during the reading, so callers that arrive together wait for one answer and
// share it.
bool AtspiMenuSource::isTrusted() {
    const std::lock_guard<std::mutex> guard(statusLock_);
    const Clock::time_point now = Clock::now();
    if (!statusReadAt_ || now - *statusReadAt_ >= kStatusReuse) {
        statusOn_ = status_.read() == AccessibilityBusStatus::State::on;
        // The clock is read again, so the reuse period starts when the answer arrived and a slow
        // reading does not use it up.
        statusReadAt_ = Clock::now();
    }
    return statusOn_;
}

bool AtspiMenuSource::isRunning(std::int32_t pid) { return processRuns(pid); }

std::vector<MenuItem> AtspiMenuSource::walk(std::int32_t pid) {
    if (!isTrusted())
        return {};
    return thread_->run<std::vector<MenuItem>>([this, pid](bool connected) {
        std::vector<MenuItem> items;
        // Done before the connection is checked: handles from an earlier walk of this process go
        // stale even when this walk finds nothing.
        held_->dropIf([pid](const AtspiHeldItems::Item& item) { return item.pid == pid || !processRuns(item.pid); });
        if (!connected)
            return items;
        for (Ref<AtspiAccessible>& application : applicationsOf(pid)) {
            // The library keeps what it read of an application; a walk reads it afresh.
            atspi_accessible_clear_cache(application.get());
            // Each application gets its own Walk, so a timeout in one does not stop the next one
            // of the same process from being read.
            Walk walk(*held_, pid);
            for (Ref<AtspiAccessible>& bar : walk.menuBars(application.get()))
                walk.collect(bar.get(), 0, items);
        }
        return items;
    });
}

// Only the item's handle is used. A handle that a later walk has replaced is stale, as is any
// handle while the library is not connected.
MenuSource::ItemState AtspiMenuSource::state(const MenuItem& item) {
    return thread_->run<ItemState>([this, handle = item.element](bool connected) {
        const auto found = held_->items.find(handle);
        if (!connected || found == held_->items.end())
            return ItemState::stale;
        AtspiAccessible* object = found->second.object;
        atspi_accessible_clear_cache(object);
        {
            // A state set does not tell a vanished object from one without states: its name does.
            Call name;
            g_free(atspi_accessible_get_name(object, &name.error));
            // A timeout says nothing about the item, so it counts as enabled and may still be
            // pressed. Any other error means the object is gone.
            if (name.failed())
                return name.timedOut() ? ItemState::enabled : ItemState::stale;
        }
        Ref<AtspiStateSet> states(atspi_accessible_get_state_set(object));
        if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT))
            return ItemState::stale;
        // Both states are required; an item with only one of them reads as disabled.
        return atspi_state_set_contains(states.get(), ATSPI_STATE_SENSITIVE) &&
                       atspi_state_set_contains(states.get(), ATSPI_STATE_ENABLED)
                   ? ItemState::enabled
                   : ItemState::disabled;
    });
}

MenuSource::Press AtspiMenuSource::press(const MenuItem& item) {
    return thread_->run<Press>([this, handle = item.element](bool connected) {
        const auto found = held_->items.find(handle);
        if (!connected || found == held_->items.end())
            return Press::stale;
        Ref<AtspiAction> action(atspi_accessible_get_action_iface(found->second.object));
        if (!action)
            return Press::stale;
        Call call;
        // Runs the action index that take chose during the walk, without looking the name up
        // again.
        const gboolean done = atspi_action_do_action(action.get(), found->second.action, &call.error);
        // An application slow to answer has the request all the same.
        if (call.timedOut())
            return Press::done;
        return !call.failed() && done ? Press::done : Press::stale;
    });
}

} // namespace skarvo
