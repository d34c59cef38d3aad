// ObserverList.hpp
//
// The observers of an observable object, told which of its properties changed. Owner's thread
// only. An observer may add or remove observers while it is told; those changes take effect
// from the next notification.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace skarvo {

template <class Property> class ObserverList {
public:
    using Observer = std::function<void(Property property)>;
    using ID = std::uint64_t;

    ID add(Observer observer) {
        const ID id = nextID_++;
        observers_.emplace(id, std::move(observer));
        return id;
    }
    void remove(ID id) { observers_.erase(id); }

    void notify(Property property) const {
        const auto observers = observers_; // a copy, so observers may change the list
        for (const auto& [id, observer] : observers)
            observer(property);
    }

    // Stores `value` into `field` and notifies when it differs; answers whether it did.
    template <class T, class U> bool assign(T& field, U&& value, Property property) {
        if (field == value)
            return false;
        field = std::forward<U>(value);
        notify(property);
        return true;
    }

private:
    std::map<ID, Observer> observers_;
    ID nextID_ = 1;
};

} // namespace skarvo
