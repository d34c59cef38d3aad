// ClientSessionParts.cpp
//
// The session's parts and how each talks back to the session: the admission, the link watch,
// window control, the stream, input and listening, made with the session; the feature bridges
// (overview, clipboard, host controls), made the first time the session needs each.
//
// A part's output is called by the part on the strand, from work the session or the part's own
// strand-bound callbacks started, so it may use the session directly: a part lives no longer
// than its session.
#include "HostKit/Session/ClientSession.hpp"

#include "StreamCore/Wire/Framing.hpp"
#include "StreamCore/Wire/WireError.hpp"

namespace skarvo {

// Builds the parts in dependency order and wires each back to the session through callbacks, then
// makes the three bridges on demand. What parts and bridges send ends in send() or
// sendFrameBytes(), and failures of the stream or listening end in closeNow(). Window control must
// precede the stream, which takes a reference to it. Callbacks may name parts that are made
// further down, since they look them up only when called; no constructor here may therefore call
// its output.
void ClientSession::makeParts() {
    const SessionAnchor here = anchor();
    admission_ = std::make_unique<SessionAdmission>(strand_, here.owner());
    link_ = std::make_unique<LinkWatch>(strand_, here.owner());

    // These callbacks are copied into several outputs. They capture the plain pointer because the
    // session owns the parts: a strong reference would form a cycle and the session would never be
    // destroyed.
    const auto sendMessage = [this](const ControlMessage& message) { send(message); };
    const auto reportEvent = [this](HostEvent event) { report(std::move(event)); };
    const auto isClosed = [this] { return closed(); };
    const auto sendFrame = [this](Bytes bytes, SessionConnection::SendCompletion completion) {
        sendFrameBytes(std::move(bytes), std::move(completion));
    };
    const auto fail = [this] { closeNow(); };

    windowControl_ = std::make_unique<WindowControl>(
        here, with_.services.fitter, WindowControl::Output{sendMessage, reportEvent, isClosed, [this] {
            // Evaluated at each call, because no version is negotiated yet when the parts are
            // made.
            const std::optional<NegotiatedProtocol> version = negotiated();
            return version && version->supports(ProtocolFeature::WindowFit);
        }});

    SessionStream::Output stream;
    stream.send = sendMessage;
    stream.sendFrame = sendFrame;
    stream.report = reportEvent;
    stream.isClosed = isClosed;
    stream.failed = fail;
    stream.unacknowledgedBytes = [this] { return connection_->unacknowledgedBytes(); };
    stream.datagramTunnel = [this]() -> std::shared_ptr<SessionTunnel> {
        const std::optional<NegotiatedProtocol> version = negotiated();
        // Datagrams need the configuration switch, a negotiated version and its remote access
        // feature; if one is missing the result is null, even with a tunnel bound. The tunnel
        // itself may also be null, so the stream has to accept that.
        if (!with_.configuration.sendsVideoAsDatagrams || !version ||
            !version->supports(ProtocolFeature::RemoteAccess))
            return nullptr;
        return link_->tunnel;
    };
    stream.pathProfile = [this] { return link_->pathPolicy.profile; };
    stream.streamingChanged = [this](bool isStreaming) {
        clipboard().setStreaming(isStreaming);
        // The pasteboard's current count is handed over as already seen, before updateWatch()
        // runs: at a count of 41 the bridge is told 41, and without a pasteboard 0.
        if (isStreaming)
            clipboard().setSeenChangeCount(with_.services.pasteboard ? with_.services.pasteboard->changeCount() : 0);
        clipboard().updateWatch();
    };
    // listening_ and input_ are still null at this point; these callbacks are valid only once
    // makeParts() has finished.
    stream.useWholeHostSound = [this] { listening_->useWholeHostSound(); };
    stream.shown = [this] { input_->streamShown(); };
    stream.statsTicked = [this] { input_->checkLayout(); };
    // The stream keeps company with the window control by reference, which holds because
    // windowControl_ is declared before stream_ and so is destroyed after it.
    stream_ = std::make_unique<SessionStream>(here, with_.services, with_.configuration, with_.clock, *windowControl_,
                                              std::move(stream));

    // The injector is looked up per call, and the clipboard is passed as a function so that its
    // bridge is not made yet. The callback marked fromElsewhere takes work from another thread and
    // posts it onto the strand; the rest must be called on the strand.
    input_ = std::make_unique<SessionInput>(
        with_.services.pasteboard, with_.clock,
        SessionInput::Output{sendMessage, reportEvent, [this] { return stream_->injector(); },
                             [this]() -> ClipboardBridge& { return clipboard(); },
                             whileAlive(Arrival::fromElsewhere,
                                        [](ClientSession&, const std::function<void()>& work) { work(); }),
                             [this]() -> std::optional<std::uint32_t> {
                                 // Gives the window of the stream's current fit target, or nothing
                                 // when there is no target.
                                 const std::optional<WindowControl::Target> target = stream_->fitTarget();
                                 return target ? std::optional(target->window) : std::nullopt;
                             }},
        with_.services.pasteKeys);

    listening_ = std::make_unique<SessionListening>(here, with_.services.listenings, with_.services.hostControlsBackend,
                                                    SessionListening::Output{bridgeOutput(), sendFrame, isClosed, fail});
}

// --- Bridges ------------------------------------------------------------------------------

BridgeOutput ClientSession::bridgeOutput() {
    // Each callback holds the session weakly and expects to be called on the strand. Every call of
    // this method makes a fresh set, so the receivers share no state through it.
    BridgeOutput output;
    output.send = whileAlive(Arrival::onStrand, [](ClientSession& self, ControlMessage message) { self.send(message); });
    // Returns a value, so it has to run within the call; a posted call could not hand its answer
    // back.
    output.isStillPaired = whileAlive(Arrival::onStrand, [](ClientSession& self) { return self.isStillPaired(); });
    output.refuseUnpaired = whileAlive(Arrival::onStrand, [](ClientSession& self) {
        self.refuse(HostHandshake::Refusal::notPaired());
    });
    output.report = whileAlive(Arrival::onStrand, [](ClientSession& self, HostEvent event) {
        self.report(std::move(event));
    });
    return output;
}

OverviewFeed& ClientSession::overview() {
    if (!bridges_.overview) {
        OverviewFeed::Output output;
        output.sendMessage = whileAlive(Arrival::onStrand, [](ClientSession& self, ControlMessage message) {
            self.send(message);
        });
        output.sendImage = whileAlive(Arrival::onStrand, [](ClientSession& self, OverviewImage image,
                                                            std::function<void()> completion) {
            // While the session exists, the completion runs however the image ends: session
            // closed, image not encodable, or send finished with or without an error. A feed that
            // waits for it before going on is not left hanging.
            if (self.closed()) {
                if (completion)
                    completion();
                return;
            }
            Bytes bytes;
            try {
                bytes = Framing::encode(image.frame());
            } catch (const WireError&) {
                // A picture no phone could read is left out, as one that could not be made.
                if (completion)
                    completion();
                return;
            }
            self.sendFrameBytes(std::move(bytes), [completion](std::error_code) {
                if (completion)
                    completion();
            });
        });
        // Kept in bridges_, so later calls return this same feed and its state.
        bridges_.overview = with_.services.overviews->make(strand_, std::move(output));
    }
    return *bridges_.overview;
}

ClipboardBridge& ClientSession::clipboard() {
    if (!bridges_.clipboard) {
        const BridgeOutput base = bridgeOutput();
        ClipboardBridge::Output output;
        output.send = base.send;
        output.isStillPaired = base.isStillPaired;
        output.report = base.report;
        output.paste = whileAlive(Arrival::onStrand, [](ClientSession& self, std::function<void(bool)> done) {
            self.input_->paste(std::move(done));
        });
        // Locks the weak pointer by hand instead of using whileAlive(), because the completion
        // must run even when the session is already gone.
        output.sendChunk = [weak = weak_from_this()](ClipboardChunk chunk, std::function<void()> completion) {
            auto self = weak.lock();
            if (!self || self->closed()) {
                if (completion)
                    completion();
                return;
            }
            Frame frame{FrameKind::Clipboard, chunk.frame()};
            self->sendFrameBytes(Framing::encode(frame), [weak, completion](std::error_code error) {
                // After a failed send the transfer is abandoned: its completion never runs.
                auto session = weak.lock();
                // The session is checked again because it may have closed while the chunk was in
                // flight. A chunk refused before sending completes, whereas one interrupted after
                // that does not.
                if (session && !session->closed() && !error && completion)
                    completion();
            });
        };
        // The offered settings are read only here; once the phone is authorised, changes reach the
        // bridge through applyClipboardSettings().
        bridges_.clipboard = with_.services.clipboards->make(strand_, with_.services.pasteboard,
                                                             offered_.clipboardSettings, std::move(output));
    }
    return *bridges_.clipboard;
}

HostControlsBridge& ClientSession::hostControls() {
    // The output is built only when the bridge is made. The backend is the same one that
    // listening_ receives in makeParts().
    if (!bridges_.hostControls)
        bridges_.hostControls =
            with_.services.hostControls->make(strand_, with_.services.hostControlsBackend, bridgeOutput());
    return *bridges_.hostControls;
}

} // namespace skarvo
