#pragma once

// A run's rows in a PostgreSQL database, each exactly once. A sender thread
// reads the synced rows back from the log and its side file into a bounded
// queue and commits them in batches; on every connect it asks the store for
// the run's highest row and goes on after it, so a commit whose answer was
// lost is not sent again and a lost one is. The files are the spool: the
// queue never holds more than they do, and an outage only leaves rows
// waiting in them.
#include "store/Session.h"

#include "logger/Run.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pellomir::store {

// The tables, created where missing.
std::string_view SchemaSql();

// Why `url` is refused before anything is tried: a malformed one, or one that
// holds a password; empty when it may be used.
std::string UrlRefusal(const std::string& url);

// Creates the tables where missing; the exit status.
int InitStore(const std::string& url, std::ostream& out, std::ostream& errors);

class PgStore final : public logger::RowStore {
public:
    PgStore(std::string url, std::string rig, std::chrono::nanoseconds every);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    std::string Check() override;
    void Begin(const logger::RunFacts& facts) override;
    void Synced(std::int64_t rows) override;
    std::vector<std::string> TakeMessages() override;
    Outcome Finish(std::int64_t rows, logger::Clock::duration wait) override;

private:
    class Spool;
    void Send();
    void Say(std::string message);
    bool Connected();
    bool SendBatch(Spool& spool, std::int64_t through);
    void WentAway(const std::string& why);
    // Waits until `until`, or until the end is asked for.
    void Pause(logger::Clock::time_point until);

    const std::string Url;
    const std::string Rig;
    const std::chrono::nanoseconds Every;
    const std::string RunId;
    logger::RunFacts Facts;
    std::string Tls = "no TLS";

    Session Link; // the start's check, then the sender's own
    std::thread Sender;

    std::mutex Lock;
    std::condition_variable Changed;
    std::int64_t SyncedRows = 0;
    bool Ending = false;
    logger::Clock::time_point EndBy {};
    std::vector<std::string> Messages;
    // The store's count of this run's rows; -1 until a connect told it.
    std::int64_t Held = -1;
    bool Away = false;
};

} // namespace pellomir::store
