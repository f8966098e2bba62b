// The tick schedule on a fake clock: when scans start, given how late each
// timer fires and how long each scan takes.
#include "acquisition/TickSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pellomir;
using namespace std::chrono_literals;

namespace {

using Clock = TickSchedule::Clock;
using Us = std::chrono::microseconds;

// One scan of a story: how far off its timer fires and how long it runs.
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

// Plays a story on a fake clock with a 100 ms period. Each scan begins when WaitFrom says plus its
// lateness, Scanned is told the scan's span, and the clock moves to the scan's end. It returns
// each begin, measured from the anchor.
std::vector<Us> Begins(const Case& test)
{
    const Clock::time_point anchor = Clock::time_point(1000h);
    TickSchedule schedule(100ms);
    // FirstSlot picks the first grid point: 1 means one period after the anchor, and 0 means the
    // anchor itself.
    schedule.Start(anchor, test.FirstSlot);
    Clock::time_point now = anchor;
    std::vector<Us> begins;
    for (const Scan& scan : test.Scans) {
        const Clock::time_point began = now + schedule.WaitFrom(now) + scan.Late;
        const Clock::time_point ended = began + scan.Takes;
        begins.push_back(std::chrono::duration_cast<Us>(began - anchor));
        // Scanned gets each scan's real begin and end, since the next wait depends on which grid
        // points the scan covered.
        schedule.Scanned(began, ended);
        now = ended;
    }
    return begins;
}

constexpr Us kFast = 500us;

TEST(TickSchedule, KeepsToTheGridAnchoredAtTheStart)
{
    // A 250 ms scan from 100 ms ends at 350 ms with 200 and 300 passed, so one scan follows at
    // once and then 400 ms. After a 160 ms scan, the scan at once runs at 260 ms, and 300 ms,
    // under half a period away, gives way to 400 ms. A scan ending exactly at 200 ms waits zero
    // and serves that slot.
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

// A story together with what each of its scans reports.
struct Account {
    std::string Name;
    std::int64_t FirstSlot;
    std::vector<Scan> Scans;
    std::vector<Us> Late;             // each scan's lateness after its grid point
    std::vector<std::int64_t> Missed; // the points each scan left without one
    Us End = Us::max();               // the run's end, from the anchor
};

TEST(TickSchedule, AccountsForEachScansLatenessAndTheGridPointsLeftOut)
{
    // Lateness is measured from the grid point the scan stands for, and an early timer counts as
    // 0. In the 3 s stall the scan begins at 3113 ms, 13 ms after 3100, and the 29 points from 200
    // to 3000 ms are missed. In the 250 ms case the scan at once stands for 300 ms, so 200 ms is
    // the missed one.
    const std::vector<Account> cases {
        {"healthy; an early timer is not late", 1, {{0us, kFast}, {300us, kFast}, {-100us, kFast}}, {0us, 300us, 0us},
            {0, 0, 0}},
        {"a 150 ms scan: the next point is served late, none missed", 1, {{0us, 150ms}, {0us, kFast}, {0us, kFast}},
            {0us, 50ms, 0us}, {0, 0, 0}},
        {"a 250 ms scan passes two points: one is served at once, one missed", 1,
            {{0us, 250ms}, {0us, kFast}, {0us, kFast}}, {0us, 50ms, 0us}, {1, 0, 0}},
        {"the scan at once too close to the next point: that one is skipped", 1,
            {{0us, 160ms}, {0us, kFast}, {0us, kFast}}, {0us, 60ms, 0us}, {0, 1, 0}},
        {"a 3 s stall: the points in it, but the one the late scan stands for", 1,
            {{0us, kFast}, {2913ms, kFast}, {0us, kFast}}, {0us, 13ms, 0us}, {0, 29, 0}},
        {"a slow board scanned back to back; the last at 490 ms leaves 500 too close", 1,
            {{0us, 130ms}, {0us, 130ms}, {0us, 130ms}, {0us, kFast}}, {0us, 30ms, 60ms, 90ms}, {0, 0, 0, 1}},
        {"points at or after the run's end are not missed", 0, {{0us, kFast}, {0us, 250ms}}, {0us, 0us}, {0, 0}, 200ms},
        {"a point before the end is", 0, {{0us, kFast}, {0us, 250ms}}, {0us, 0us}, {0, 1}, 201ms},
    };
    for (const Account& test : cases) {
        const Clock::time_point anchor = Clock::time_point(1000h);
        TickSchedule schedule(100ms);
        schedule.Start(anchor, test.FirstSlot);
        // Without EndAt the run has no end. With the end at 200 ms, the 200 ms point is not before
        // the end, so nothing is missed; with the end at 201 ms it is, giving 1.
        if (test.End != Us::max())
            schedule.EndAt(anchor + test.End);
        Clock::time_point now = anchor;
        std::vector<Us> late;
        std::vector<std::int64_t> missed;
        for (const Scan& scan : test.Scans) {
            const Clock::time_point began = now + schedule.WaitFrom(now) + scan.Late;
            late.push_back(std::chrono::duration_cast<Us>(schedule.LatenessAt(began)));
            // Scanned returns the count of grid points the scan left without one.
            missed.push_back(schedule.Scanned(began, began + scan.Takes));
            now = began + scan.Takes;
        }
        EXPECT_EQ(late, test.Late) << test.Name;
        EXPECT_EQ(missed, test.Missed) << test.Name;
    }
}

TEST(TickSchedule, AStartMovesTheAnchor)
{
    TickSchedule schedule(100ms);
    const Clock::time_point first = Clock::time_point(10s);
    // Start without a slot puts the first point one period after the anchor, as Due shows.
    schedule.Start(first);
    EXPECT_EQ(schedule.Due(first), first + 100ms);
    // A 300 ms scan from 100 ms passes 200 and 300 ms, so a scan is owed at once.
    schedule.Scanned(first + 100ms, first + 400ms);
    EXPECT_EQ(schedule.WaitFrom(first + 400ms), Clock::duration::zero());

    // A new run starts afresh: no scan owed at once from the last one.
    const Clock::time_point second = first + 1234ms;
    // Restarting 1234 ms later drops that owed scan and lays the grid from the new anchor.
    schedule.Start(second);
    EXPECT_EQ(schedule.WaitFrom(second), 100ms);
    EXPECT_EQ(schedule.WaitFrom(second + 30ms), 70ms);
    // At 130 ms the new first point, at 100 ms, has passed, so the wait is zero.
    EXPECT_EQ(schedule.WaitFrom(second + 130ms), Clock::duration::zero());
}

} // namespace
