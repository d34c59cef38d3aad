// TrayTestSupport.hpp
//
// What the tray application's end-to-end tests share: the build tree they run from and a wait
// that keeps the event loop turning.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <filesystem>
#include <functional>
#include <system_error>

namespace skarvo::traytest {

// The build tree this test program runs from (it lives in <tree>/tests). Found at run time rather
// than compiled in, so the objects carry no path of one build tree and a compiler cache serves
// every clone.
inline QString buildTree() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return QString::fromStdString(self.parent_path().parent_path().string());
}

// Turns the event loop until `condition` holds; false when `millis` passed first.
inline bool waitUntil(const std::function<bool()>& condition, int millis) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > millis) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace skarvo::traytest
