// control_messages.cpp
//
// Decoding and encoding control messages through the JSON coding layer, over the mix a busy
// session carries: pings and pongs, a stream of pointer, scroll and key input, window lists
// of about twenty windows, overview changes while the phone watches, clipboard headers and
// results, stream and audio state. The JSON library alone is the yardstick, like for like:
// decoding is compared with parsing the same texts; encoding with dumping values already built,
// and with building the same values member by member with the library and dumping them, which is
// what an encoder written with the library alone would do. The differences are what the layer's
// checks, coding paths and value building cost on top.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace skarvo;
using M = ControlMessage;

OverviewWindow overviewWindow(std::uint32_t id, std::mt19937& rng) {
    static const char* const apps[] = {"Editor", "Terminal", "Browser", "Mail", "Music"};
    OverviewWindow window;
    window.id = id;
    window.appName = apps[id % 5];
    window.title = std::string(window.appName) + " — document " + std::to_string(id) + " (edited)";
    window.bundleID = "org.example." + std::to_string(id % 5);
    window.x = static_cast<std::int64_t>(rng() % 2000);
    window.y = static_cast<std::int64_t>(rng() % 1200);
    window.width = 400 + static_cast<std::int64_t>(rng() % 1200);
    window.height = 300 + static_cast<std::int64_t>(rng() % 800);
    window.displayID = 1;
    window.placement = id % 7 == 0 ? WindowPlacement::minimized : WindowPlacement::onScreen;
    if (window.placement == WindowPlacement::onScreen)
        window.stackOrder = id % 20;
    if (id % 4 == 0)
        window.tabTitles = {"Tab one", "Tab two", "Tab three"};
    return window;
}

// About a hundred messages in the proportions of an interactive session.
std::vector<ControlMessage> sessionMix() {
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<ControlMessage> mix;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const std::uint64_t nanos = 3'600'000'000'000 + i * 1'000'000'000ull;
        mix.push_back({M::Ping{i, nanos}});
        mix.push_back({M::Pong{i, nanos, nanos + 2'500'000}});
    }
    for (int i = 0; i < 30; ++i)
        mix.push_back({M::Input{i % 2 ? InputEvent::mouseDrag(unit(rng), unit(rng), MouseButton::left)
                                      : InputEvent::mouseMove(unit(rng), unit(rng))}});
    for (int i = 0; i < 3; ++i) {
        mix.push_back({M::Input{InputEvent::mouseDown(unit(rng), unit(rng), MouseButton::left, 1)}});
        mix.push_back({M::Input{InputEvent::mouseUp(unit(rng), unit(rng), MouseButton::left)}});
    }
    for (int i = 0; i < 6; ++i)
        mix.push_back({M::Input{InputEvent::scroll(unit(rng), unit(rng), 0, -12.5 * (i + 1))}});
    for (std::uint16_t usage = 4; usage < 10; ++usage)
        mix.push_back({M::Input{InputEvent::key(usage, usage % 2 == 0, Modifiers{})}});
    mix.push_back({M::Input{InputEvent::text("Hello, world — grüße")}});
    mix.push_back({M::Input{InputEvent::text("ok")}});
    mix.push_back({M::Input{InputEvent::shortcut(KeyCombo::character("s", Modifiers::command))}});

    std::vector<WindowInfo> windows;
    for (std::uint32_t id = 100; id < 120; ++id) {
        const OverviewWindow w = overviewWindow(id, rng);
        windows.push_back({w.id, w.title, w.appName, w.width, w.height});
    }
    mix.push_back({M::WindowList{windows}});
    OverviewList list;
    for (std::uint32_t id = 100; id < 120; ++id)
        list.windows.push_back(overviewWindow(id, rng));
    list.displays.push_back({1, "Built-in Display", 0, 0, 1728, 1117, true});
    mix.push_back({M::Overview{list}});
    for (std::uint32_t i = 0; i < 8; ++i) {
        OverviewChanges changes;
        changes.updated = {overviewWindow(100 + i, rng), overviewWindow(110 + i, rng)};
        if (i % 4 == 0)
            changes.removed = {200 + i};
        mix.push_back({M::OverviewChanges{changes}});
    }
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ClipboardTransfer transfer;
        transfer.id = id;
        transfer.reason = ClipboardReason::copied;
        transfer.entries = {{ClipboardFormat::plainText, 120}, {ClipboardFormat::html, 900}};
        mix.push_back({M::Clipboard{transfer}});
        mix.push_back({M::ClipboardResult{ClipboardResult{id, ClipboardResult::Outcome::pasted}}});
    }
    mix.push_back({M::StartStream{StreamRequest{104, 60, 8000, VideoCodec::hevc, StreamScale::native}}});
    mix.push_back({M::StreamStarted{StreamInfo{104, 2048, 1330, VideoCodec::hevc, 60}}});
    mix.push_back({M::StreamStarted{StreamInfo{104, 2048, 1400, VideoCodec::hevc, 60}}});
    mix.push_back({M::RequestKeyframe{}});
    mix.push_back({M::HostAudio{HostAudioState{"MacBook Pro Speakers", 0.4375, false, true, true}}});
    mix.push_back({M::HostAudio{HostAudioState{"MacBook Pro Speakers", 0.5, false, true, true}}});
    mix.push_back({M::ThumbnailRequest{ThumbnailRequest{{100, 101, 102, 103, 104, 105}, 320}}});
    mix.push_back({M::ThumbnailRequest{ThumbnailRequest{{106, 107, 108}, 320}}});
    mix.push_back({M::WindowFitState{WindowFitState(WindowFitState::Outcome::fitted, PlaneSize{390, 844})}});
    mix.push_back({M::ClipboardSettings{ClipboardSettings::defaultSettings}});
    return mix;
}

