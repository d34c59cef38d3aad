// RefreshLoop.cpp

#include "Skarvo/App/Widgets/RefreshLoop.hpp"

#include <QEvent>
#include <QWidget>

namespace skarvo {

// Ties a one-second timer to the window's show and hide events through an event filter; the window
// is also the parent, so the loop is destroyed with it.
RefreshLoop::RefreshLoop(QWidget* window, std::function<void()> refresh)
    : QObject(window), refresh_(std::move(refresh)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh_(); });
    window->installEventFilter(this);
    // A window already on screen may send no Show event, so the loop starts here.
    if (window->isVisible()) {
        refresh_();
        timer_.start();
    }
}

bool RefreshLoop::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Show && !timer_.isActive()) {
        refresh_();
        timer_.start();
    } else if (event->type() == QEvent::Hide) {
        timer_.stop();
    }
    return false;
}

} // namespace skarvo
