// ControlMessageSamples.hpp
//
// One realistic message of every kind, in the protocol's order, with the JSON text a peer
// writes for it. The message tests check both directions against these texts; the handshake
// tests use them to feed every kind through their filters.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace skarvo {

// Failures print the message as its JSON text (or its kind when it cannot be written).
inline void PrintTo(const ControlMessage& message, std::ostream* stream) {
    try {
        *stream << encodeJsonText(message);
    } catch (const EncodingError&) {
        *stream << message.kind() << " (not encodable)";
    }
}

namespace testing {

struct ControlMessageSample {
    ControlMessage message;
    std::string json;
};

inline PeerID samplePeerID() {
    PeerID::Storage bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    return PeerID(bytes);
}

// 32 bytes 0x00...0x1F, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=" in standard Base64.
inline Bytes sampleProof() {
    Bytes proof(32);
    for (std::size_t i = 0; i < proof.size(); ++i)
        proof[i] = static_cast<std::uint8_t>(i);
    return proof;
}

inline OverviewWindow sampleOverviewWindow() {
    OverviewWindow window;
    window.id = 42;
    window.title = "Report — draft";
    window.appName = "Editor";
    window.bundleID = "org.example.editor";
    window.x = -1200;
    window.y = 40;
    window.width = 1024;
    window.height = 768;
    window.displayID = 2;
    window.placement = WindowPlacement::onScreen;
    window.stackOrder = 0;
    window.tabTitles = {"Report — draft", "Notes"};
    return window;
}

inline constexpr const char* kSampleOverviewWindowJson =
    R"({"id":42,"title":"Report — draft","appName":"Editor","bundleID":"org.example.editor","x":-1200,"y":40,)"
    R"("width":1024,"height":768,"displayID":2,"placement":"onScreen","stackOrder":0,"tabTitles":["Report — draft","Notes"]})";

// Built in its own source file: one function that makes every kind of message is the largest in
// the tests, and address instrumentation of it alone took a compiler minutes per file including it.
std::vector<ControlMessageSample> controlMessageSamples();

} // namespace testing
} // namespace skarvo
