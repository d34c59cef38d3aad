// ElementTree.hpp
//
// The accessibility tree of an application's windows: elements with a role, children, tabs, a
// position and a title. The tab-bar search walks it to learn a window's native tabs. The X11
// desktop keeps no such tree, so there the tree has no children and no window shows tabs; the
// search stays written against this interface for desktops and fakes that do have one.
#pragma once

#include "StreamCore/Windows/PlanePoint.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class ElementTree {
public:
    using Element = std::uint64_t;

    virtual ~ElementTree() = default;

    // Each read answers none when the attribute is missing or of another type.
    virtual std::optional<std::vector<Element>> children(Element element) const = 0;
    virtual std::optional<std::string> role(Element element) const = 0;
    virtual std::optional<std::vector<Element>> tabs(Element element) const = 0;
    virtual std::optional<PlanePoint> position(Element element) const = 0;
    virtual std::optional<std::string> title(Element element) const = 0;
};

// The tree of a desktop without one: nothing can be read.
class EmptyElementTree final : public ElementTree {
public:
    std::optional<std::vector<Element>> children(Element) const override { return std::nullopt; }
    std::optional<std::string> role(Element) const override { return std::nullopt; }
    std::optional<std::vector<Element>> tabs(Element) const override { return std::nullopt; }
    std::optional<PlanePoint> position(Element) const override { return std::nullopt; }
    std::optional<std::string> title(Element) const override { return std::nullopt; }
};

} // namespace skarvo
