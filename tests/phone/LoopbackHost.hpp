// LoopbackHost.hpp
//
// A tiny TLS host on 127.0.0.1 for the phone's tests: it takes a given number of connections,
// one after the other, with the host side's TLS parameters, reads control frames and answers
// each with what the test's `answer` gives, closing the connection when the reply says so. It runs on its own thread with its own io_context and blocking calls, and records
// what it saw for the test to check once it has stopped.
#pragma once

#include "SecureLink/Identity/DeviceIdentity.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace skarvo::testing {

class LoopbackHost {
public:
    struct Reply {
        std::vector<ControlMessage> messages;
        bool close = false;           // close the connection after sending them
        std::vector<Frame> rawFrames; // sent after the messages, as they are
    };
    using Answer = std::function<Reply(const ControlMessage&)>;

    LoopbackHost(DeviceIdentity identity, TLSLink::Admission admits, Answer answer, int connections = 1)
        : context_(TLSLink::hostParameters(identity, std::move(admits))),
          acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), answer_(std::move(answer)) {
        thread_ = std::thread([this, connections] {
            for (int index = 0; index < connections; ++index)
                serve();
        });
    }
    ~LoopbackHost() { stop(); }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Waits for the connections to end.
    void stop() {
        if (thread_.joinable())
            thread_.join();
    }

    // What was seen, of the last connection for the TLS values; read after stop().
    std::vector<ControlMessage> received;
    std::optional<Bytes> exporter;
    std::optional<KeyPin> peerPin;
    bool handshakeSucceeded = false;

    // A `welcome` for a `hello` or `pairRequest`, then `pong` for every `ping`.
    static Answer welcoming(std::string name, std::int64_t version, std::vector<ControlMessage> afterWelcome = {}) {
        return [=](const ControlMessage& message) -> Reply {
            switch (message.kind()) {
            case ControlMessage::Kind::hello:
            case ControlMessage::Kind::pairRequest: {
                std::vector<ControlMessage> out{ControlMessage{ControlMessage::Welcome{version, name}}};
                out.insert(out.end(), afterWelcome.begin(), afterWelcome.end());
                return {out};
            }
            case ControlMessage::Kind::ping: {
                const auto& ping = std::get<ControlMessage::Ping>(message.value);
                return {{ControlMessage{ControlMessage::Pong{ping.id, ping.clientNanos, 12345}}}};
            }
            default:
                return {};
            }
        };
    }

private:
    void serve() {
        asio::ssl::stream<asio::ip::tcp::socket> stream(io_, context_);
        std::error_code error;
        handshakeSucceeded = false;
        acceptor_.accept(stream.next_layer(), error);
        if (error)
            return;
        stream.handshake(asio::ssl::stream_base::server, error);
        if (error)
            return; // the refused side has been sent its alert; closing ends the connection
        handshakeSucceeded = true;
        exporter = TLSLink::exporter(stream.native_handle());
        peerPin = TLSLink::peerPin(stream.native_handle());

        FrameParser parser(Framing::kMaxFrameSize);
        std::array<std::uint8_t, 16 * 1024> buffer{};
        bool closing = false;
        while (!closing) {
            const std::size_t count = stream.read_some(asio::buffer(buffer), error);
            if (error)
                break;
            parser.append(ByteView(buffer.data(), count));
            while (std::optional<Frame> frame = parser.next()) {
                if (frame->kind != FrameKind::Control)
                    continue;
                const ControlMessage message = ControlMessage::decode(frame->payload);
                received.push_back(message);
                const Reply reply = answer_(message);
                for (const ControlMessage& out : reply.messages) {
                    const Bytes bytes = Framing::encode(out.frame());
                    asio::write(stream, asio::buffer(bytes), error);
                }
                for (const Frame& out : reply.rawFrames) {
                    const Bytes bytes = Framing::encode(out);
                    asio::write(stream, asio::buffer(bytes), error);
                }
                closing = reply.close;
                if (closing)
                    break;
            }
        }
        stream.shutdown(error);
    }

    asio::io_context io_;
    asio::ssl::context context_;
    asio::ip::tcp::acceptor acceptor_;
    Answer answer_;
    std::thread thread_;
};

} // namespace skarvo::testing
