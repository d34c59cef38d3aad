// Uncovered.cpp
#include "HostKit/X11/Uncovered.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

// Finds out over XCB whether a window is seen whole, by climbing from it to the root. Its area in
// root coordinates is held against the root's, then at each level against the ancestor's area and
// the shown siblings stacked above. Questions about a level go out before the level below is
// judged, so an early return has to discard those still open. A failed answer about the window,
// the root or an ancestor gives false, while a sibling that does not answer is passed over.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB hands over replies allocated with malloc, for the caller to free. A null reply (an error)
// gives an empty pointer, which the callers test.
template <typename Reply> Owned<Reply> owned(Reply* reply) { return Owned<Reply>(reply, &std::free); }

struct Area {
    std::int64_t left, top, width, height;

    // Shared edges count as inside, so a window that fills its parent exactly is contained.
    bool contains(const Area& other) const {
        return other.left >= left && other.top >= top && other.left + other.width <= left + width &&
               other.top + other.height <= top + height;
    }
    // Strict comparisons: areas that only touch do not overlap, such as one from 0 to 100 beside
    // one starting at 100.
    bool overlaps(const Area& other) const {
        return other.left < left + width && left < other.left + other.width && other.top < top + height &&
               top < other.top + other.height;
    }
};

// An ancestor's questions: its children (the window's siblings, and its own parent), its size and
// its place on the root.
struct LevelAsked {
    xcb_query_tree_cookie_t tree;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t place;
};

LevelAsked askLevel(xcb_connection_t* connection, xcb_window_t ancestor, xcb_window_t root) {
    return LevelAsked{xcb_query_tree(connection, ancestor), xcb_get_geometry(connection, ancestor),
                      xcb_translate_coordinates(connection, ancestor, root, 0, 0)};
}

// Questions whose answers are no longer wanted.
void discard(xcb_connection_t* connection, const std::optional<LevelAsked>& asked) {
    if (!asked)
        return;
    // Without this, the unread replies would stay queued in the connection.
    xcb_discard_reply(connection, asked->tree.sequence);
    xcb_discard_reply(connection, asked->geometry.sequence);
    xcb_discard_reply(connection, asked->place.sequence);
}

} // namespace

bool x11Uncovered(xcb_connection_t* connection, xcb_window_t window) {
    const auto geometryAsked = xcb_get_geometry(connection, window);
    const auto treeAsked = xcb_query_tree(connection, window);
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryAsked, nullptr));
    const auto tree = owned(xcb_query_tree_reply(connection, treeAsked, nullptr));
    if (!geometry || !tree)
        return false;
    const xcb_window_t root = geometry->root;
    const auto rootGeometry = xcb_get_geometry(connection, root);
    const auto place = xcb_translate_coordinates(connection, window, root, 0, 0);
    // Each ancestor's questions go out with the answers about the level below still to come: one
    // round trip an ancestor.
    xcb_window_t parent = tree->parent;
    std::optional<LevelAsked> next;
    // Only the root has no parent. Asked about the root itself, the function skips the climb and
    // answers from the area test alone.
    if (parent != XCB_NONE)
        next = askLevel(connection, parent, root);
    const auto rootArea = owned(xcb_get_geometry_reply(connection, rootGeometry, nullptr));
    const auto placed = owned(xcb_translate_coordinates_reply(connection, place, nullptr));
    if (!rootArea || !placed) {
        discard(connection, next);
        return false;
    }
    // Translating the point 0, 0 gives the origin inside the window's border, and the geometry's
    // size leaves the border out too, so the window's own border is not part of the target.
    const Area target{placed->dst_x, placed->dst_y, geometry->width, geometry->height};
    if (!Area{0, 0, rootArea->width, rootArea->height}.contains(target)) {
        discard(connection, next);
        return false;
    }
    xcb_window_t current = window;
    while (next) {
        const LevelAsked asked = *next;
        // Emptied so that it holds a value again only once another level is asked. The returns
        // before that point have read all three replies and leave nothing to discard.
        next.reset();
        const auto level = owned(xcb_query_tree_reply(connection, asked.tree, nullptr));
        const auto parentArea = owned(xcb_get_geometry_reply(connection, asked.geometry, nullptr));
        const auto parentPlaced = owned(xcb_translate_coordinates_reply(connection, asked.place, nullptr));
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
        // With five children and `current` at 1, those at 2, 3 and 4 are asked about.
        for (int index = at + 1; index < count; ++index)
            above.emplace_back(xcb_get_window_attributes(connection, siblings[index]),
                               xcb_get_geometry(connection, siblings[index]));
        if (level->parent != XCB_NONE)
            next = askLevel(connection, level->parent, root);
        // Read from just above it upwards; once one covers it, the answers still to come are
        // dropped unread (a window low in a crowded stack has dozens above it).
        bool covered = false;
        for (const auto& [attributesAsked, siblingAsked] : above) {
            if (covered) {
                xcb_discard_reply(connection, attributesAsked.sequence);
                xcb_discard_reply(connection, siblingAsked.sequence);
                continue;
            }
            const auto attributes = owned(xcb_get_window_attributes_reply(connection, attributesAsked, nullptr));
            const auto sibling = owned(xcb_get_geometry_reply(connection, siblingAsked, nullptr));
            // A sibling that is gone, not viewable or input-only hides no pixels.
            if (!attributes || !sibling || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            // A sibling's position is that of its outer corner, relative to the inside of the
            // parent. With the parent at 10, x 100, width 50 and border 2, it spans 110 to 164.
            const Area outer{inside.left + sibling->x, inside.top + sibling->y, sibling->width + 2 * sibling->border_width,
                             sibling->height + 2 * sibling->border_width};
            covered = outer.overlaps(target);
        }
        if (covered) {
            discard(connection, next);
            return false;
        }
        // One level up, the ancestor just passed is the one looked for among its siblings. The
        // target stays the first window's area.
        current = parent;
        parent = level->parent;
    }
    return true;
}

} // namespace skarvo
