#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/media_timer.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
    ASSERT_TRUE(timer.SetEvent(10, [&] {
        if (std::this_thread::get_id() == caller) onCallerThread = true;
        ++calls;
    }));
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
    ASSERT_TRUE(timer.SetEvent(20, [&] {
        std::this_thread::sleep_for(10ms);
        ++calls;
    }));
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
    ASSERT_TRUE(timer.SetEvent(10, [&] {
        std::lock_guard guard(lock);
        starts.push_back(Clock::now());
        if (starts.size() == 1) {
            std::this_thread::sleep_for(150ms);
            stallEnd = Clock::now();
        }
    }));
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

TEST(ThreadMediaTimer, KillWaitsForTheRunningCallbackAndNoneFollows) {
    ThreadMediaTimer timer;
    std::atomic<int> entered{0};
    std::atomic<int> finished{0};
    ASSERT_TRUE(timer.SetEvent(5, [&] {
        ++entered;
        std::this_thread::sleep_for(50ms);
        ++finished;
    }));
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
    ASSERT_TRUE(timer.SetEvent(5, [&] { ++first; }));
    ASSERT_TRUE(WaitFor([&] { return first >= 2; }));
    timer.Kill();
    const int firstCalls = first;

    ASSERT_TRUE(timer.SetEvent(5, [&] { ++second; }));
    ASSERT_TRUE(WaitFor([&] { return second >= 2; }));
    ASSERT_TRUE(timer.SetEvent(5, [&] { ++third; }));
    const int secondCalls = second;
    ASSERT_TRUE(WaitFor([&] { return third >= 2; }));
    timer.Kill();

    EXPECT_EQ(first.load(), firstCalls);
    EXPECT_EQ(second.load(), secondCalls);
}

TEST(ThreadMediaTimer, RefusesPeriodsBelowOneAndAnEmptyCallback) {
    ThreadMediaTimer timer;
    for (int32_t period : {0, -1, -33}) {
        EXPECT_FALSE(timer.SetEvent(period, [] {})) << period;
        EXPECT_FALSE(timer.IsRunning());
    }
    EXPECT_FALSE(timer.SetEvent(10, nullptr));
    EXPECT_FALSE(timer.IsRunning());
}

// From inside the callback, Kill stops the timer without waiting for itself, and SetEvent is
// refused; the controlling thread can start the timer again afterwards.
TEST(ThreadMediaTimer, KillFromInsideTheCallbackStopsIt) {
    ThreadMediaTimer timer;
    std::atomic<int> calls{0};
    std::atomic<bool> setEventRefused{false};
    ASSERT_TRUE(timer.SetEvent(5, [&] {
        ++calls;
        setEventRefused = !timer.SetEvent(5, [] {});
        timer.Kill();
    }));
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(setEventRefused);

    std::atomic<int> again{0};
    ASSERT_TRUE(timer.SetEvent(5, [&] { ++again; }));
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

    ASSERT_TRUE(timer.SetEvent(33, [&] {
        ++calls;
        onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
    }));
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

TEST(ManualMediaTimer, CallbackThatKillsTheTimerEndsTheTicks) {
    ManualMediaTimer timer;
    int calls = 0;
    ASSERT_TRUE(timer.SetEvent(10, [&] {
        if (++calls == 2) timer.Kill();
    }));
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
        ASSERT_TRUE(timer.SetEvent(20, [&] { ++calls; }));
        timer.FailSetEvent(c.fail);
        EXPECT_FALSE(timer.SetEvent(c.period, [&] { ++calls; }));
        EXPECT_FALSE(timer.IsRunning());
        timer.Tick(3);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(timer.setEventCount(), 2);
    }
    ManualMediaTimer timer;
    timer.FailSetEvent(true);
    timer.FailSetEvent(false);
    EXPECT_TRUE(timer.SetEvent(20, [] {}));
}

}  // namespace
}  // namespace pelmora
