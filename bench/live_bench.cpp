// The Live bridge by hand: a ping round trip through the bridge and the
// Remote Script (in the fake Live's process) beside a bare loopback socket
// echo, get_tracks of 100 tracks, and reply assembly at 0.3, 3 and 15 MB (a
// reply's bound is 16 MB) next to reading the way that decodes the whole
// buffer after every chunk.
//
//   build/bench/live_bench
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <string>
#include <thread>

#include "live/LiveBridge.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

LiveBridge::Result exchange(LiveBridge& bridge, const char* type, int timeoutMs) {
    std::optional<LiveBridge::Result> slot;
    bridge.send(type, {}, [&slot](const LiveBridge::Result& r) { slot = r; }, timeoutMs);
    while (!slot)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) std::this_thread::yield();
    return *slot;
}

void BM_BridgePing(benchmark::State& state) {
    juce::MessageManager::getInstance();
    const int port = orvtest::freePort();
    orvtest::FakeLiveProcess live(port);
    LiveBridge bridge;
    bridge.setPort(port);
    if (!exchange(bridge, "ping", 1000).ok) state.SkipWithError("no fake Live");
    for (auto _ : state) benchmark::DoNotOptimize(exchange(bridge, "ping", 1000).ok);
}
BENCHMARK(BM_BridgePing)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same request and a reply of a ping's size over a bare loopback socket,
// echoed by a plain thread: the floor under the bridge's round trip.
void BM_BareSocketEcho(benchmark::State& state) {
    const std::string request = R"({"type": "ping", "params": {}})";
    const std::string reply = R"({"status": "success", "result": {"pong": true, "time": 1766774400.123456}})";
    orvtest::ScriptedPeer peer([&](int& fd, int) {
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) orvtest::sendAll(fd, reply);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)peer.port);
    ::connect(fd, (sockaddr*)&address, sizeof address);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[4096];
    for (auto _ : state) {
        orvtest::sendAll(fd, request);
        size_t got = 0;
        while (got < reply.size()) got += (size_t)::recv(fd, buffer, sizeof buffer, 0);
    }
    ::close(fd);
}
BENCHMARK(BM_BareSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BridgeGetTracks100(benchmark::State& state) {
    juce::MessageManager::getInstance();
    const int port = orvtest::freePort();
    orvtest::FakeLiveProcess live(port, 100);
    LiveBridge bridge;
    bridge.setPort(port);
    const auto first = exchange(bridge, "get_tracks", 6000);
    if (!first.ok || first.result["tracks"].size() != 100) state.SkipWithError("no 100-track set");
    for (auto _ : state) benchmark::DoNotOptimize(exchange(bridge, "get_tracks", 6000).ok);
    state.counters["tracks"] = first.result["tracks"].size();
}
BENCHMARK(BM_BridgeGetTracks100)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reply of about the given size, with braces inside its strings.
std::string makeReply(size_t bytes) {
    std::string text = R"({"status": "success", "result": {"tracks": [)";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i) text += ", ";
        text += R"({"index": )" + std::to_string(i) + R"(, "name": "Track {)" + std::to_string(i) +
                R"(}", "devices": [{"index": 0, "name": "EQ Eight", "class_name": "Eq8", "active": true}], "volume_db": "-4.0 dB"})";
    }
    return text + "]}}";
}

void assemble(benchmark::State& state, bool counting) {
    const auto reply = makeReply((size_t)state.range(0) * 100000);
    for (auto _ : state) {
        orvelline::live::ReplyAssembler assembler;
        juce::var parsed;
        bool done = false;
        for (size_t at = 0; at < reply.size() && !done; at += 8192) {
            const size_t n = std::min<size_t>(8192, reply.size() - at);
            const auto progress = assembler.append(reply.data() + at, n);
            if (counting) {
                done = progress == orvelline::live::ReplyAssembler::Progress::whole &&
                       assembler.parse(parsed) == orvelline::JsonParse::ok;
            } else {
                // Decode everything so far after every chunk, parse when it ends with "}".
                const auto& bytes = assembler.bytes();
                const auto text = juce::String::fromUTF8(bytes.data(), (int)bytes.size()).trimEnd();
                done = text.endsWithChar('}') && juce::JSON::parse(text, parsed).wasOk();
            }
        }
        if (!done) state.SkipWithError("reply not assembled");
    }
    state.counters["MB"] = (double)reply.size() / 1e6;
    state.counters["ms_per_MB"] = benchmark::Counter((double)reply.size() / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_ReplyAssembly(benchmark::State& state) { assemble(state, true); }
void BM_ReplyAssemblyDecodingEveryChunk(benchmark::State& state) { assemble(state, false); }
// Sizes in units of 0.1 MB.
BENCHMARK(BM_ReplyAssembly)->Arg(3)->Arg(30)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyAssemblyDecodingEveryChunk)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
