// UpdateRowView.hpp
//
// The update row: the update that waits (never disabled) or the check button, and the version.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace skarvo {

struct UpdateRowView {
    QString buttonTitle;
    bool buttonEnabled = false;
    bool buttonEmphasised = false; // the waiting update, in medium weight
    QString versionText;
    // Why the check is greyed: this build has nothing to check with.
    std::optional<QString> unavailableNote;

    bool operator==(const UpdateRowView&) const = default;
};

enum class UpdateCheck { unavailable, possible };

UpdateRowView updateRowView(const std::optional<std::string>& waitingVersion, UpdateCheck check,
                            const std::string& appVersion);

} // namespace skarvo
