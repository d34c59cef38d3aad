// TlsSessionConnection.cpp
#include "HostKit/Session/TlsSessionConnection.hpp"

#include "SecureLink/TLS/TLSLink.hpp"

#include <algorithm>

#include <asio/bind_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace skarvo {

std::shared_ptr<TlsSessionConnection> TlsSessionConnection::create(Strand strand, asio::ip::tcp::socket socket,
                                                                   std::shared_ptr<asio::ssl::context> context) {
    return std::shared_ptr<TlsSessionConnection>(
        new TlsSessionConnection(std::move(strand), std::move(socket), std::move(context)));
}

TlsSessionConnection::TlsSessionConnection(Strand strand, asio::ip::tcp::socket socket,
                                           std::shared_ptr<asio::ssl::context> context)
    : strand_(std::move(strand)), context_(std::move(context)), stream_(std::move(socket), *context_),
      shutdownTimer_(strand_) {
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = stream_.lowest_layer().remote_endpoint(error);
    if (!error)
        endpoint_ = endpoint;
}

void TlsSessionConnection::report(State state) {
    if (hasEnded_ || !onState_)
        return;
    if (state != State::ready)
        hasEnded_ = true;
    // Never inline: the caller may be in the middle of changing its own state.
    asio::post(strand_, [handler = onState_, state] { handler(state); });
}

void TlsSessionConnection::start(StateHandler onState) {
    onState_ = std::move(onState);
    if (stream_.next_layer().is_open())
        TLSLink::applyTCPOptions(stream_.next_layer());
    stream_.async_handshake(asio::ssl::stream_base::server,
                            asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
                                if (self->isCancelled_)
                                    return;
                                if (error) {
                                    self->report(State::failed);
                                    self->closeSocket();
                                    return;
                                }
                                self->isReady_ = true;
                                self->peerPin_ = TLSLink::peerPin(self->stream_.native_handle());
                                self->exporter_ = TLSLink::exporter(self->stream_.native_handle());
                                self->report(State::ready);
                            }));
}

void TlsSessionConnection::receive(std::size_t maxBytes, ReceiveHandler onReceive) {
    if (isCancelled_ || !isReady_) {
        asio::post(strand_, [onReceive = std::move(onReceive)] {
            onReceive({}, false, asio::error::operation_aborted);
        });
        return;
    }
    // Each read fills a buffer of its own that is handed on as it is, so the bytes reach the
    // session's frame parser without a copy on the way. A read returns the data of one TLS record
    // at a time, at most 16 KiB: a larger buffer would only be cleared for nothing.
    constexpr std::size_t kRecordData = 16 * 1024;
    readBuffer_.resize(std::clamp<std::size_t>(maxBytes, 1, kRecordData));
    stream_.async_read_some(
        asio::buffer(readBuffer_),
        asio::bind_executor(strand_, [self = shared_from_this(), onReceive = std::move(onReceive)](
                                         std::error_code error, std::size_t count) {
            Bytes bytes = std::move(self->readBuffer_);
            self->readBuffer_.clear();
            bytes.resize(std::min(count, bytes.size()));
            // The phone closing its side cleanly is the end of the stream, not an error.
            const bool isComplete = error == asio::error::eof;
            onReceive(std::move(bytes), isComplete, isComplete ? std::error_code() : error);
        }));
}

void TlsSessionConnection::send(Bytes frame, SendCompletion onSent) {
    if (isCancelled_ && (isShuttingDown_ || isClosed_ || !isReady_)) {
        asio::post(strand_, [onSent = std::move(onSent)] {
            if (onSent)
                onSent(asio::error::operation_aborted);
        });
        return;
    }
    outgoing_.push_back({std::move(frame), std::move(onSent)});
    if (!isWriting_)
        writeNext();
}

void TlsSessionConnection::writeNext() {
    // A completion that sends again (the audio queue does) starts the next write itself; one
    // write at a time.
    if (outgoing_.empty() || isClosed_ || isWriting_)
        return;
    isWriting_ = true;
    asio::async_write(stream_, asio::buffer(outgoing_.front().bytes),
                      asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error, std::size_t) {
                          self->isWriting_ = false;
                          Outgoing sent = std::move(self->outgoing_.front());
                          self->outgoing_.pop_front();
                          if (sent.onSent)
                              sent.onSent(error);
                          if (error) {
                              // The link is broken: nothing queued can be written any more.
                              while (!self->outgoing_.empty()) {
                                  Outgoing dropped = std::move(self->outgoing_.front());
                                  self->outgoing_.pop_front();
                                  if (dropped.onSent)
                                      dropped.onSent(error);
                              }
                              if (self->isCancelled_)
                                  self->closeSocket();
                              return;
                          }
                          if (!self->outgoing_.empty())
                              self->writeNext();
                          else if (self->isCancelled_)
                              self->shutDown();
                      }));
}

void TlsSessionConnection::cancel() {
    if (isCancelled_)
        return;
    isCancelled_ = true;
    report(State::cancelled);
    if (!isReady_) {
        closeSocket(); // no TLS yet: nothing to say goodbye on
        return;
    }
    if (!isWriting_)
        shutDown();
    // Otherwise the last write's completion shuts down once the queue is empty.
}

void TlsSessionConnection::shutDown() {
    if (isShuttingDown_ || isClosed_)
        return;
    isShuttingDown_ = true;
    // The pending read must not race the shutdown for the TLS engine; only the read is pending
    // now, since the send queue is empty.
    std::error_code ignored;
    stream_.lowest_layer().cancel(ignored);
    shutdownTimer_.expires_after(kShutdownTimeout);
    shutdownTimer_.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error)
            self->closeSocket();
    });
    stream_.async_shutdown(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code) {
        self->shutdownTimer_.cancel();
        self->closeSocket();
    }));
}

void TlsSessionConnection::closeSocket() {
    if (isClosed_)
        return;
    isClosed_ = true;
    std::error_code ignored;
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
}

Bytes TlsSessionConnection::remoteAddressBytes() const {
    if (!endpoint_)
        return {};
    const asio::ip::address address = endpoint_->address();
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    const auto bytes = address.to_v6().to_bytes();
    return Bytes(bytes.begin(), bytes.end());
}

std::int64_t TlsSessionConnection::unacknowledgedBytes() const {
    if (isClosed_ || !stream_.lowest_layer().is_open())
        return 0;
    // Reading the queue changes nothing; asio only offers the handle on a mutable socket.
    auto& socket = const_cast<asio::ssl::stream<asio::ip::tcp::socket>&>(stream_).lowest_layer();
    int queued = 0;
    if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

} // namespace skarvo
