// AtspiMenuSource.cpp
#include "HostKit/Accessibility/AtspiMenuSource.hpp"

#include "HostKit/Accessibility/AtspiKeyBinding.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace skarvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kAction = "org.a11y.atspi.Action";
// With kRootPath this names the desktop object, whose children applicationsOf reads as the
// applications on the bus.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// Containers between an application and its menu bar: windows and the boxes GTK and Qt lay
// them out in. Content (lists, tables, documents) is not searched.
constexpr int kBarSearchDepth = 4;
// Counts each entry taken from the queue, including objects that turn out to have been seen
// already.
constexpr int kBarSearchVisits = 512;
// Applications on the bus looked at for a process.
constexpr int kMostApplications = 1024;

// Decides which objects menuBars looks inside. A role not listed here ends the search on that
// branch, so adding one that holds content can cost many more calls per walk.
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

// A plain menu is not an item: collect goes through it to its children but does not ask it for an
// action.
bool isMenuItem(AtspiRole role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

// An object on the bus: the application's connection and the object's path there.
struct Object {
    std::string busName;
    std::string path;
    // The ordering lets std::set hold objects. Both fields take part, because two applications can
    // use the same path.
    auto operator<=>(const Object&) const = default;
};

struct Unref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
using ConnectionRef = std::unique_ptr<GDBusConnection, Unref>;

// One walk: the calls it made, the text it read, the objects it saw and its deadline. It stops
// at the first call that times out, once a budget is spent, or once whoever asked has gone.
class Walk {
public:
    // The connection and the stop function are borrowed, so both must outlive the walk.
    Walk(GDBusConnection* bus, Clock::time_point deadline, const MenuSource::Stop& stop)
        : bus_(bus), deadline_(deadline), stop_(stop) {}

    // Once true it stays true, and the stop function is not asked again. Loops test it between
    // calls, so a walk that ends early still returns what it has gathered so far.
    bool over() {
        if (!over_)
            over_ = calls_ >= AtspiMenuSource::kMostCalls || text_ > AtspiMenuSource::kMostTextBytes ||
                    Clock::now() >= deadline_ || (stop_ && stop_());
        return over_;
    }

    // Whether the object is seen for the first time.
    bool firstVisit(const Object& object) { return seen_.insert(object).second; }

    // A walk that is over makes no more calls: each fails at once.
    AtspiBus::Reply call(const Object& object, const char* interface, const char* method, GVariant* parameters,
                         const char* replyType) {
        if (over())
            return refused(parameters);
        ++calls_;
        AtspiBus::Reply reply = AtspiBus::call(bus_, object.busName, object.path, interface, method, parameters,
                                               G_VARIANT_TYPE(replyType));
        // Going on with an application that does not answer could cost another 250 ms for each
        // further call, so one timeout ends the walk.
        if (reply.timedOut)
            over_ = true;
        return reply;
    }
    AtspiBus::Reply property(const Object& object, const char* interface, const char* name) {
        if (over())
            return refused(nullptr);
        ++calls_;
        AtspiBus::Reply reply = AtspiBus::property(bus_, object.busName, object.path, interface, name);
        if (reply.timedOut)
            over_ = true;
        return reply;
    }

    // A string answered in a one-string reply, counted against the text budget.
    std::optional<std::string> text(AtspiBus::Reply reply, bool inTuple) {
        if (!reply)
            return std::nullopt;
        // Method replies wrap the string in a tuple, while property values are already unwrapped.
        // Both branches give a new reference, so the single unref below fits either one.
        GVariant* value = inTuple ? g_variant_get_child_value(reply.value, 0) : g_variant_ref(reply.value);
        std::optional<std::string> found;
        // A property can hold any type, and g_variant_get_string may be used only on strings.
        // Another type gives nothing.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            gsize length = 0;
            const gchar* bytes = g_variant_get_string(value, &length);
            // A string that passes the budget is still returned; the next call to over() is what
            // stops the walk.
            text_ += length;
            found = std::string(bytes, length);
        }
        g_variant_unref(value);
        return found;
    }

    // Tries GetChildren first and falls back to asking child by child when that fails. Either way
    // at most kMostChildren entries are read, and a failure gives an empty or shorter list instead
    // of an error.
    std::vector<Object> children(const Object& parent) {
        std::vector<Object> found;
        if (over())
            return found;
        // All children in one call, as the toolkits answer it; the list's bytes count as text.
        if (const AtspiBus::Reply all = call(parent, kAccessible, "GetChildren", nullptr, "(a(so))"); all) {
            text_ += g_variant_get_size(all.value);
            GVariant* list = g_variant_get_child_value(all.value, 0);
            const gsize total = std::min<gsize>(g_variant_n_children(list), AtspiMenuSource::kMostChildren);
            for (gsize index = 0; index < total; ++index) {
                const gchar* name = nullptr;
                const gchar* path = nullptr;
                // The & in the format borrows the strings from the list, so add has to copy them
                // before the list is released.
                g_variant_get_child(list, index, "(&s&o)", &name, &path);
                add(found, name, path);
            }
            g_variant_unref(list);
            return found;
        }
        // A first call that timed out has ended the walk, so the fallback is left to applications
        // that answered with an error.
        if (over())
            return found;
        // Else one by one, as many as the object claims; a claim is only a claim.
        const AtspiBus::Reply count = property(parent, kAccessible, "ChildCount");
        if (!count || !g_variant_is_of_type(count.value, G_VARIANT_TYPE_INT32))
            return found;
        const gint total = std::min(g_variant_get_int32(count.value), AtspiMenuSource::kMostChildren);
        int failures = 0;
        // A negative count makes no rounds. A child that fails is skipped, but kFailuresInARow
        // failures without a success between them end the loop, so a large false count does not
        // use up the call budget.
        for (gint index = 0; index < total && failures < AtspiMenuSource::kFailuresInARow && !over(); ++index) {
            const AtspiBus::Reply child =
                call(parent, kAccessible, "GetChildAtIndex", g_variant_new("(i)", index), "((so))");
            if (!child) {
                ++failures;
                continue;
            }
            failures = 0;
            const gchar* name = nullptr;
            const gchar* path = nullptr;
            g_variant_get(child.value, "((&s&o))", &name, &path);
            add(found, name, path);
        }
        return found;
    }

    std::optional<AtspiRole> role(const Object& object) {
        if (over())
            return std::nullopt;
        const AtspiBus::Reply reply = call(object, kAccessible, "GetRole", nullptr, "(u)");
        if (!reply)
            return std::nullopt;
        guint32 role = 0;
        g_variant_get(reply.value, "(u)", &role);
        // The number comes from the application and may match no known role. Such a value is
        // neither a bar, a container nor an item in the checks that use it.
        return static_cast<AtspiRole>(role);
    }

    // Searches breadth first from the application's windows, which count as depth 1 and are queued
    // whatever their role. Containers are opened while their depth is below 4, so a bar is found
    // at depth 1 to 4. A bar is returned without being searched; collect does that.
    std::vector<Object> menuBars(const Object& application) {
        std::vector<Object> bars;
        std::deque<std::pair<Object, int>> queue;
        // Marked as seen so that a child pointing back at the application does not start the
        // search again.
        firstVisit(application);
        for (Object& window : children(application))
            queue.emplace_back(std::move(window), 1);
        for (int visits = 0; !queue.empty() && visits < kBarSearchVisits && !over(); ++visits) {
            // Moved out before pop_front destroys the entry. The local object is needed further
            // down, for its children or as a result.
            auto [object, depth] = std::move(queue.front());
            queue.pop_front();
            if (!firstVisit(object))
                continue;
            const std::optional<AtspiRole> found = role(object);
            if (found == ATSPI_ROLE_MENU_BAR) {
                bars.push_back(std::move(object));
            } else if (found && holdsMenuBar(*found) && depth < kBarSearchDepth) {
                for (Object& child : children(object))
                    queue.emplace_back(std::move(child), depth + 1);
            }
        }
        return bars;
    }

    // The items below `element` whose accelerators the phone can send, with their actions.
    using Take = std::function<void(const Object&, MenuItem, int action)>;
    // Goes depth first, so items reach take in the order the menus list them. An item is looked at
    // before its children, and items are descended into as well, since a toolkit may hang a
    // submenu below one.
    void collect(const Object& element, int depth, const Take& take) {
        for (const Object& child : children(element)) {
            if (over())
                return;
            // Also cuts cycles: an object that lists one of its ancestors as a child would
            // otherwise be walked again and again.
            if (!firstVisit(child))
                continue;
            const std::optional<AtspiRole> found = role(child);
            if (found && isMenuItem(*found))
                item(child, take);
            // The bar's own children have depth 0. This limit bounds the recursion even when an
            // application keeps inventing new objects, which the visited set cannot catch.
            if (depth <= AtspiMenuSource::kDeepestLevel)
                collect(child, depth + 1, take);
        }
    }

private:
    // Stands in for a real call, so it must also use up the parameters as a real call would.
    // timedOut stays false, since nothing was waited for.
    static AtspiBus::Reply refused(GVariant* parameters) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters)); // a floating one is the call's to consume
        AtspiBus::Reply none;
        none.failed = true;
        return none;
    }

    // A child on no connection, or the null object, is nothing to walk.
    static void add(std::vector<Object>& into, const gchar* name, const gchar* path) {
        if (*name != '\0' && std::string_view(path) != "/org/a11y/atspi/null")
            into.push_back(Object{name, path});
    }

    // Asks for the action, then the key binding, and for the title last. Items without a usable
    // accelerator are dropped before the call for their name is spent.
    void item(const Object& object, const Take& take) {
        const AtspiBus::Reply count = property(object, kAction, "NActions");
        if (!count || !g_variant_is_of_type(count.value, G_VARIANT_TYPE_INT32))
            return;
        const gint actions = g_variant_get_int32(count.value);
        if (actions <= 0)
            return;
        // Menu items have the one action "click"; among several, it is looked for by name.
        gint chosen = 0;
        // Makes no rounds when there is a single action. If none of several is called "click", the
        // first one stays chosen.
        for (gint index = 0; actions > 1 && index < std::min(actions, AtspiMenuSource::kMostChildren) && !over();
             ++index) {
            if (text(call(object, kAction, "GetName", g_variant_new("(i)", index), "(s)"), true) == "click") {
                chosen = index;
                break;
            }
        }
        const std::optional<std::string> binding =
            text(call(object, kAction, "GetKeyBinding", g_variant_new("(i)", chosen), "(s)"), true);
        const std::optional<MenuAccelerator> accelerator = binding ? menuAccelerator(*binding) : std::nullopt;
        // An item whose binding arrived as the walk ended is dropped here. From this point on the
        // item is kept, even if its title cannot be read and stays empty.
        if (!accelerator || over())
            return;
        const std::optional<std::string> title = text(property(object, kAccessible, "Name"), false);
        MenuItem found;
        found.character = accelerator->character;
        found.axModifiers = accelerator->axModifiers;
        found.title = UnicodeText::prefixFittingUTF8Bytes(UnicodeText::repairedUTF8(title.value_or("")),
                                                          AtspiMenuSource::kLongestName);
        take(object, std::move(found), static_cast<int>(chosen));
    }

    GDBusConnection* bus_;
    Clock::time_point deadline_;
    const MenuSource::Stop& stop_;
    std::size_t calls_ = 0;
    std::size_t text_ = 0;
    bool over_ = false;
    // Shared by menuBars and collect for the whole walk, so an object reached by two routes is
    // handled once.
    std::set<Object> seen_;
};

