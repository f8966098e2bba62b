// The tick schedule on a fake clock: when scans start, given how late each
// timer fires and how long each scan takes.
#include <TickSchedule.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellomir;
using namespace std::chrono_literals;

namespace {

using Clock = TickSchedule::Clock;
using Us = std::chrono::microseconds;

struct Scan {
    Us Late;  // how long after its due time the timer fires (negative: early)
    Us Takes; // how long the scan runs
};

struct Case {
    std::string Name;
    std::int64_t FirstSlot;
    std::vector<Scan> Scans;
    std::vector<Us> Begins; // when each scan begins, from the anchor
};

std::vector<Us> Begins(const Case& test)
{
    const Clock::time_point anchor = Clock::time_point(1000h);
    TickSchedule schedule(100ms);
    schedule.Start(anchor, test.FirstSlot);
    Clock::time_point now = anchor;
    std::vector<Us> begins;
    for (const Scan& scan : test.Scans) {
        const Clock::time_point began = now + schedule.WaitFrom(now) + scan.Late;
        const Clock::time_point ended = began + scan.Takes;
        begins.push_back(std::chrono::duration_cast<Us>(began - anchor));
        schedule.Scanned(began, ended);
        now = ended;
    }
    return begins;
}

constexpr Us kFast = 500us;

TEST(TickSchedule, KeepsToTheGridAnchoredAtTheStart)
{
    const std::vector<Case> cases {
        {"healthy: one scan per slot, no drift", 1, {{0us, kFast}, {300us, kFast}, {1ms, kFast}, {0us, kFast}},
            {100ms, Us(200'300), 301ms, 400ms}},
        {"a slot passed during a 150 ms scan: one scan at once, then the grid", 1,
            {{0us, 150ms}, {0us, kFast}, {0us, kFast}, {0us, kFast}}, {100ms, 250ms, 300ms, 400ms}},
        {"several slots passed: still one scan at once, no burst", 1, {{0us, 250ms}, {0us, kFast}, {0us, kFast}},
            {100ms, 350ms, 400ms}},
        {"the scan at once leaves less than half a period to the next slot", 1,
            {{0us, 160ms}, {0us, kFast}, {0us, kFast}}, {100ms, 260ms, 400ms}},
        {"a scan of exactly one period", 1, {{0us, 100ms}, {0us, kFast}, {0us, kFast}}, {100ms, 200ms, 300ms}},
        {"a scan just short of a period waits for its slot", 1, {{0us, 90ms}, {0us, kFast}}, {100ms, 200ms}},
        {"a slow board is scanned back to back", 1, {{0us, 130ms}, {0us, 130ms}, {0us, 130ms}, {0us, kFast}},
            {100ms, 230ms, 360ms, 490ms}},
        {"after a 3 s stall: the late scan, then the next slot", 1, {{0us, kFast}, {2913ms, kFast}, {0us, kFast}},
            {100ms, 3113ms, 3200ms}},
        {"a stall ending near a slot: the next one at least half a period away", 1,
            {{0us, kFast}, {2960ms, kFast}, {0us, kFast}}, {100ms, 3160ms, 3300ms}},
        {"a timer that fires a hair early scans its slot once", 1, {{0us, kFast}, {-100us, kFast}, {0us, kFast}},
            {100ms, Us(199'900), 300ms}},
        {"first slot at the start itself", 0, {{0us, kFast}, {0us, kFast}, {0us, 120ms}, {0us, kFast}},
            {0ms, 100ms, 200ms, 320ms}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Begins(test), test.Begins) << test.Name;
}

TEST(TickSchedule, AStartMovesTheAnchor)
{
    TickSchedule schedule(100ms);
    const Clock::time_point first = Clock::time_point(10s);
    schedule.Start(first);
    EXPECT_EQ(schedule.Due(first), first + 100ms);
    schedule.Scanned(first + 100ms, first + 400ms);
    EXPECT_EQ(schedule.WaitFrom(first + 400ms), Clock::duration::zero());

    // A new run starts afresh: no scan owed at once from the last one.
    const Clock::time_point second = first + 1234ms;
    schedule.Start(second);
    EXPECT_EQ(schedule.WaitFrom(second), 100ms);
    EXPECT_EQ(schedule.WaitFrom(second + 30ms), 70ms);
    EXPECT_EQ(schedule.WaitFrom(second + 130ms), Clock::duration::zero());
}

} // namespace
