// PhoneConnection.cpp
#include "tools/skarvo-phone/PhoneConnection.hpp"

#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace skarvo {

// Runs one TLS stream with blocking calls: each operation starts asynchronously with a handler
// that records its result, and runUntil() turns the io_context on the calling thread until that
// result is there or the deadline passes. Received bytes go from readBuffer_ into parser_, and
// read() takes its frames from there. TLS and socket errors after connect() become an Ended
// through classify(), while connect() throws PhoneError. The read handler and close() store the
// end in ended_, and from then on writes are refused. A connection made from a pin goes through
// connect() and handshake() first; one made from a dialer's link starts with frames.
PhoneConnection::Ended PhoneConnection::classify(const std::error_code& error) {
    if (!error)
        return {End::Closed, "the connection was closed"};
    // A truncated stream means the host dropped TCP without TLS's closing message. It counts as a
    // plain close here, before transportEnd() is asked to sort the remaining errors.
    if (error == asio::ssl::error::stream_truncated || error == asio::error::eof)
        return {End::Closed, "the host closed the connection"};
    switch (TLSLink::transportEnd(error)) {
    case ClientHandshake::TransportEnd::certificateAlert:
        return {End::CertificateAlert, "the host refused this phone's certificate (" + error.message() + ")"};
    case ClientHandshake::TransportEnd::tlsFailed:
        return {End::TLSFailed, "TLS failed (" + error.message() + ")"};
    case ClientHandshake::TransportEnd::closed:
        break;
    }
    return {End::Closed, "the connection ended (" + error.message() + ")"};
}

// The stream refers to both the io_context and the TLS context, so the member order matters: io_
// and context_ are set before stream_ is built from them. The parser starts with the frame limit
// for an unauthorized peer, and the owner changes it through parser().
PhoneConnection::PhoneConnection(PhoneTransport& transport, const KeyPin& hostPin)
    : io_(transport.io()), context_(transport.context(hostPin)),
      stream_(std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(*io_, *context_)),
      parser_(Framing::kMaxUnauthorizedFrameSize) {}

PhoneConnection::PhoneConnection(const DeviceIdentity& identity, const KeyPin& hostPin)
    : io_(std::make_shared<asio::io_context>()),
      context_(std::make_shared<asio::ssl::context>(TLSLink::clientParameters(identity, hostPin))),
      stream_(std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(*io_, *context_)),
      parser_(Framing::kMaxUnauthorizedFrameSize) {}

PhoneConnection::PhoneConnection(std::shared_ptr<asio::io_context> io, AddressDialer::Link link)
    : io_(std::move(io)), context_(std::move(link.context)), stream_(std::move(link.stream)),
      parser_(Framing::kMaxUnauthorizedFrameSize) {}

PhoneConnection::~PhoneConnection() { close(); }

template <class Done> bool PhoneConnection::runUntil(Done done, Clock::time_point deadline) {
    while (!done()) {
        // An io_context that runs out of work stops itself, and a stopped one returns from
        // run_one_until() at once. Without the restart this loop would spin until the deadline.
        if (io_->stopped())
            io_->restart();
        if (Clock::now() >= deadline)
            return false;
        // Runs at most one handler, so done() is asked again after each. The handler may belong to
        // another operation, such as the outstanding read while a write is waited for.
        io_->run_one_until(deadline);
    }
    return true;
}

void PhoneConnection::connect(const PhoneEndpoint& endpoint, Clock::time_point deadline) {
    std::optional<std::error_code> outcome;
    const std::string where = endpoint.address + " port " + std::to_string(endpoint.port);

    // A numeric address (the usual case) needs no look-up, and so no resolver thread.
    std::error_code notNumeric;
    const asio::ip::address numeric = asio::ip::make_address(endpoint.address, notNumeric);
    asio::ip::tcp::resolver::results_type results;
    if (!notNumeric) {
        results = asio::ip::tcp::resolver::results_type::create(asio::ip::tcp::endpoint(numeric, endpoint.port),
                                                                 endpoint.address, std::to_string(endpoint.port));
        // An empty error code means success, so the look-up is skipped and the first runUntil()
        // returns true without running anything.
        outcome = std::error_code();
    }
    asio::ip::tcp::resolver resolver(*io_);
    if (!outcome)
        resolver.async_resolve(endpoint.address, std::to_string(endpoint.port),
                           asio::ip::resolver_base::numeric_service,
                           [&](const std::error_code& error, asio::ip::tcp::resolver::results_type found) {
                               outcome = error;
                               results = std::move(found);
                           });
    if (!runUntil([&] { return outcome.has_value(); }, deadline)) {
        // The look-up's handler writes to locals of this function. It is cancelled and run to its
        // end before the throw, or it would later write to a stack frame that is gone.
        resolver.cancel();
        io_->restart();
        io_->run();
        throw PhoneError(PhoneError::Kind::Timeout, "looking up " + endpoint.address + " took too long");
    }
    if (*outcome)
        throw PhoneError(PhoneError::Kind::Unreachable, "cannot look up " + endpoint.address + ": " + outcome->message());

    // Without this the wait below would see the look-up's result and return before the connection
    // is made.
    outcome.reset();
    asio::async_connect(stream_->lowest_layer(), results,
                        [&](const std::error_code& error, const asio::ip::tcp::endpoint&) { outcome = error; });
    if (!runUntil([&] { return outcome.has_value(); }, deadline)) {
        std::error_code ignored;
        // Closing the socket aborts the attempt, and the run() after it lets the handler finish
        // while `outcome` still exists.
        stream_->lowest_layer().close(ignored);
        io_->restart();
        io_->run();
        throw PhoneError(PhoneError::Kind::Timeout, "connecting to " + where + " took too long");
    }
    if (*outcome)
        throw PhoneError(PhoneError::Kind::Unreachable, "cannot connect to " + where + ": " + outcome->message());
    TLSLink::applyTCPOptions(stream_->next_layer());
}