// The applications on the bus that belong to the process.
std::vector<Object> applicationsOf(Walk& walk, GDBusConnection* bus, std::int32_t pid) {
    std::vector<Object> found;
    // The desktop's children are asked for one at a time through the walk, so these calls count
    // against its budget too.
    const Object desktop{kRegistry, kRootPath};
    const AtspiBus::Reply count = walk.property(desktop, kAccessible, "ChildCount");
    if (!count || !g_variant_is_of_type(count.value, G_VARIANT_TYPE_INT32))
        return found;
    const gint total = std::min(g_variant_get_int32(count.value), kMostApplications);
    for (gint index = 0; index < total && !walk.over(); ++index) {
        const AtspiBus::Reply child =
            walk.call(desktop, kAccessible, "GetChildAtIndex", g_variant_new("(i)", index), "((so))");
        // An application can leave between the count and this call; the others are still looked
        // at.
        if (!child)
            continue;
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        g_variant_get(child.value, "((&s&o))", &name, &path);
        if (*name == '\0')
            continue;
        // The bus itself tells whose connection it is: an application cannot claim another's.
        const AtspiBus::Reply owner = AtspiBus::call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                     g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"));
        guint32 process = 0;
        if (owner)
            g_variant_get(owner.value, "(u)", &process);
        // The loop goes on after a match, because one process can have several connections on the
        // bus.
        if (owner && static_cast<std::int32_t>(process) == pid)
            found.push_back(Object{name, path});
    }
    return found;
}

} // namespace

