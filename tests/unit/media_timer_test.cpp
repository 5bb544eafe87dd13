// ctest labels: playback

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/media_timer.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A callback that keeps to the period.
template <typename Body>
MediaTimer::Callback EveryPeriod(Body body) {
    return [body](const TimerTick&) mutable {
        body();
        return 0;
    };
}

template <typename Predicate>
bool WaitFor(Predicate done) {
    const auto deadline = Clock::now() + 5s;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Real time is what these tests are about; the bounds are wide so that a busy machine passes.
TEST(ThreadMediaTimer, CallsBackAboutEveryPeriodOnAThreadOfItsOwn) {
    ThreadMediaTimer timer;
    std::atomic<int> calls{0};
    std::atomic<bool> onCallerThread{false};
    const auto caller = std::this_thread::get_id();
    ASSERT_TRUE(timer.SetEvent(10, EveryPeriod([&] {
                                   if (std::this_thread::get_id() == caller) onCallerThread = true;
                                   ++calls;
                               })));
    EXPECT_TRUE(timer.IsRunning());
    std::this_thread::sleep_for(300ms);
    timer.Kill();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_GE(calls, 10);
    EXPECT_LE(calls, 45);
    EXPECT_FALSE(onCallerThread);
}

// Deadlines are absolute: a callback that takes half the period does not stretch the period.
TEST(ThreadMediaTimer, SlowCallbacksDoNotPushLaterOnesBack) {
    ThreadMediaTimer timer;
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.SetEvent(20, EveryPeriod([&] {
                                   std::this_thread::sleep_for(10ms);
                                   ++calls;
                               })));
    std::this_thread::sleep_for(400ms);
    timer.Kill();
    EXPECT_GE(calls, 16);  // about 20; a timer that sleeps a period after each call gives 13
    EXPECT_LE(calls, 25);
}

TEST(ThreadMediaTimer, DropsTheDeadlinesMissedDuringAStall) {
    ThreadMediaTimer timer;
    std::mutex lock;
    std::vector<Clock::time_point> starts;
    Clock::time_point stallEnd;
    ASSERT_TRUE(timer.SetEvent(10, EveryPeriod([&] {
                                   std::lock_guard guard(lock);
                                   starts.push_back(Clock::now());
                                   if (starts.size() == 1) {
                                       std::this_thread::sleep_for(150ms);
                                       stallEnd = Clock::now();
                                   }
                               })));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(lock);
        return starts.size() >= 6;
    }));
    timer.Kill();

    int soonAfterStall = 0;
    for (const auto& start : starts) {
        if (start >= stallEnd && start < stallEnd + 30ms) ++soonAfterStall;
    }
    EXPECT_LT(soonAfterStall, 8);  // about 3; catching up would fire 14 at once
}

// The delays a callback asks for, 1 to the period (anything else: a period), and what the
// callback after each stands for. Only the order of the callbacks is tested, not their times:
// a callback that comes after a stall stands for whole periods more than was asked and is not
// at a deadline asked for.
constexpr int32_t kAsks[] = {3, 10, 1, 0, 25, -4, 7};
constexpr int32_t kAnswered[] = {3, 10, 1, 10, 10, 10, 7};
constexpr size_t kAskCount = std::size(kAsks);

TEST(ThreadMediaTimer, EachCallbackStandsForTheDelayThePreviousOneAskedFor) {
    ThreadMediaTimer timer;
    std::mutex lock;
    std::vector<TimerTick> ticks;
    ASSERT_TRUE(timer.SetEvent(10, [&](const TimerTick& tick) {
        std::lock_guard guard(lock);
        ticks.push_back(tick);
        return kAsks[(ticks.size() - 1) % kAskCount];
    }));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(lock);
        return ticks.size() >= 3 * kAskCount;
    }));
    timer.Kill();

    std::lock_guard guard(lock);
    EXPECT_FALSE(ticks[0].asked);
    EXPECT_EQ(ticks[0].elapsedMs, 10);
    for (size_t i = 1; i < ticks.size(); ++i) {
        const int32_t answered = kAnswered[(i - 1) % kAskCount];
        if (ticks[i].asked) {
            EXPECT_EQ(ticks[i].elapsedMs, answered) << "callback " << i;
        } else {
            EXPECT_GE(ticks[i].elapsedMs, answered + 10) << "callback " << i;
            EXPECT_EQ((ticks[i].elapsedMs - answered) % 10, 0) << "callback " << i;
        }
    }
}

TEST(ThreadMediaTimer, KillWaitsForTheRunningCallbackAndNoneFollows) {
    ThreadMediaTimer timer;
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] {
                                   ++entered;
                                   std::this_thread::sleep_for(50ms);
                                   ++finished;
                               })));
    ASSERT_TRUE(WaitFor([&] { return entered > 0; }));
    timer.Kill();
    EXPECT_EQ(finished.load(), entered.load());
    const int calls = entered;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(entered.load(), calls);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(ThreadMediaTimer, StartsAgainAfterKillAndSetEventReplacesARunningTimer) {
    ThreadMediaTimer timer;
    std::atomic<int> first{0}, second{0}, third{0};
    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] { ++first; })));
    ASSERT_TRUE(WaitFor([&] { return first >= 2; }));
    timer.Kill();
    const int firstCalls = first;

    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] { ++second; })));
    ASSERT_TRUE(WaitFor([&] { return second >= 2; }));
    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] { ++third; })));
    const int secondCalls = second;
    ASSERT_TRUE(WaitFor([&] { return third >= 2; }));
    timer.Kill();

    EXPECT_EQ(first.load(), firstCalls);
    EXPECT_EQ(second.load(), secondCalls);
}

