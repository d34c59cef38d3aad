// XSettingsBlob.hpp
//
// A settings manager's _XSETTINGS_SETTINGS blob built setting by setting, in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo::test {

// Each setter appends one encoded setting to a shared body and returns the builder for chaining;
// bytes() then puts a 12-byte heading in front of a copy, so it can be called repeatedly. Byte
// order is fixed at construction because numbers are encoded as they are added.
class XSettingsBlob {
public:
    explicit XSettingsBlob(bool mostSignificantFirst = false) : mostSignificantFirst_(mostSignificantFirst) {}

    XSettingsBlob& integer(const std::string& name, std::uint32_t value) {
        header(0, name);
        number(value, 4, body_);
        ++count_;
        return *this;
    }
    XSettingsBlob& string(const std::string& name, const std::string& value) {
        header(1, name);
        // The length leaves out the padding, so a reader has to round it up to find the next
        // setting.
        number(static_cast<std::uint32_t>(value.size()), 4, body_);
        padded(value);
        ++count_;
        return *this;
    }
    XSettingsBlob& colour(const std::string& name) {
        header(2, name);
        // Equal bytes read the same in either order, so number() isn't needed here.
        body_.insert(body_.end(), 8, 0x7f);
        ++count_;
        return *this;
    }

    // The blob, claiming `claimed` settings when given (a lying manager), else as many as added.
    std::vector<std::uint8_t> bytes(std::optional<std::uint32_t> claimed = std::nullopt) const {
        std::vector<std::uint8_t> blob{static_cast<std::uint8_t>(mostSignificantFirst_ ? 1 : 0), 0, 0, 0};
        number(7, 4, blob); // the serial
        // A claimed count changes this field alone; the body stays as built.
        number(claimed.value_or(count_), 4, blob);
        blob.insert(blob.end(), body_.begin(), body_.end());
        return blob;
    }

private:
    void header(std::uint8_t type, const std::string& name) {
        body_.push_back(type);
        body_.push_back(0);
        number(static_cast<std::uint32_t>(name.size()), 2, body_);
        padded(name);
        number(1, 4, body_); // the serial of its last change
    }
    void padded(const std::string& text) {
        body_.insert(body_.end(), text.begin(), text.end());
        // The outer remainder stops aligned text gaining four zeros: 5 bytes get 3, 8 get none.
        body_.insert(body_.end(), (4 - text.size() % 4) % 4, 0);
    }
    void number(std::uint32_t value, int width, std::vector<std::uint8_t>& into) const {
        for (int i = 0; i < width; ++i) {
            // For 7 in four bytes, shifts 24, 16, 8, 0 give 0 0 0 7; the other order gives 7 0 0
            // 0.
            const int shift = 8 * (mostSignificantFirst_ ? width - 1 - i : i);
            into.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    bool mostSignificantFirst_;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> body_;
};

} // namespace skarvo::test
