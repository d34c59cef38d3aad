// MenuKeyEquivalents.hpp
//
// The menu items with key equivalents of the streamed application, read through a MenuSource,
// cached per process for 10 seconds and one layout, and the item a shortcut plan presses. An
// item the application rebuilt since it was read (stale) costs one fresh reading and one more
// try. Belongs to one input injector and is used on its queue only.
//
// A walk of an application's menus takes as long as the application makes it (up to the
// source's own bounds), so it stops as soon as the stream or session that asked has ended: the
// `stop` given here is passed to every walk. A walk cut short is no reading of the menus: it is
// not kept, and none is begun once `stop` answers true.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Input/ShortcutPlan.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct MenuItem {
    std::uint64_t element = 0; // the source's handle of the item
    std::string character;     // the key equivalent
    int axModifiers = 0;       // bit 0 shift, 1 option, 2 control, 3 no command
    std::string title;
    bool operator==(const MenuItem&) const = default;
};

// Where menus come from. A desktop whose applications expose no menus answers no items.
class MenuSource {
public:
    enum class ItemState { enabled, disabled, stale };
    enum class Press { done, stale };

    // Whether the walk in hand is to end now; asked between the calls a walk makes. Empty: never.
    using Stop = std::function<bool()>;

    virtual ~MenuSource() = default;
    // Whether items may be read and pressed at all.
    virtual bool isTrusted() = 0;
    // The items read before `stop` answered true, when it did.
    virtual std::vector<MenuItem> walk(std::int32_t pid, const Stop& stop) = 0;
    virtual bool isRunning(std::int32_t pid) = 0;
    virtual ItemState state(const MenuItem& item) = 0;
    virtual Press press(const MenuItem& item) = 0;
};

class MenuKeyEquivalents {
public:
    static constexpr std::chrono::seconds kFreshness{10};

    explicit MenuKeyEquivalents(std::shared_ptr<MenuSource> source, MenuSource::Stop stop = {})
        : source_(std::move(source)), stop_(std::move(stop)) {}

    // Presses the item that matches the plan and answers its title; nothing when none matches,
    // it is disabled, or it stays stale.
    std::optional<std::string> press(const ShortcutPlan& plan, const std::string& layoutID, std::int32_t pid,
                                     UptimeClock::time_point now);
    // Whether some item of the application matches the plan.
    bool hasItem(const ShortcutPlan& plan, const std::string& layoutID, std::int32_t pid, UptimeClock::time_point now);
    bool isTrusted() { return source_->isTrusted(); }

    enum class Reading { cached, fresh };
    std::vector<MenuItem> items(std::int32_t pid, const std::string& layoutID, Reading reading, UptimeClock::time_point now);

private:
    struct Entry {
        std::vector<MenuItem> items;
        std::string layoutID;
        UptimeClock::time_point walkedAt;
    };

    bool stopped() const { return stop_ && stop_(); }

    std::shared_ptr<MenuSource> source_;
    MenuSource::Stop stop_;
    std::map<std::int32_t, Entry> cache_;
};

} // namespace skarvo