TEST(ThreadMediaTimer, RefusesPeriodsBelowOneAndAnEmptyCallback) {
    ThreadMediaTimer timer;
    for (int32_t period : {0, -1, -33}) {
        EXPECT_FALSE(timer.SetEvent(period, EveryPeriod([] {}))) << period;
        EXPECT_FALSE(timer.IsRunning());
    }
    EXPECT_FALSE(timer.SetEvent(10, MediaTimer::Callback{}));
    EXPECT_FALSE(timer.IsRunning());
}

// From inside the callback, Kill stops the timer without waiting for itself, and SetEvent is
// refused; the controlling thread can start the timer again afterwards.
TEST(ThreadMediaTimer, KillFromInsideTheCallbackStopsIt) {
    ThreadMediaTimer timer;
    std::atomic<int> calls{0};
    std::atomic<bool> setEventRefused{false};
    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] {
                                   ++calls;
                                   setEventRefused = !timer.SetEvent(5, EveryPeriod([] {}));
                                   timer.Kill();
                               })));
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(setEventRefused);

    std::atomic<int> again{0};
    ASSERT_TRUE(timer.SetEvent(5, EveryPeriod([&] { ++again; })));
    ASSERT_TRUE(WaitFor([&] { return again >= 1; }));
    timer.Kill();
    EXPECT_EQ(calls.load(), 1);
}

TEST(ManualMediaTimer, TicksOnTheCallersThreadOnlyWhileRunning) {
    ManualMediaTimer timer;
    int calls = 0;
    bool onCallerThread = true;
    const auto caller = std::this_thread::get_id();
    timer.Tick(2);
    EXPECT_FALSE(timer.IsRunning());

    ASSERT_TRUE(timer.SetEvent(33, EveryPeriod([&] {
                                   ++calls;
                                   onCallerThread =
                                       onCallerThread && std::this_thread::get_id() == caller;
                               })));
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.period(), 33);
    timer.Tick();
    timer.Tick(3);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(onCallerThread);

    timer.Kill();
    EXPECT_FALSE(timer.IsRunning());
    timer.Tick(5);
    timer.Kill();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(timer.tickCount(), 4);
    EXPECT_EQ(timer.setEventCount(), 1);
    EXPECT_EQ(timer.killCount(), 2);
}

TEST(ManualMediaTimer, FollowsTheDeadlinesAskedForOnlyWhenTold) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "following" : "keeping to the period");
        ManualMediaTimer timer;
        timer.FollowDeadlines(follow);
        std::vector<TimerTick> ticks;
        ASSERT_TRUE(timer.SetEvent(10, [&](const TimerTick& tick) {
            ticks.push_back(tick);
            return kAsks[(ticks.size() - 1) % kAskCount];
        }));
        EXPECT_EQ(timer.NextDelayMs(), 10);
        timer.Tick(static_cast<int>(kAskCount) + 1);
        ASSERT_EQ(ticks.size(), kAskCount + 1);
        int64_t now = 0;
        for (size_t i = 0; i < ticks.size(); ++i) {
            const int32_t expected = follow && i > 0 ? kAnswered[i - 1] : 10;
            EXPECT_EQ(ticks[i].elapsedMs, expected) << "tick " << i;
            EXPECT_EQ(ticks[i].asked, follow && i > 0) << "tick " << i;
            now += expected;
        }
        EXPECT_EQ(timer.NowMs(), now);
        EXPECT_EQ(timer.NextDelayMs(), follow ? kAnswered[0] : 10);

        // A new start begins a period away again.
        ASSERT_TRUE(timer.SetEvent(20, [&](const TimerTick& tick) {
            ticks.push_back(tick);
            return 5;
        }));
        EXPECT_EQ(timer.NowMs(), 0);
        timer.Tick(2);
        EXPECT_EQ(ticks[kAskCount + 1].elapsedMs, 20);
        EXPECT_FALSE(ticks[kAskCount + 1].asked);
        EXPECT_EQ(ticks[kAskCount + 2].elapsedMs, follow ? 5 : 20);
    }
}

TEST(ManualMediaTimer, CallbackThatKillsTheTimerEndsTheTicks) {
    ManualMediaTimer timer;
    int calls = 0;
    ASSERT_TRUE(timer.SetEvent(10, EveryPeriod([&] {
                                   if (++calls == 2) timer.Kill();
                               })));
    timer.Tick(5);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(ManualMediaTimer, FailedSetEventLeavesNothingRunning) {
    struct Case {
        bool fail;
        int32_t period;
    };
    for (const Case c : {Case{true, 33}, Case{false, 0}, Case{false, -5}}) {
        SCOPED_TRACE(::testing::Message() << "fail " << c.fail << " period " << c.period);
        ManualMediaTimer timer;
        int calls = 0;
        ASSERT_TRUE(timer.SetEvent(20, EveryPeriod([&] { ++calls; })));
        timer.FailSetEvent(c.fail);
        EXPECT_FALSE(timer.SetEvent(c.period, EveryPeriod([&] { ++calls; })));
        EXPECT_FALSE(timer.IsRunning());
        timer.Tick(3);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(timer.setEventCount(), 2);
    }
    ManualMediaTimer timer;
    timer.FailSetEvent(true);
    timer.FailSetEvent(false);
    EXPECT_TRUE(timer.SetEvent(20, EveryPeriod([] {})));
}

}  // namespace
}  // namespace pelmora