std::optional<PhoneConnection::Ended> PhoneConnection::handshake(Clock::time_point deadline) {
    std::optional<std::error_code> outcome;
    stream_->async_handshake(asio::ssl::stream_base::client, [&](const std::error_code& error) { outcome = error; });
    if (!runUntil([&] { return outcome.has_value(); }, deadline)) {
        // close() also runs the aborted handshake's handler, which refers to the local `outcome`,
        // so it has to come before the return.
        close();
        return Ended{End::Closed, "the TLS handshake took too long"};
    }
    if (*outcome)
        return classify(*outcome);
    return std::nullopt;
}

std::optional<Bytes> PhoneConnection::exporter() { return TLSLink::exporter(stream_->native_handle()); }

void PhoneConnection::startRead() {
    // Only one read may be outstanding, as there is one readBuffer_ and a TLS stream takes one
    // read at a time.
    if (reading_ || ended_)
        return;
    reading_ = true;
    stream_->async_read_some(asio::buffer(readBuffer_), [this](const std::error_code& error, std::size_t count) {
        reading_ = false;
        // Bytes that came with an error are kept before the end is noted, so read() can still hand
        // out frames they complete.
        if (count > 0)
            parser_.append(ByteView(readBuffer_.data(), count));
        if (error)
            ended_ = classify(error);
    });
}

std::optional<PhoneConnection::Ended> PhoneConnection::write(const Frame& frame, Clock::time_point deadline) {
    return writeBytes(Framing::encode(frame), deadline);
}

// The bytes are only viewed, not copied, so they must stay valid until this returns; the temporary
// that write() passes does.
std::optional<PhoneConnection::Ended> PhoneConnection::writeBytes(ByteView bytes, Clock::time_point deadline) {
    if (ended_)
        return ended_;
    std::optional<std::error_code> outcome;
    asio::async_write(*stream_, asio::buffer(bytes.data(), bytes.size()), [&](const std::error_code& error, std::size_t) { outcome = error; });
    if (!runUntil([&] { return outcome.has_value(); }, deadline)) {
        // Part of a frame may already be sent, and anything written after it would be read as its
        // rest. A write that runs out of time therefore ends the connection.
        close();
        return Ended{End::Closed, "sending to the host took too long"};
    }
    if (*outcome)
        return classify(*outcome);
    return std::nullopt;
}

PhoneConnection::ReadResult PhoneConnection::read(Clock::time_point deadline) {
    for (;;) {
        // Parsed frames go out before the end is reported. If one read brings two and a half
        // frames, two calls return without waiting and the third reads on for the missing half.
        if (std::optional<Frame> frame = parser_.next())
            return std::move(*frame);
        if (ended_)
            return *ended_;
        startRead();
        if (!runUntil([&] { return !reading_; }, deadline))
            return TimedOut{};
    }
}

void PhoneConnection::close() {
    std::error_code ignored;
    stream_->lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_->lowest_layer().close(ignored);
    // Let the aborted operations finish so none refers to this object afterwards.
    io_->restart();
    // Returns only when the io_context has no work left, including work that others sharing it
    // have started.
    io_->run();
    // An end noted earlier, or by the read aborted just above, is kept, so a repeated close() does
    // not replace the first cause.
    if (!ended_)
        ended_ = Ended{End::Closed, "the connection was closed by this phone"};
}

} // namespace skarvo
