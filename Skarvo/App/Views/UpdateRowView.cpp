// UpdateRowView.cpp

#include "Skarvo/App/Views/UpdateRowView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

namespace skarvo {

// Fills the row from one of two cases. A waiting version decides the button alone, and check is
// not looked at; without one, check decides whether the button is enabled. The version text is set
// in both.
UpdateRowView updateRowView(const std::optional<std::string>& waitingVersion, UpdateCheck check,
                            const std::string& appVersion) {
    UpdateRowView view;
    if (waitingVersion) {
        view.buttonTitle = appText("Update to %1…").arg(QString::fromStdString(*waitingVersion));
        view.buttonEnabled = true;
        view.buttonEmphasised = true;
    } else {
        view.buttonTitle = appText("Check for Updates…");
        view.buttonEnabled = check == UpdateCheck::possible;
        // The note goes with a greyed check button only, so it stays empty while an update waits,
        // even when check is unavailable.
        if (!view.buttonEnabled) {
            view.unavailableNote = appText("Updates come with the system's packages or a new build.");
        }
    }
    view.versionText = appText("Version %1").arg(QString::fromStdString(appVersion));
    return view;
}

} // namespace skarvo
