// PanelWindow.hpp
//
// The panel the tray icon opens: one column 320 px wide with the server's state, the last problem,
// the connected phone, the paired devices and every setting, each section drawn from its view
// model. A section is built again only when its view model changed, so a live statistic does not
// disturb a menu the user has open elsewhere in the panel. GUI thread only.
#pragma once

#include "Skarvo/App/Views/ClipboardView.hpp"
#include "Skarvo/App/Views/ConnectionView.hpp"
#include "Skarvo/App/Views/DevicesView.hpp"
#include "Skarvo/App/Views/HeaderView.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"
#include "Skarvo/App/Views/UpdateRowView.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QVBoxLayout;

namespace skarvo {

class AppUpdater;
class HostModel;
class RefreshLoop;

struct PanelActions {
    std::function<void()> openOnboarding;
    std::function<void()> startPairing;
    std::function<void()> quit;
};

enum class PanelPresentation { popup, window };

class PanelWindow final : public QWidget {
    Q_OBJECT
public:
    PanelWindow(HostModel& model, AppUpdater& updater, PanelActions actions, PanelPresentation presentation);

    // Draws every section whose view model changed.
    void render();
    // Shows the panel next to `anchor` (the tray icon's geometry; empty when unknown).
    void showAt(const QRect& anchor);
    bool isRefreshing() const;
    // A popup under the tray icon, or an ordinary window where there is no tray. A shown window
    // stays a window until it is hidden; a shown popup whose tray went becomes a window at once.
    void setPresentation(PanelPresentation presentation);
    PanelPresentation presentation() const { return presentation_; }
    // A standing note on the session (a Wayland desktop), shown in the problem line above any
    // passing problem.
    void setSessionNote(std::optional<QString> note);

signals:
    // The user closed the panel shown as a window (its title bar's close button).
    void closedAsWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void applyPresentation();
    QVBoxLayout* addSection(QWidget*& container);
    void fitHeight();
    void applyHeight();
    // Next to the anchor, inside the screen's work area; a window with its frame.
    void place();
    // A window is placed again once the window manager has framed it: only then does Qt know
    // the frame, and a title bar placed from the window's own top would lie above the screen.
    void placeOnceFramed(int checksLeft);
    void renderHeader();
    void renderProblem();
    void renderConnection();
    void renderDevices();
    void renderClipboard();
    void renderPermissions();
    void renderLoginItem();
    void renderUpdateRow();

    HostModel& model_;
    AppUpdater& updater_;
    PanelActions actions_;
    RefreshLoop* refresh_ = nullptr;
    std::optional<PeerID> confirming_;
    QRect anchor_;
    PanelPresentation presentation_;
    int framings_ = 0; // counts the shows, so that a wait for an earlier show's frame ends

    QWidget* header_ = nullptr;
    QWidget* problem_ = nullptr;
    QWidget* connection_ = nullptr;
    QWidget* devicesDivider_ = nullptr;
    QWidget* devices_ = nullptr;
    QWidget* clipboard_ = nullptr;
    QWidget* remote_ = nullptr;
    QWidget* permissions_ = nullptr;
    QWidget* loginItem_ = nullptr;
    QWidget* updateRow_ = nullptr;

    std::optional<HeaderView> shownHeader_;
    std::optional<QString> sessionNote_;
    std::optional<std::pair<std::optional<QString>, std::optional<ProblemView>>> shownProblem_;
    std::optional<std::optional<ConnectionView>> shownConnection_;
    std::optional<DevicesView> shownDevices_;
    std::optional<ClipboardView> shownClipboard_;
    std::optional<PermissionsView> shownPermissions_;
    std::optional<LoginItemView> shownLoginItem_;
    std::optional<UpdateRowView> shownUpdateRow_;
};

} // namespace skarvo
