// Find my track against the real Remote Script in the fake Live, with the
// editor's tick and clock stepped by the test: candidates that follow this
// instance's level a tick or two late, run opposite to it or stay flat.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/live/live_side.h"

namespace {

using orvtest::json;
using orvtest::keysOf;
using orvtest::object;

VornMeters ownLevel(float level) {
    VornMeters m{};
    m.peakL = level;
    m.peakR = level * 0.5f;
    return m;
}

// A level that wanders without repeating itself within a match.
float wander(int k) {
    return 0.45f + 0.3f * std::sin(0.21f * static_cast<float>(k)) + 0.1f * std::sin(0.057f * static_cast<float>(k) + 1.0f);
}

struct Scenario {
    const char* name;
    std::vector<std::string> setup;  // words to the fake before the match
    std::function<float(int)> own;   // this instance's level at tick k
    // The meters of the fake's tracks at tick k, as words.
    std::function<std::vector<std::string>(int, const std::function<float(int)>&)> meters;
    std::vector<std::string> whenListening;  // words once the candidates are known
    const char* best;                         // null: a failure is expected
    bool confident;
    const char* error;
};

std::string meterWord(const char* track, float level) { return "meter " + std::string(track) + " " + std::to_string(level); }

// Tick k's meters: Bass follows one or two ticks late, Drums runs opposite,
// Vocal stays flat.
std::vector<std::string> followOppositeFlat(int k, const std::function<float(int)>& own) {
    const int lag = 1 + (k % 2);
    return {meterWord("2", own(k - lag)), meterWord("0", 1.0f - own(k - 1)), meterWord("3", 0.3f)};
}

const std::vector<std::string> kThreeCandidates{"devices 0 [\"Glue Compressor\", \"Orvelline\"]",
                                                "devices 3 [\"Orvelline\"]"};

}  // namespace

TEST(TrackMatch, TheTrackThatFollowsThisInstanceWins) {
    const Scenario scenarios[] = {
        {"follows, opposite, flat", kThreeCandidates, wander, followOppositeFlat, {}, "Bass", true, nullptr},
        // A muted track against a steadily rising level: equal values carry
        // no order, so the flat track scores 0 and cannot win.
        {"rising level, muted track",
         kThreeCandidates,
         [](int k) { return 0.05f + 0.01f * static_cast<float>(std::max(k, 0)); },
         [](int k, const std::function<float(int)>& own) {
             return std::vector<std::string>{meterWord("2", own(k - 1)), meterWord("0", 0.6f),
                                             meterWord("3", 0.0f)};
         },
         {},
         "Bass",
         true,
         nullptr},
        // Vocal is deleted while the match listens: its index now lies beyond
        // the meters Live sends, which reads as level 0.
        {"track gone while listening", kThreeCandidates, wander, followOppositeFlat, {"remove 3"}, "Bass", true,
         nullptr},
        {"silent instance", kThreeCandidates, [](int) { return 0.0f; }, followOppositeFlat, {}, nullptr, false,
         "Nothing is playing through this instance. Start Live's transport and try again."},
    };

    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        orvtest::LiveSide side;
        ASSERT_TRUE(side.live.ready);
        for (const auto& word : s.setup) ASSERT_EQ(side.live.say(word), "ok") << word;

        auto answers = side.call(object({{"action", "findTrack"}}));
        // Asked again while the track list is still on its way: refused, and
        // the first call is still answered.
        auto early = side.call(object({{"action", "findTrack"}}));
        ASSERT_EQ(early->size(), 1u);
        EXPECT_EQ(json(early->front()), json(object({{"ok", false}, {"error", "Already looking."}})));
        orvtest::pumpMessages(5000, [&] { return side.trackMatch.getState().active; });
        ASSERT_TRUE(side.trackMatch.getState().active);
        EXPECT_EQ(side.trackMatch.getState().candidateIndices, (std::vector<int>{0, 2, 3}));
        const juce::uint32 startMs = side.trackMatch.getState().startMs;
        for (const auto& word : s.whenListening) ASSERT_EQ(side.live.say(word), "ok") << word;

        int k = 0;
        juce::uint32 answeredAt = 0;
        for (; k < 400 && answers->empty(); ++k) {
            // (A meter of a track that has gone is refused; that is the point.)
            for (const auto& word : s.meters(k, s.own)) side.live.say(word);
            side.tick(ownLevel(s.own(k)));
            if (k == 5) {
                auto again = side.call(object({{"action", "findTrack"}}));
                ASSERT_EQ(again->size(), 1u);
                EXPECT_EQ(again->front()["error"].toString(), "Already looking.");
            }
            if (!answers->empty()) answeredAt = side.clock;
        }
        orvtest::pumpMessages(50);
        ASSERT_EQ(answers->size(), 1u);
        const auto& reply = answers->front();
        SCOPED_TRACE(json(reply).toStdString());

        // Polls at least 100 ms apart, never two at once.
        std::vector<juce::uint32> polls;
        for (const auto& sent : side.sent)
            if (sent.type == "get_all_meters") {
                EXPECT_EQ(sent.outstandingBefore, 0);
                polls.push_back(sent.at);
            }
        for (size_t i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i] - polls[i - 1], 100u);

        // The end comes with the tick after the 40th sample, inside 6 s.
        EXPECT_EQ(side.trackMatch.getState().ownLevels.size(), 40u);
        EXPECT_LE(answeredAt - startMs, 6000u);
        EXPECT_EQ(answeredAt, polls.back() + 33u);

        if (s.best == nullptr) {
            EXPECT_EQ(json(reply), json(object({{"ok", false}, {"error", s.error}})));
            continue;
        }
        EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"ok", "best", "confident", "samples", "candidates"}));
        EXPECT_EQ(reply["best"].toString(), s.best);
        EXPECT_EQ(reply["confident"], juce::var(s.confident));
        EXPECT_EQ((int)reply["samples"], 40);
        const auto* candidates = reply["candidates"].getArray();
        ASSERT_NE(candidates, nullptr);
        ASSERT_EQ(candidates->size(), 3);
        double previous = 2.0;
        std::map<juce::String, double> scores;
        for (const auto& c : *candidates) {
            EXPECT_EQ(keysOf(c), (std::vector<std::string>{"name", "index", "score"}));
            EXPECT_LE((double)c["score"], previous);
            previous = c["score"];
            scores[c["name"].toString()] = c["score"];
        }
        EXPECT_GT(scores["Bass"], 0.9);
        EXPECT_EQ(scores["Vocal"], 0.0);  // flat, or gone: no order to follow
        if (std::string(s.name) == "follows, opposite, flat") {
            EXPECT_LT(scores["Drums"], -0.9);
        }
        if (std::string(s.name) == "track gone while listening") {
            for (float level : side.trackMatch.getState().candidateLevels[2]) EXPECT_EQ(level, 0.0f);
        }
    }
}

