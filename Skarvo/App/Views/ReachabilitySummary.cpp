// ReachabilitySummary.cpp

#include "Skarvo/App/Views/ReachabilitySummary.hpp"

#include "Skarvo/App/Text/AppText.hpp"

#include <QStringList>

namespace skarvo {

// Walks the addresses in the order given and keeps the overlay and global ones; when none is kept,
// the caller gets no line at all rather than one with an empty list.
std::optional<QString> reachabilitySummary(std::uint16_t port, const std::vector<ReachableAddress>& addresses) {
    constexpr qsizetype kMostShown = 3;
    QStringList shown;
    for (const ReachableAddress& reachable : addresses) {
        // The cap counts kept addresses, so skipped ones use up no place.
        if (shown.size() == kMostShown) {
            break;
        }
        if (reachable.kind == AddressKind::overlay || reachable.kind == AddressKind::global) {
            shown.append(QString::fromStdString(reachable.address.description()));
        }
    }
    if (shown.isEmpty()) {
        return std::nullopt;
    }
    return appText("Beyond this network: %1, port %2").arg(shown.join(QStringLiteral(", ")), QString::number(port));
}

} // namespace skarvo
