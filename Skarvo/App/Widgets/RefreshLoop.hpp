// RefreshLoop.hpp
//
// Refreshes the model's permissions and login item while a window is on screen: once as it is
// shown, then every second, stopped as it is hidden. Each window that shows them carries its own.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace skarvo {

class RefreshLoop final : public QObject {
    Q_OBJECT
public:
    // Watches `window`'s show and hide events; `refresh` runs on the GUI thread.
    RefreshLoop(QWidget* window, std::function<void()> refresh);

    bool isRunning() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> refresh_;
    QTimer timer_;
};

} // namespace skarvo
