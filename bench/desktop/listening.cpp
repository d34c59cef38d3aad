// listening.cpp
//
// Listening on the desktop's PulseAudio (PULSE_SERVER or XDG_RUNTIME_DIR must lead to it):
// - Opus: the time to encode one 10 ms packet of a two-tone signal, p50/p95, beside libopus
//   called directly with the same settings on the same chunks, alternating packet by packet;
// - tone onset to packet: a pacat stream plays silence, then a 1 kHz tone starts at a known
//   moment; the time from the first tone sample written to the arrival of the first packet that
//   decodes loud, over repeated onsets, p50/p95. Beside it, in the same onsets, a plain libpulse
//   recording of the sink's monitor in 10 ms fragments: the time to its first loud fragment is
//   what the sound server and the player's buffers cost alone. The pipe to pacat is kept to one
//   page, so the onset is not hidden behind a pipe full of silence. Each round waits for the
//   loud arrivals, which come on the sink's rendering beat, so pauses of a fixed length would
//   put every onset of a run at one place in the 10 ms packets and another in the recording's
//   10 ms fragments, and the ratio would move from run to run with those two places: the pause
//   before each onset gets a random extra of up to a packet, spreading the onsets over both.
//   The packets carry the encoder's look-ahead on top (2.5 ms in Opus's low-delay mode), which a
//   recording has not: the difference of the two arrivals for each onset shows it;
// - encodedNanos - captureNanos of every packet, p50/p95. A packet is stamped with its first
//   sample's place on the mix's timeline less the fragment the sound is taken to wait in the
//   sound server, and is encoded once its last sample is in: 20 ms is the floor, and the
//   timeline's lag behind the clock, set when a stream joins the silence (up to one packet) or
//   grown while a stream was late, comes on top. It is a stamp, not a wait: the onset figure
//   above is the delay heard.
// Run it pinned to two cores (taskset -c 0,1) for the figures of a small machine.
#include "HostKit/Audio/OpusEncoder.hpp"
#include "HostKit/Audio/OpusSoundCapture.hpp"
#include "HostKit/PulseAudio/SoundCapture.hpp"
#include "Support/TonePlayer.hpp"

#include <opus/opus.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>


namespace {

using namespace skarvo;

// The steady clock, which the tone player's onset is read on.
std::uint64_t nanosOf(std::chrono::steady_clock::time_point time) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}
std::uint64_t nowNanos() { return nanosOf(std::chrono::steady_clock::now()); }

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void opusFigures() {
    skarvo::OpusEncoder encoder; // libopus names its own encoder state the same
    // The reference: libopus alone, set up as our encoder sets it up.
    int status = OPUS_OK;
    ::OpusEncoder* plain = opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &status);
    if (status != OPUS_OK || opus_encoder_ctl(plain, OPUS_SET_BITRATE(128000)) != OPUS_OK) {
        std::printf("libopus did not make an encoder\n");
        return;
    }
    std::vector<unsigned char> plainOutput(4096);
    std::vector<float> chunk(960);
    std::vector<double> micros;
    std::vector<double> plainMicros;
    for (int packet = 0; packet < 3000; ++packet) {
        for (std::size_t i = 0; i < 480; ++i) {
            const double t = (packet * 480 + static_cast<double>(i)) / 48000.0;
            chunk[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
            chunk[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000 * t));
        }
        const std::uint64_t start = nowNanos();
        (void)encoder.encode(chunk);
        const std::uint64_t middle = nowNanos();
        const opus_int32 written =
            opus_encode_float(plain, chunk.data(), 480, plainOutput.data(), static_cast<opus_int32>(plainOutput.size()));
        const std::uint64_t end = nowNanos();
        if (written < 1) {
            std::printf("libopus failed on packet %d: %d\n", packet, written);
            break;
        }
        micros.push_back(static_cast<double>(middle - start) / 1000.0);
        plainMicros.push_back(static_cast<double>(end - middle) / 1000.0);
    }
    opus_encoder_destroy(plain);
    std::printf("opus encode per 10 ms packet: p50 %.1f us, p95 %.1f us (3000 packets)\n", percentile(micros, 0.5),
                percentile(micros, 0.95));
    std::printf("  libopus alone, same chunks: p50 %.1f us, p95 %.1f us; ratio p50 %.2f, p95 %.2f\n",
                percentile(plainMicros, 0.5), percentile(plainMicros, 0.95),
                percentile(micros, 0.5) / percentile(plainMicros, 0.5),
                percentile(micros, 0.95) / percentile(plainMicros, 0.95));
}

