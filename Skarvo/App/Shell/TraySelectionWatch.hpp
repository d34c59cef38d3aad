// TraySelectionWatch.hpp
//
// Watches who owns the X tray selection (_NET_SYSTEM_TRAY_S<screen>), so the application learns
// when a tray starts after it (a login item often starts before the desktop's panel) and when the
// tray goes. A tray that takes the selection announces it with a MANAGER message on the root
// window; a tray that goes destroys the window that owned it. Its own X connection, read on the
// GUI thread through a socket notifier.
#pragma once

#include <QObject>

#include <cstdint>

struct xcb_connection_t;
class QSocketNotifier;

namespace skarvo {

class TraySelectionWatch final : public QObject {
    Q_OBJECT
public:
    explicit TraySelectionWatch(QObject* parent = nullptr);
    ~TraySelectionWatch() override;

    // Whether a tray owns the selection now, as far as this connection has heard.
    bool hasTray() const { return owner_ != 0; }

signals:
    // A tray appeared, went, or another replaced it.
    void trayChanged(bool hasTray);

private:
    void readEvents();
    // Asks the server for the owner and watches that window's end; true when it changed.
    bool lookAtOwner();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t manager_ = 0;
    std::uint32_t owner_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace skarvo