AtspiMenuSource::AtspiMenuSource(std::string sessionBusAddress, std::shared_ptr<AtspiBus> bus)
    : status_(std::move(sessionBusAddress)), bus_(std::move(bus)) {}

AtspiMenuSource::~AtspiMenuSource() = default;

// Answers from the last status reading while it is younger than kStatusReuse, and otherwise reads
// again. The lock is not held during that reading, so a slow session bus does not block other
// callers; two of them may read at once, and the later one's answer stays.
bool AtspiMenuSource::isTrusted() {
    std::optional<bool> on;
    {
        const std::lock_guard<std::mutex> guard(statusLock_);
        if (statusReadAt_ && Clock::now() - *statusReadAt_ < kStatusReuse)
            on = statusOn_;
    }
    if (!on) {
        on = status_.read() == AccessibilityBusStatus::State::on;
        const std::lock_guard<std::mutex> guard(statusLock_);
        statusOn_ = *on;
        statusReadAt_ = Clock::now();
    }
    if (!*on)
        return false;
    // A desktop that reports the setting as on may still have no reachable accessibility bus. The
    // reference taken here is released again on return.
    const ConnectionRef connection(bus_->connection());
    return connection != nullptr;
}

bool AtspiMenuSource::isRunning(std::int32_t pid) { return processRuns(pid); }