// The sink's monitor recorded with libpulse alone in 10 ms fragments; marks the arrival of the
// first loud fragment after each reset.
struct MonitorRecorder {
    std::mutex& mutex;
    std::condition_variable& loud;
    std::uint64_t loudArrival = 0; // under the mutex
    std::atomic<bool> stop{false};
    std::atomic<bool> recording{false};
    std::thread reader;

    MonitorRecorder(std::mutex& sharedMutex, std::condition_variable& sharedLoud) : mutex(sharedMutex), loud(sharedLoud) {
        reader = std::thread([this] { run(); });
    }
    ~MonitorRecorder() {
        stop = true;
        reader.join();
    }
    void run() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = 480 * 2 * sizeof(float);
        int error = 0;
        // The default source is the default sink's monitor on the desktop's sound server.
        pa_simple* stream = pa_simple_new(nullptr, "bench_listening", PA_STREAM_RECORD, nullptr, "reference", &spec,
                                          nullptr, &attributes, &error);
        if (!stream) {
            std::fprintf(stderr, "the reference recording did not start: %s\n", pa_strerror(error));
            return;
        }
        recording = true;
        std::vector<float> block(480 * 2);
        while (!stop) {
            if (pa_simple_read(stream, block.data(), block.size() * sizeof(float), &error) < 0)
                break;
            const std::uint64_t arrival = nowNanos();
            double sum = 0;
            for (const float sample : block)
                sum += static_cast<double>(sample) * sample;
            if (std::sqrt(sum / static_cast<double>(block.size())) > 0.1) {
                const std::lock_guard lock(mutex);
                if (loudArrival == 0) {
                    loudArrival = arrival;
                    loud.notify_all();
                }
            }
        }
        pa_simple_free(stream);
    }
};