struct Workload {
    std::vector<ControlMessage> messages;
    std::vector<Bytes> payloads; // the control frames' payloads
    std::vector<Json> parsed;    // the same texts as the JSON library's values
    std::size_t bytes = 0;
};

const Workload& workload() {
    static const Workload built = [] {
        Workload w;
        w.messages = sessionMix();
        for (const ControlMessage& message : w.messages) {
            w.payloads.push_back(message.frame().payload);
            w.parsed.push_back(parseJson(w.payloads.back()));
            w.bytes += w.payloads.back().size();
        }
        return w;
    }();
    return built;
}

void report(benchmark::State& state, const Workload& w) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.messages.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.bytes));
}

void BM_DecodeControlMessages(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state)
        for (const Bytes& payload : w.payloads) {
            ControlMessage message = ControlMessage::decode(payload);
            benchmark::DoNotOptimize(message);
        }
    report(state, w);
}

void BM_ParseJsonOnly(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state)
        for (const Bytes& payload : w.payloads) {
            Json value = Json::parse(payload.begin(), payload.end());
            benchmark::DoNotOptimize(value);
        }
    report(state, w);
}

void BM_EncodeControlMessages(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state)
        for (const ControlMessage& message : w.messages) {
            Frame frame = message.frame();
            benchmark::DoNotOptimize(frame.payload.data());
        }
    report(state, w);
}

// The same value built anew from its parts with the library alone: objects member by member,
// arrays element by element, strings and numbers copied in.
Json rebuilt(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto member = value.begin(); member != value.end(); ++member)
            out[member.key()] = rebuilt(member.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value)
            out.push_back(rebuilt(element));
        return out;
    }
    return value;
}

void BM_BuildAndDumpJsonOnly(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state)
        for (const Json& value : w.parsed) {
            std::string text = rebuilt(value).dump();
            benchmark::DoNotOptimize(text.data());
        }
    report(state, w);
}

void BM_DumpJsonOnly(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state)
        for (const Json& value : w.parsed) {
            std::string text = value.dump();
            benchmark::DoNotOptimize(text.data());
        }
    report(state, w);
}

BENCHMARK(BM_DecodeControlMessages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeControlMessages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndDumpJsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpJsonOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