// Finds the process's applications, their menu bars and the items below them, then gives each item
// a handle that state and press look up later. Handles from an earlier walk of the same process
// are dropped first, even if this walk then finds nothing, so items from that walk become stale.
// Entries of processes that have ended are cleared on the same occasion.
std::vector<MenuItem> AtspiMenuSource::walk(std::int32_t pid, const Stop& stop) {
    {
        const std::lock_guard<std::mutex> guard(heldLock_);
        std::erase_if(held_, [pid](const auto& entry) {
            return entry.second.pid == pid || !processRuns(entry.second.pid);
        });
    }
    std::vector<MenuItem> items;
    if (!isTrusted())
        return items;
    const ConnectionRef connection(bus_->connection());
    if (!connection)
        return items;
    // The deadline is set after the connection is ready, so time spent connecting does not shorten
    // the walk.
    Walk walk(connection.get(), Clock::now() + kWalkTime, stop);
    std::vector<std::pair<std::uint64_t, Held>> taken;
    // Adds to both lists together, so the same index means the same item in each. The loop that
    // hands out handles relies on this.
    const Walk::Take take = [&](const Object& object, MenuItem item, int action) {
        taken.emplace_back(0, Held{object.busName, object.path, action, pid});
        items.push_back(std::move(item));
    };
    for (const Object& application : applicationsOf(walk, connection.get(), pid))
        for (const Object& bar : walk.menuBars(application))
            walk.collect(bar, 0, take);
    // Taken only after the last bus call, so a slow application does not hold up state or press
    // for other items.
    const std::lock_guard<std::mutex> guard(heldLock_);
    for (std::size_t index = 0; index < items.size(); ++index) {
        // Handles count upwards and are not reused, so an old item cannot come to mean a newer
        // one.
        items[index].element = nextHandle_++;
        held_[items[index].element] = std::move(taken[index].second);
    }
    return items;
}