void latencyFigures() {
    auto capture = std::make_shared<OpusSoundCapture>(PulseSoundCapture::make());
    int status = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &status);
    std::mutex mutex;
    std::condition_variable loud;
    std::vector<double> encodeDelayMs;
    std::uint64_t loudArrival = 0;
    bool started = false;
    capture->start(
        SoundSource::wholeMac(),
        [&](AudioPacket packet) {
            const std::uint64_t arrival = nowNanos();
            std::vector<float> pcm(2 * 5760);
            const int frames = opus_decode_float(decoder, packet.payload.data(),
                                                 static_cast<opus_int32>(packet.payload.size()), pcm.data(), 5760, 0);
            double sum = 0;
            for (int i = 0; i < 2 * frames; ++i)
                sum += static_cast<double>(pcm[static_cast<std::size_t>(i)]) * pcm[static_cast<std::size_t>(i)];
            const double rms = frames > 0 ? std::sqrt(sum / (2.0 * frames)) : 0;
            const std::lock_guard lock(mutex);
            // Signed: a packet stamped after it was encoded shows as below zero, not as a wrap.
            encodeDelayMs.push_back(
                (static_cast<double>(packet.encodedNanos) - static_cast<double>(packet.captureNanos)) / 1e6);
            if (rms > 0.1 && loudArrival == 0) {
                loudArrival = arrival;
                loud.notify_all();
            }
        },
        [](std::exception_ptr) { std::fprintf(stderr, "the capture stopped\n"); },
        [&](SoundCapture::Result result) {
            const std::lock_guard lock(mutex);
            started = std::holds_alternative<ListenSource>(result);
            loud.notify_all();
        });
    // Blocks of 47 frames, which no read of the pipe divides: where the writer stands when a tone
    // begins moves from one onset to the next instead of always meeting the same read edge.
    test::TonePlayer player({.latency = std::chrono::milliseconds(10), .blockFrames = 47, .onePagePipe = true, .playing = false});
    MonitorRecorder reference(mutex, loud);
    // Past the idle sink's first stall, and time for the player's stream to be picked up.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (!started) {
        std::printf("the capture did not start\n");
        return;
    }
    if (!reference.recording)
        std::printf("the reference recording did not start\n");
    // Enough onsets that the medians are not one or two places in the packets.
    constexpr int kRounds = 60;
    std::vector<double> onsetMs;
    std::vector<double> referenceOnsetMs;
    std::vector<double> packetLessRecordingMs; // per onset, signed
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> extra(0, 10'000); // microseconds
    for (int round = 0; round < kRounds; ++round) {
        {
            const std::lock_guard lock(mutex);
            loudArrival = 0;
            reference.loudArrival = 0;
        }
        player.play(true);
        std::unique_lock lock(mutex);
        if (loud.wait_for(lock, std::chrono::seconds(2),
                          [&] { return loudArrival != 0 && (reference.loudArrival != 0 || !reference.recording); })) {
            const std::uint64_t onsetNanos = nanosOf(player.onset());
            onsetMs.push_back(static_cast<double>(loudArrival - onsetNanos) / 1e6);
            if (reference.loudArrival != 0) {
                referenceOnsetMs.push_back(static_cast<double>(reference.loudArrival - onsetNanos) / 1e6);
                packetLessRecordingMs.push_back(
                    (static_cast<double>(loudArrival) - static_cast<double>(reference.loudArrival)) / 1e6);
            }
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        player.play(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300) + std::chrono::microseconds(extra(random)));
    }
    capture->stop();
    opus_decoder_destroy(decoder);
    const std::lock_guard lock(mutex);
    std::printf("tone onset -> first loud packet: p50 %.1f ms, p95 %.1f ms (%zu of %d onsets)\n",
                percentile(onsetMs, 0.5), percentile(onsetMs, 0.95), onsetMs.size(), kRounds);
    std::printf("  libpulse monitor alone, same onsets: p50 %.1f ms, p95 %.1f ms (%zu); ratio p50 %.2f, p95 %.2f\n",
                percentile(referenceOnsetMs, 0.5), percentile(referenceOnsetMs, 0.95), referenceOnsetMs.size(),
                percentile(onsetMs, 0.5) / percentile(referenceOnsetMs, 0.5),
                percentile(onsetMs, 0.95) / percentile(referenceOnsetMs, 0.95));
    // Where an onset falls between the packets' edges and the fragments' edges, which lie a fixed
    // distance apart in one run, makes its difference one of two values a packet apart: the
    // median picks one of them, the mean is what the packets add.
    double sum = 0;
    for (const double difference : packetLessRecordingMs)
        sum += difference;
    std::printf("  per onset, first loud packet - first loud fragment: mean %.1f ms (%zu); the encoder's look-ahead "
                "%.1f ms\n",
                packetLessRecordingMs.empty() ? NAN : sum / static_cast<double>(packetLessRecordingMs.size()),
                packetLessRecordingMs.size(), capture->leadingFrames() / 48.0);
    std::printf("encodedNanos - captureNanos: min %.1f ms, p50 %.1f ms, p95 %.1f ms (%zu packets)\n",
                percentile(encodeDelayMs, 0.0), percentile(encodeDelayMs, 0.5), percentile(encodeDelayMs, 0.95),
                encodeDelayMs.size());
}

} // namespace

int main() {
    // The player's writer meets a closed pipe once pacat is stopped; that must end the writer,
    // not the program before its figures are out.
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    opusFigures();
    latencyFigures();
    return 0;
}
