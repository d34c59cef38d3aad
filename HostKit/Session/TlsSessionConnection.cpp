// TlsSessionConnection.cpp
#include "HostKit/Session/TlsSessionConnection.hpp"

#include "HostKit/Trust/RefusalNotice.hpp"
#include "SecureLink/TLS/TLSLink.hpp"

#include <algorithm>
#include <optional>

#include <asio/bind_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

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
      shutdownTimer_(strand_), closeDeadline_(strand_) {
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
    // The handshake starts once the peer's first bytes are there, so the server can tell a
    // connection that is talking from one that only holds a place.
    stream_.next_layer().async_wait(
        asio::socket_base::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
            if (self->isCancelled_)
                return;
            if (!error)
                self->hasPeerSpoken_.store(true, std::memory_order_relaxed);
            self->handshake(); // a failed wait fails the handshake as well, which reports it
        }));
}

void TlsSessionConnection::handshake() {
    stream_.async_handshake(asio::ssl::stream_base::server,
                            asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
                                if (self->isCancelled_)
                                    return;
                                if (error) {
                                    // The peer check leaves this mark when it turned the key away.
                                    if (::SSL_get_verify_result(self->stream_.native_handle()) ==
                                        X509_V_ERR_CERT_REJECTED)
                                        logRefusal(self->remoteAddressBytes(), RefusalCause::refusedKey);
                                    self->report(State::failed);
                                    self->closeSocket(Closing::orderly);
                                    return;
                                }
                                self->isReady_ = true;
                                self->peerPin_ = TLSLink::peerPin(self->stream_.native_handle());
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
    if (queuedBytes_ > kHighWaterBytes) {
        // The phone is not reading what it asked for: its next requests wait until it does.
        parkedReceive_ = std::make_unique<ParkedReceive>(ParkedReceive{maxBytes, std::move(onReceive)});
        return;
    }
    readNow(maxBytes, std::move(onReceive));
}

void TlsSessionConnection::readNow(std::size_t maxBytes, ReceiveHandler onReceive) {
    // Each read fills a buffer of its own that is handed on as it is, so the bytes reach the
    // session's frame parser without a copy on the way. A read returns the data of one TLS record
    // at a time: a larger buffer would only be cleared for nothing.
    readBuffer_.resize(std::clamp<std::size_t>(maxBytes, 1, kMaxReceiveBytes));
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

void TlsSessionConnection::resumeReadingIfDrained() {
    if (!parkedReceive_ || queuedBytes_ > kLowWaterBytes || isCancelled_)
        return;
    std::unique_ptr<ParkedReceive> parked = std::move(parkedReceive_);
    readNow(parked->maxBytes, std::move(parked->onReceive));
}

void TlsSessionConnection::send(Bytes frame, SendCompletion onSent) {
    enqueue(std::move(frame), std::move(onSent), Role::ordinary);
}

void TlsSessionConnection::sendFinal(Bytes frame, SendCompletion onSent) {
    enqueue(std::move(frame), std::move(onSent), Role::final);
}

void TlsSessionConnection::enqueue(Bytes frame, SendCompletion onSent, Role role) {
    if (isCancelled_ || isClosed_) {
        asio::post(strand_, [onSent = std::move(onSent)] {
            if (onSent)
                onSent(asio::error::operation_aborted);
        });
        return;
    }
    queuedBytes_ += frame.size();
    outgoing_.push_back({std::move(frame), std::move(onSent), role});
    if (queuedBytes_ > kHardCapBytes) {
        failOverCap();
        return;
    }
    if (!isWriting_)
        writeNext();
}

void TlsSessionConnection::dropQueued(std::error_code error) {
    // The frame being written stays: its write completes (or fails) on its own. After a cancel
    // the last final frame stays too; after a failure nothing more can be written.
    const std::size_t first = isWriting_ ? 1 : 0;
    std::optional<std::size_t> keptFinal;
    if (error == asio::error::operation_aborted)
        for (std::size_t index = first; index < outgoing_.size(); ++index)
            if (outgoing_[index].role == Role::final)
                keptFinal = index;
    std::deque<Outgoing> kept;
    for (std::size_t index = 0; index < outgoing_.size(); ++index) {
        Outgoing& frame = outgoing_[index];
        if (index < first || index == keptFinal) {
            kept.push_back(std::move(frame));
            continue;
        }
        queuedBytes_ -= frame.bytes.size();
        if (frame.onSent)
            asio::post(strand_, [onSent = std::move(frame.onSent), error] { onSent(error); });
    }
    outgoing_ = std::move(kept);
}

void TlsSessionConnection::releaseParkedReceive(std::error_code error) {
    if (!parkedReceive_)
        return;
    std::unique_ptr<ParkedReceive> parked = std::move(parkedReceive_);
    asio::post(strand_, [onReceive = std::move(parked->onReceive), error] { onReceive({}, false, error); });
}

void TlsSessionConnection::failOverCap() {
    isCancelled_ = true;
    report(State::failed);
    dropQueued(asio::error::no_buffer_space);
    releaseParkedReceive(asio::error::no_buffer_space);
    closeSocket(Closing::abortive);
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
                          self->queuedBytes_ -= sent.bytes.size();
                          if (sent.onSent)
                              sent.onSent(error);
                          if (error) {
                              // The link is broken: nothing queued can be written any more.
                              self->dropQueued(error);
                              self->releaseParkedReceive(error);
                              if (self->isCancelled_)
                                  self->closeSocket(Closing::abortive);
                              return;
                          }
                          self->resumeReadingIfDrained();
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
    releaseParkedReceive(asio::error::operation_aborted);
    if (!isReady_) {
        closeSocket(Closing::abortive); // no TLS yet: nothing to say goodbye on
        return;
    }
    dropQueued(asio::error::operation_aborted);
    closeDeadline_.expires_after(kCloseDeadline);
    closeDeadline_.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error)
            self->closeSocket(Closing::abortive);
    });
    if (!isWriting_ && outgoing_.empty())
        shutDown();
    else if (!isWriting_)
        writeNext();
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
            self->closeSocket(Closing::abortive);
    });
    stream_.async_shutdown(asio::bind_executor(strand_, [self = shared_from_this()](std::error_code error) {
        // A peer that answered our close_notify has read everything before it, and one that has
        // closed its side takes nothing more either way. One whose own data came instead
        // (requests it sent before it saw ours) may not be reading at all; closed now, the socket
        // would stay in the system with our unread bytes, orphaned, for as long as the peer
        // keeps its window shut. It keeps the rest of the shutdown timeout to take them, and is
        // reset when that ends, unless the socket holds none of them.
        const bool peerEnded = error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
                               error == asio::error::connection_reset || error == asio::error::broken_pipe;
        if (error && !peerEnded && self->socketQueuedBytes() > 0)
            return;
        self->shutdownTimer_.cancel();
        self->closeSocket(Closing::orderly);
    }));
}

