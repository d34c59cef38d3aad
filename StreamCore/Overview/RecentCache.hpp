// RecentCache.hpp
//
// A bounded map that forgets the least recently stored keys: the phone keeps the thumbnails
// and icons it received in one, so a long session cannot grow without bound. Reading a value
// does not refresh it; storing does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace skarvo {

template <class Key, class Value, class Hash = std::hash<Key>> class RecentCache {
public:
    // Throws std::invalid_argument for a capacity below 1: a caller's mistake.
    explicit RecentCache(std::size_t capacity) : capacity_(capacity) {
        if (capacity < 1)
            throw std::invalid_argument("a recent cache needs a capacity of at least 1, not " + std::to_string(capacity));
    }

    std::optional<Value> operator[](const Key& key) const {
        const auto found = values_.find(key);
        if (found == values_.end())
            return std::nullopt;
        return found->second.value;
    }

    std::size_t count() const { return values_.size(); }
    std::size_t capacity() const { return capacity_; }

    // The keys, oldest stored first.
    std::vector<Key> keys() const { return {order_.begin(), order_.end()}; }

    void store(Value value, const Key& key) {
        if (const auto found = values_.find(key); found != values_.end()) {
            order_.erase(found->second.position);
            values_.erase(found);
        }
        order_.push_back(key);
        values_.emplace(key, Entry{std::move(value), std::prev(order_.end())});
        while (order_.size() > capacity_) {
            values_.erase(order_.front());
            order_.pop_front();
        }
    }

    void removeAll(const std::function<bool(const Key&)>& test) {
        for (auto at = order_.begin(); at != order_.end();) {
            if (test(*at)) {
                values_.erase(*at);
                at = order_.erase(at);
            } else {
                ++at;
            }
        }
    }

private:
    struct Entry {
        Value value;
        typename std::list<Key>::iterator position;
    };

    std::size_t capacity_;
    std::list<Key> order_;
    std::unordered_map<Key, Entry, Hash> values_;
};

} // namespace skarvo
