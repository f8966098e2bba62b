#pragma once

// A run's rows in a PostgreSQL database, each exactly once. A sender thread
// reads the synced rows back from the log and its side file into a bounded
// queue and commits them in batches; on every connect it asks the store for
// the run's highest row and goes on after it, so a commit whose answer was
// lost is not sent again and a lost one is. The files are the spool: the
// queue never holds more than they do, and an outage only leaves rows
// waiting in them. Each file of a split run is a run of the store's own,
// tied to the others by the split run's id.
#include "store/Session.h"
#include "store/Tables.h"

#include "logger/Run.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pellomir::store {

// Why `url` is refused before anything is tried: a malformed one, or one that
// holds a password; empty when it may be used.
std::string UrlRefusal(const std::string& url);

// Whether the store's tables are there and up to date: empty when they are,
// else the message that refuses a start.
std::string TablesRefusal(Session& link, Deadline deadline);

// Creates the tables where missing; the exit status.
int InitStore(const std::string& url, std::ostream& out, std::ostream& errors);

// The reconnects' waits: growing from half a second to half a minute, each
// drawn between half and one and a half of it, so rigs that lost one server
// do not return in step.
class Backoff {
public:
    Backoff();
    std::chrono::steady_clock::duration Next();
    void Reset();

private:
    std::chrono::steady_clock::duration Step;
    std::uint_fast32_t Seed;
};

class PgStore final : public logger::RowStore {
public:
    PgStore(std::string url, std::string rig, std::chrono::nanoseconds every);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string Check() override;
    void PartOpened(const logger::RunFacts& part) override;
    void PartAbandoned(std::int64_t part) override;
    void Begin() override;
    void Synced(std::int64_t part, std::int64_t rows) override;
    std::vector<std::string> TakeMessages() override;
    Outcome Finish(std::int64_t rows, logger::Clock::duration wait) override;

private:
    class Spool;
    struct Part {
        std::int64_t Number = 0;
        RunEntry Entry;
        std::string TimesName;
        std::int64_t Synced = 0;
        std::int64_t Held = -1; // the store's count; -1 until a connect told it
        bool Asked = false;     // Held is from the current session
        bool NoteKept = false;  // the note naming its run is on the disk
        std::string Refusal;    // why none of its rows are sent
        std::unique_ptr<Spool> Reader;
    };
    enum class Sent { Done, Nothing, Lost, Refused };

    void Send();
    void Say(std::string message);
    Part* NextWork();
    bool Ask(Part& part);
    Sent SendBatch(Part& part);
    void WentAway(const std::string& why);
    // Waits until `until`, or until the end is asked for.
    void Pause(logger::Clock::time_point until);
    Deadline BatchDeadline(logger::Clock::duration span);

    const std::string Url;
    const std::string Rig;
    const std::chrono::nanoseconds Every;
    const std::string RunId;
    std::string Tls = "no TLS";

    Session Link; // the start's check, then the sender's own
    std::thread Sender;

    std::mutex Lock;
    std::condition_variable Changed;
    std::list<Part> Parts;
    bool Ending = false;
    logger::Clock::time_point EndBy {};
    std::vector<std::string> Messages;
    bool Reached = false;
    bool Away = false;
    bool SaidOtherSender = false;
};

} // namespace pellomir::store
