// SecretStore.hpp
//
// A small key-value store of named byte buffers that must survive restarts and stay private:
// the device identifier, the TLS key, the remote-access key and the JSON record lists.
// Read-modify-write sequences on one key go through withExclusiveAccess; whether that
// excludes other threads and processes is up to the store (the file-backed ones do).
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace skarvo {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or nothing when the key holds nothing. Throws SecureLinkError.
    virtual std::optional<Bytes> data(const std::string& key) = 0;
    // Stores the bytes under the key, replacing what was there. Throws SecureLinkError.
    virtual void setData(ByteView data, const std::string& key) = 0;
    // Removes the key; a key holding nothing is not an error. Throws SecureLinkError.
    virtual void removeData(const std::string& key) = 0;

    // A cheap mark of the key's stored bytes that changes whenever they do, for holders that keep
    // a copy in memory; nothing when the store cannot tell (then only reading tells). Never throws.
    virtual std::optional<std::string> changeStamp(const std::string& key) {
        (void)key;
        return std::nullopt;
    }

    // Runs body while no other holder of the same store and key runs one, and gives its
    // result; a failure of the body passes through after the exclusion is released.
    template <class Body> std::invoke_result_t<Body&> withExclusiveAccess(const std::string& key, Body&& body) {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            runExclusively(key, [&] { body(); });
        } else {
            std::optional<Result> result;
            runExclusively(key, [&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

protected:
    // The exclusion itself. Without a store's own, the body just runs: no locking at all.
    virtual void runExclusively(const std::string& key, const std::function<void()>& body) {
        (void)key;
        body();
    }
};

} // namespace skarvo