TEST(TrackMatch, FewCandidatesOrFewAnswers) {
    orvtest::LiveSide side;
    ASSERT_TRUE(side.live.ready);

    // One track carries the product: named at once, nothing is polled.
    auto one = side.call(object({{"action", "findTrack"}}));
    orvtest::pumpMessages(5000, [&] { return !one->empty(); });
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(json(one->front()),
              json(object({{"ok", true},
                           {"best", "Bass"},
                           {"confident", true},
                           {"samples", 0},
                           {"candidates", juce::Array<juce::var>{object({{"name", "Bass"}, {"score", 1.0}})}}})));
    side.tick(ownLevel(0.5f));
    EXPECT_EQ(side.count("get_all_meters"), 0);

    // None does.
    ASSERT_EQ(side.live.say("devices 2 [\"Compressor\"]"), "ok");
    auto none = side.call(object({{"action", "findTrack"}}));
    orvtest::pumpMessages(5000, [&] { return !none->empty(); });
    ASSERT_EQ(none->size(), 1u);
    EXPECT_EQ(json(none->front()), json(object({{"ok", false}, {"error", "No track in Live has Orvelline on it yet."}})));

    // Two do, and Live stops answering after seven polls (a dialog opens):
    // after 6 s the match gives up.
    ASSERT_EQ(side.live.say("devices 2 [\"Orvelline\"]"), "ok");
    ASSERT_EQ(side.live.say("devices master [\"Orvelline\"]"), "ok");
    auto answers = side.call(object({{"action", "findTrack"}}));
    orvtest::pumpMessages(5000, [&] { return side.trackMatch.getState().active; });
    ASSERT_TRUE(side.trackMatch.getState().active);
    EXPECT_EQ(side.trackMatch.getState().candidateIndices, (std::vector<int>{2, -1}));
    const juce::uint32 startMs = side.trackMatch.getState().startMs;
    bool blocked = false;
    for (int k = 0; k < 400 && answers->empty(); ++k) {
        if (!blocked && side.trackMatch.getState().ownLevels.size() == 7) {
            ASSERT_EQ(side.live.say("block"), "blocked");
            blocked = true;
        }
        side.tick(ownLevel(wander(k)), blocked ? 0 : 3000);
        if (side.clock - startMs <= 6000) {
            EXPECT_TRUE(answers->empty()) << "answered at " << side.clock - startMs;
        }
    }
    EXPECT_GT(side.clock - startMs, 6000u);
    EXPECT_LE(side.clock - startMs, 6033u);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(json(answers->front()),
              json(object({{"ok", false}, {"error", "Live stopped answering while I was listening."}})));
    EXPECT_EQ(side.trackMatch.getState().ownLevels.size(), 7u);
    ASSERT_EQ(side.live.say("unblock"), "unblocked");
}

// The confidence rule on its own.
TEST(TrackMatch, ConfidentOnlyWithAClearLead) {
    struct Case {
        double top, second;
        bool confident;
    } cases[] = {{0.62, 0.50, false}, {0.45, -0.2, false}, {0.8, 0.65, true},
                 {0.5, 0.3, true},    {0.49, -1.0, false}, {1.0, -1.0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(orvelline::live::trackMatchConfident(c.top, c.second), c.confident) << c.top << " vs " << c.second;
}
