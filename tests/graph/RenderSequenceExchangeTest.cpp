#include "graph/RenderSequenceExchange.h"

#include <gtest/gtest.h>

#include <array>

using Quorvex::RenderSequence;
using Quorvex::RenderSequenceExchange;

TEST (RenderSequenceExchange, EveryExchangeRetiresOnOneSharedTimerAndKeepsWhatTheAudioSideHasNotTaken)
{
    auto exchanges = std::make_unique<std::array<RenderSequenceExchange, 3>>();
    auto& exchange = (*exchanges)[0];
    auto& timer = exchange.getRetireTimer();
    const auto clientsWithThem = timer.getNumClients();

    for (auto& other : *exchanges)
        EXPECT_EQ (&other.getRetireTimer(), &timer) << "nested graphs share one timer, not one each";

    EXPECT_TRUE (timer.isRunning());

    // An offered sequence waits for the audio side: the tick leaves it alone.
    exchange.set (std::make_unique<RenderSequence>());
    timer.tickNow();
    ASSERT_TRUE (exchange.hasMessageSideSequence());

    exchange.updateAudioSide();
    auto* first = exchange.getAudioSequence();
    ASSERT_NE (first, nullptr);
    EXPECT_FALSE (exchange.hasMessageSideSequence());

    // A second one replaces it on the audio side; the first comes back to the message side
    // and the next tick deletes it there.
    exchange.set (std::make_unique<RenderSequence>());
    exchange.updateAudioSide();
    EXPECT_NE (exchange.getAudioSequence(), first);
    EXPECT_TRUE (exchange.hasMessageSideSequence());

    timer.tickNow();
    EXPECT_FALSE (exchange.hasMessageSideSequence());
    EXPECT_NE (exchange.getAudioSequence(), nullptr) << "the sequence the audio side renders stays";

    exchanges.reset();
    const Quorvex::RenderSequenceExchange last;
    EXPECT_EQ (last.getRetireTimer().getNumClients(), clientsWithThem - 2) << "an exchange leaves the timer with its graph";
}