void TlsSessionConnection::closeSocket(Closing closing) {
    if (isClosed_)
        return;
    isClosed_ = true;
    closeDeadline_.cancel();
    std::error_code ignored;
    auto& socket = stream_.lowest_layer();
    if (closing == Closing::abortive) {
        // A peer that did not answer in time keeps nothing of ours: neither the bytes it never
        // took nor a half-closed socket waiting for its FIN.
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
    } else {
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
    socket.close(ignored);
}

std::optional<Bytes> TlsSessionConnection::exporter() const {
    if (!isReady_)
        return std::nullopt;
    // Derived when asked (only a pairing asks): a reconnecting phone does not wait for it. The
    // engine only reads its finished key schedule; asio offers the handle on a mutable stream only.
    auto& stream = const_cast<asio::ssl::stream<asio::ip::tcp::socket>&>(stream_);
    return TLSLink::exporter(stream.native_handle());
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

std::int64_t TlsSessionConnection::socketQueuedBytes() const {
    if (isClosed_ || !stream_.lowest_layer().is_open())
        return 0;
    // Reading the queue changes nothing; asio only offers the handle on a mutable socket.
    auto& socket = const_cast<asio::ssl::stream<asio::ip::tcp::socket>&>(stream_).lowest_layer();
    int queued = 0;
    if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

std::int64_t TlsSessionConnection::tlsBufferedBytes() const {
    if (isClosed_)
        return 0;
    // The TLS engine writes its records into a buffer the stream then hands to the socket.
    SSL* ssl = const_cast<asio::ssl::stream<asio::ip::tcp::socket>&>(stream_).native_handle();
    BIO* output = ssl ? ::SSL_get_wbio(ssl) : nullptr;
    return output ? static_cast<std::int64_t>(BIO_wpending(output)) : 0;
}

std::int64_t TlsSessionConnection::unacknowledgedBytes() const { return tlsBufferedBytes() + socketQueuedBytes(); }

} // namespace skarvo
