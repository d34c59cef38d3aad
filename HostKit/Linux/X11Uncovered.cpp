// X11Uncovered.cpp
#include "HostKit/Linux/X11Uncovered.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace skarvo {
namespace {

// Decides whether a window can be seen whole. x11Uncovered takes the window's rectangle in root
// coordinates, then climbs from parent to parent up to the root; at each level the rectangle must
// lie inside the parent and under no viewable sibling stacked above the branch it came from.
// Requests go out in groups before their replies are read, which saves round trips. A missing
// reply for the window, the root or an ancestor gives false, while a sibling that does not answer
// is passed over.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply* reply) { return Owned<Reply>(reply, &std::free); }

struct Area {
    std::int64_t left, top, width, height;

    bool contains(const Area& other) const {
        // Shared edges count as inside, so a window that fills its parent exactly passes.
        return other.left >= left && other.top >= top && other.left + other.width <= left + width &&
               other.top + other.height <= top + height;
    }
    bool overlaps(const Area& other) const {
        // Strict comparisons: areas that only touch do not overlap. With widths of 100, lefts of 0
        // and 100 fail the test 100 < 100.
        return other.left < left + width && left < other.left + other.width && other.top < top + height &&
               top < other.top + other.height;
    }
};

} // namespace

bool x11Uncovered(xcb_connection_t* connection, xcb_window_t window) {
    const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return false;
    const xcb_window_t root = geometry->root;
    const auto rootGeometry = xcb_get_geometry(connection, root);
    const auto place = xcb_translate_coordinates(connection, window, root, 0, 0);
    const auto tree = xcb_query_tree(connection, window);
    const auto rootArea = owned(xcb_get_geometry_reply(connection, rootGeometry, nullptr));
    const auto placed = owned(xcb_translate_coordinates_reply(connection, place, nullptr));
    auto level = owned(xcb_query_tree_reply(connection, tree, nullptr));
    if (!rootArea || !placed || !level)
        return false;
    const Area target{placed->dst_x, placed->dst_y, geometry->width, geometry->height};
    if (!Area{0, 0, rootArea->width, rootArea->height}.contains(target))
        return false;
    // The child of the level being examined; its place among the parent's children tells which
    // siblings lie above it.
    xcb_window_t current = window;
    while (level->parent != XCB_NONE) {
        const xcb_window_t parent = level->parent;
        const auto siblingsAsked = xcb_query_tree(connection, parent);
        const auto parentGeometry = xcb_get_geometry(connection, parent);
        const auto parentPlace = xcb_translate_coordinates(connection, parent, root, 0, 0);
        // This one reply serves twice: its children are the siblings to check now, and its parent
        // is the next step up. The root has no parent, which ends the loop.
        level = owned(xcb_query_tree_reply(connection, siblingsAsked, nullptr));
        const auto parentArea = owned(xcb_get_geometry_reply(connection, parentGeometry, nullptr));
        const auto parentPlaced = owned(xcb_translate_coordinates_reply(connection, parentPlace, nullptr));
        if (!level || !parentArea || !parentPlaced)
            return false;
        const Area inside{parentPlaced->dst_x, parentPlaced->dst_y, parentArea->width, parentArea->height};
        if (!inside.contains(target))
            return false;
        // The siblings come bottom first: those after `current` lie above it.
        const xcb_window_t* siblings = xcb_query_tree_children(level.get());
        const int count = xcb_query_tree_children_length(level.get());
        int at = 0;
        while (at < count && siblings[at] != current)
            ++at;
        if (at == count)
            return false; // restacked or reparented meanwhile
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> above;
        for (int index = at + 1; index < count; ++index)
            above.emplace_back(xcb_get_window_attributes(connection, siblings[index]),
                               xcb_get_geometry(connection, siblings[index]));
        // The loop runs on after a cover is found, because a reply left unread would stay queued
        // in the connection.
        bool covered = false;
        for (const auto& [attributesAsked, geometryAsked] : above) {
            const auto attributes = owned(xcb_get_window_attributes_reply(connection, attributesAsked, nullptr));
            const auto sibling = owned(xcb_get_geometry_reply(connection, geometryAsked, nullptr));
            if (covered || !attributes || !sibling || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue; // every reply is still read
            // A sibling's x and y give its outer corner within the parent, and its width leaves
            // out the border. With the parent at 50, x 10, width 100 and border 2, it spans 60 to
            // 164.
            const Area outer{inside.left + sibling->x, inside.top + sibling->y, sibling->width + 2 * sibling->border_width,
                             sibling->height + 2 * sibling->border_width};
            covered = outer.overlaps(target);
        }
        if (covered)
            return false;
        current = parent;
    }
    return true;
}

} // namespace skarvo
