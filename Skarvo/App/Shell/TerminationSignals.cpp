// TerminationSignals.cpp

#include "Skarvo/App/Shell/TerminationSignals.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace skarvo {

namespace {

// Carries signals into the event loop through a non-blocking pipe: the handler writes the signal
// number as one byte, the notifier wakes, and drain() emits terminationRequested for each byte
// read. The write end is a global because a signal handler receives no object pointer. The pipe
// has to exist before the handlers are installed and outlive them.
int gWriteEnd = -1;

void onSignal(int signalNumber) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means a request is already waiting to be read; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "creating the signal pipe");
    }
    readEnd_ = ends[0];
    gWriteEnd = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "installing the handler of signal " + std::to_string(signalNumber));
        }
    }
}

TerminationSignals::~TerminationSignals() {
    // Default handling comes back before the pipe is closed, so a late signal does not write to a
    // closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    notifier_.reset();
    ::close(gWriteEnd);
    ::close(readEnd_);
    gWriteEnd = -1;
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(readEnd_, bytes, sizeof bytes);
        // An empty pipe ends the loop: the read end is non-blocking, so read() gives -1 instead of
        // waiting.
        if (count <= 0) {
            return;
        }
        for (ssize_t index = 0; index < count; ++index) {
            emit terminationRequested(bytes[index]);
        }
    }
}

} // namespace skarvo
