// TerminationSignals.hpp
//
// SIGTERM and SIGINT as an event of the Qt event loop. A signal handler may do almost nothing, so
// it only writes one byte into a pipe; the loop reads the pipe and reports the request on the main
// thread, where the model can be stopped cleanly (muted sinks unmuted, fitted windows put back)
// before the application quits.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace skarvo {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process. Throws std::system_error when the pipe
    // cannot be made or a handler cannot be installed.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the main thread, once per signal received.
    void terminationRequested(int signalNumber);

private:
    void drain();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace skarvo
