/*
 * Checks the one-slot channel between a prompt and the reply that answers it. A reply fills the
 * slot if it is empty, and taking the answer empties it again. A hook given to the channel runs
 * when the prompt is dropped without its answer having been taken, so the tests count hook runs
 * across drops, moves and replacement.
 */
#include "velloquine/prompt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace {

using velloquine::prompt::Answer;
using velloquine::prompt::Cancelled;
using velloquine::prompt::channel;
using velloquine::prompt::NoAnswer;

TEST(PromptChannel, TheHookRunsOnlyWhenAPromptIsDroppedUnanswered) {
    const struct {
        const char* name;
        std::optional<std::optional<std::string>> sent;  // none: nothing sent; inner none: a cancel
        bool take;                                       // the answer is taken before the drop
        int runs;                                        // hook runs after the drop
    } cases[] = {
        {"a text taken", std::optional<std::string>("Deep"), true, 0},
        {"a cancel taken", std::optional<std::string>(), true, 0},
        {"nothing sent", std::nullopt, true, 1},
        {"a text never taken", std::optional<std::string>("Deep"), false, 1},
    };
    for (const auto& c : cases) {
        // Declared outside the inner block, because the hook writes to it when the prompt is
        // destroyed at the end of that block.
        int runs = 0;
        {
            auto made = channel([&runs] { ++runs; });
            // The star removes the outer optional; what remains is the answer itself, where an
            // empty optional means a cancel.
            if (c.sent) made.reply.send(*c.sent);
            if (c.take) made.prompt.answer();
            EXPECT_EQ(runs, 0) << c.name << ": nothing runs while the prompt lives";
        }
        EXPECT_EQ(runs, c.runs) << c.name;
    }
}

TEST(PromptChannel, AnswersComeOnceAndLateOrSecondRepliesAreLost) {
    auto made = channel();
    EXPECT_EQ(made.prompt.answer(), Answer{NoAnswer{}});
    EXPECT_FALSE(made.prompt.holds_hook()) << "no hook was given";

    made.reply.send(std::string("First"));
    made.reply.send(std::string("Second"));
    made.reply.send(std::nullopt);
    EXPECT_EQ(made.prompt.answer(), Answer{std::string("First")})
        << "a second reply before the first was taken is lost";
    EXPECT_EQ(made.prompt.answer(), Answer{NoAnswer{}}) << "taking empties the slot";

    // The slot is empty again, so the host's next answer is kept.
    made.reply.send(std::nullopt);
    EXPECT_EQ(made.prompt.answer(), Answer{Cancelled{}});

    // After the prompt is gone, a reply goes nowhere.
    auto late = channel();
    // A copy of the reply, used after the prompt has been moved into the block below and destroyed
    // there.
    const auto reply = late.reply;
    { auto gone = std::move(late.prompt); }
    reply.send(std::string("Too late"));
    SUCCEED();
}

TEST(PromptChannel, MovingKeepsOneHookAndReplacingDropsTheOldPrompt) {
    int first = 0;
    int second = 0;
    {
        auto a = channel([&first] { ++first; });
        auto b = channel([&second] { ++second; });
        velloquine::prompt::Prompt held = std::move(a.prompt);
        EXPECT_EQ(first, 0) << "a move is no drop";
        a.reply.send(std::string("kept"));
        // Assigning over a live prompt drops it at once. "kept" was sent but never taken, so the
        // first hook runs.
        held = std::move(b.prompt);
        EXPECT_EQ(first, 1) << "the replaced prompt was dropped unanswered";
        EXPECT_EQ(held.answer(), Answer{NoAnswer{}}) << "the new slot is b's";
        b.reply.send(std::string("Bee"));
        EXPECT_EQ(held.answer(), Answer{std::string("Bee")});
    }
    // Still one: neither the moved-from prompt nor the end of the block runs the hook again.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "b's answer was taken";
}

}  // namespace