// Returns a copy, so the lock is free during the bus calls that follow and another walk may erase
// the entry meanwhile.
std::optional<AtspiMenuSource::Held> AtspiMenuSource::held(std::uint64_t handle) {
    const std::lock_guard<std::mutex> guard(heldLock_);
    const auto found = held_.find(handle);
    if (found == held_.end())
        return std::nullopt;
    return found->second;
}

// Asks for the name first and the state set second. An unknown handle, an unreachable bus or an
// error answer means stale. A timeout counts as enabled, because a busy application gives no sign
// that the item is gone.
MenuSource::ItemState AtspiMenuSource::state(const MenuItem& item) {
    const std::optional<Held> found = held(item.element);
    // The connection is asked for only when the handle was found, so a non-null connection also
    // means that found may be dereferenced.
    const ConnectionRef connection(found ? bus_->connection() : nullptr);
    if (!connection)
        return ItemState::stale;
    {
        // A state set does not tell a vanished object from one without states: its name does.
        const AtspiBus::Reply name = AtspiBus::property(connection.get(), found->busName, found->path, kAccessible, "Name");
        if (!name)
            return name.timedOut ? ItemState::enabled : ItemState::stale;
    }
    const AtspiBus::Reply states =
        AtspiBus::call(connection.get(), found->busName, found->path, kAccessible, "GetState", nullptr,
                       G_VARIANT_TYPE("(au)"));
    if (!states)
        return states.timedOut ? ItemState::enabled : ItemState::stale;
    GVariant* words = g_variant_get_child_value(states.value, 0);
    gsize count = 0;
    // The states come as a bit set in 32-bit words, and the array belongs to the variant. State
    // number 40 would be bit 8 of word 1. A word the application did not send counts as not set.
    const guint32* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
    const auto has = [&](AtspiStateType state) {
        const auto index = static_cast<gsize>(state);
        return index / 32 < count && (bits[index / 32] & (1u << (index % 32))) != 0;
    };
    // These flags are worked out before the variant is released, because has reads its memory.
    const bool defunct = has(ATSPI_STATE_DEFUNCT);
    const bool enabled = has(ATSPI_STATE_SENSITIVE) && has(ATSPI_STATE_ENABLED);
    g_variant_unref(words);
    // Tested first, since a defunct object may still carry the bits that would make it look
    // enabled.
    if (defunct)
        return ItemState::stale;
    return enabled ? ItemState::enabled : ItemState::disabled;
}

// Runs the action chosen during the walk on the object held for the handle. An error answer, or a
// reply of false, is reported as stale.
MenuSource::Press AtspiMenuSource::press(const MenuItem& item) {
    const std::optional<Held> found = held(item.element);
    const ConnectionRef connection(found ? bus_->connection() : nullptr);
    if (!connection)
        return Press::stale;
    const AtspiBus::Reply done = AtspiBus::call(connection.get(), found->busName, found->path, kAction, "DoAction",
                                                g_variant_new("(i)", found->action), G_VARIANT_TYPE("(b)"));
    // An application slow to answer has the request all the same.
    if (done.timedOut)
        return Press::done;
    // A gboolean has the size of an int, which is what g_variant_get writes for "b". It starts as
    // FALSE so that a failed call reads as not pressed.
    gboolean pressed = FALSE;
    if (done)
        g_variant_get(done.value, "(b)", &pressed);
    return pressed ? Press::done : Press::stale;
}

} // namespace skarvo
