#include "store/PgStore.h"

#include "acquisition/LogReader.h"
#include <Version.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <random>
#include <span>

#include <fcntl.h>
#include <unistd.h>

namespace pellomir::store {

namespace {

using logger::Clock;
using namespace std::chrono_literals;

// Rows held in memory at most; the rest wait in the files. At 10 rows a
// second, about three hours, in some 20 MB.
constexpr std::size_t kQueueRows = 100'000;
// Rows in one COPY at most, so a long outage drains in steps.
constexpr std::size_t kBatchRows = 20'000;
// A batch that takes longer than this past its interval is given up.
constexpr auto kBatchTime = 15s;
constexpr auto kConnectTime = 10s;
constexpr auto kFirstBackoff = 500ms;
constexpr auto kLongestBackoff = 30s;

constexpr std::string_view kSchema = R"(CREATE TABLE IF NOT EXISTS pellomir_runs (
    run_id uuid PRIMARY KEY,
    rig text NOT NULL,
    host text NOT NULL,
    board text NOT NULL,
    input_range text NOT NULL,
    period_s double precision NOT NULL,
    started timestamptz NOT NULL,
    log_name text NOT NULL,
    version text NOT NULL
);
CREATE TABLE IF NOT EXISTS pellomir_rows (
    run_id uuid NOT NULL REFERENCES pellomir_runs,
    row_number bigint NOT NULL,
    utc timestamptz,
    elapsed_s double precision,
    ch0 real, ch1 real, ch2 real, ch3 real, ch4 real, ch5 real, ch6 real, ch7 real,
    ch8 real, ch9 real, ch10 real, ch11 real, ch12 real, ch13 real, ch14 real, ch15 real,
    PRIMARY KEY (run_id, row_number)
);
)";

constexpr std::string_view kCopy = "COPY pellomir_rows (run_id, row_number, utc, elapsed_s, ch0, ch1, ch2, ch3, ch4, "
                                   "ch5, ch6, ch7, ch8, ch9, ch10, ch11, ch12, ch13, ch14, ch15) FROM STDIN";

std::string NewRunId()
{
    std::random_device random;
    std::array<unsigned char, 16> bytes {};
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    std::string id;
    char hex[3];
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (at == 4 || at == 6 || at == 8 || at == 10)
            id += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[at]);
        id += hex;
    }
    return id;
}

std::string HostName()
{
    std::array<char, 256> name {};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return "unknown";
    return name.data();
}

// The log's four decimals, and PostgreSQL's own NaN and infinities.
void AppendVolts(std::string& line, double volts)
{
    if (std::isnan(volts)) {
        line += "NaN";
    } else if (std::isinf(volts)) {
        line += volts > 0 ? "Infinity" : "-Infinity";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", volts);
        line += text;
    }
}

void AppendUtc(std::string& line, std::int64_t utcMs)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    const int millis = static_cast<int>(utcMs - static_cast<std::int64_t>(seconds) * 1000);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d+00", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    line += text;
}

} // namespace

std::string_view SchemaSql()
{
    return kSchema;
}

std::string UrlRefusal(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        std::string why = error ? FirstLine(error) : std::string("out of memory");
        PQfreemem(error);
        return "--store: " + why;
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        return "--store: the address holds a password, which the process list and the shell's history would show; "
               "put it in ~/.pgpass (mode 0600) or the file PGPASSFILE names";
    return {};
}

int InitStore(const std::string& url, std::ostream& out, std::ostream& errors)
{
    const Deadline deadline = Clock::now() + kConnectTime + kBatchTime;
    Session session = Session::Connect(url, deadline);
    if (!session.Open()) {
        errors << "pellomir-log: --store-init: " << session.Error() << '\n';
        return logger::kExitStoreRefused;
    }
    if (!session.Run(kSchema, PGRES_COMMAND_OK, deadline)) {
        errors << "pellomir-log: --store-init: " << session.Error() << '\n';
        return logger::kExitStoreRefused;
    }
    out << "pellomir-log: the store's tables pellomir_runs and pellomir_rows are ready\n";
    return logger::kExitDone;
}

// The synced rows read back from the log and its side file, in order. The
// files are read as they grow; a row is taken once its time line is there.
class PgStore::Spool {
public:
    Spool(const std::string& logName, const std::string& timesName)
        : Log(open(logName.c_str(), O_RDONLY | O_CLOEXEC))
        , Times(open(timesName.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~Spool()
    {
        if (Log >= 0)
            close(Log);
        if (Times >= 0)
            close(Times);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    bool Readable() const { return Log >= 0 && Times >= 0; }

    // COPY lines of the rows from `first` up to (not with) `through`, at most
    // `most` of them, kept until Taken().
    std::size_t Fill(std::int64_t first, std::int64_t through, std::size_t most)
    {
        while (!Queue.empty() && Queue.front().first < first)
            Queue.pop_front();
        if (!Queue.empty() && Queue.front().first > first)
            Restart();
        while (Queue.size() < most) {
            Pair(first, through);
            if (Queue.size() >= most || (!Queue.empty() && Queue.back().first + 1 >= through))
                break;
            if (!ReadMore())
                break;
        }
        return Queue.size();
    }

    std::string Batch(std::size_t most, std::int64_t& last) const
    {
        std::string data;
        std::size_t count = 0;
        for (const auto& [row, line] : Queue) {
            if (count++ == most)
                break;
            data += line;
            last = row;
        }
        return data;
    }

    void Taken(std::int64_t last)
    {
        while (!Queue.empty() && Queue.front().first <= last)
            Queue.pop_front();
    }

    std::string RunId;

private:
    // Moves rows whose log row and time line are both read into the queue.
    void Pair(std::int64_t first, std::int64_t through)
    {
        while (!Rows.empty() && !Lines.empty()) {
            const std::int64_t row = Rows.front().RowNumber;
            if (Lines.front().RowNumber < row) {
                Lines.pop_front();
                continue;
            }
            if (Lines.front().RowNumber > row || row < first) {
                Rows.pop_front();
                continue;
            }
            if (row >= through)
                return;
            const std::int64_t expected = Queue.empty() ? first : Queue.back().first + 1;
            if (row != expected) {
                // Rows out of their order: only from the start again.
                Rows.pop_front();
                continue;
            }
            Queue.emplace_back(row, CopyLine(Rows.front(), Lines.front()));
            Rows.pop_front();
            Lines.pop_front();
        }
    }

    std::string CopyLine(const LogSample& sample, const RowTime& time) const
    {
        std::string line = RunId;
        line += '\t';
        line += std::to_string(sample.RowNumber);
        line += '\t';
        AppendUtc(line, time.UtcMs);
        line += '\t';
        if (time.ElapsedUs) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", static_cast<double>(*time.ElapsedUs) / 1e6);
            line += text;
        } else {
            line += "\\N";
        }
        for (const double volts : sample.Volts) {
            line += '\t';
            AppendVolts(line, volts);
        }
        line += '\n';
        return line;
    }

    // Both files a piece further; false when neither had more.
    bool ReadMore()
    {
        const bool log = ReadInto(Log, LogRows, Rows);
        const bool times = ReadInto(Times, TimeLines, Lines);
        return log || times;
    }

    template <typename Reader, typename Records> static bool ReadInto(int file, Reader& reader, Records& into)
    {
        char buffer[64 * 1024];
        const ssize_t bytes = read(file, buffer, sizeof buffer);
        if (bytes <= 0)
            return false;
        for (const auto& record : reader.Append(std::string_view(buffer, static_cast<std::size_t>(bytes))).Records)
            into.push_back(record);
        return true;
    }

    void Restart()
    {
        Queue.clear();
        Rows.clear();
        Lines.clear();
        LogRows.Reset();
        TimeLines.Reset();
        lseek(Log, 0, SEEK_SET);
        lseek(Times, 0, SEEK_SET);
    }

    int Log = -1;
    int Times = -1;
    LogReader LogRows;
    TimesReader TimeLines;
    std::deque<LogSample> Rows;
    std::deque<RowTime> Lines;
    std::deque<std::pair<std::int64_t, std::string>> Queue;
};

PgStore::PgStore(std::string url, std::string rig, std::chrono::nanoseconds every)
    : Url(std::move(url))
    , Rig(rig.empty() ? HostName() : std::move(rig))
    , Every(every)
    , RunId(NewRunId())
{
}

PgStore::~PgStore()
{
    if (Sender.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Ending = true;
            EndBy = Clock::now();
        }
        Changed.notify_all();
        Sender.join();
    }
}

// A server that does not answer lets the run go on; one that says no stops
// it before the log is touched.
std::string PgStore::Check()
{
    const Deadline deadline = Clock::now() + kConnectTime;
    Link = Session::Connect(Url, deadline);
    if (!Link.Open()) {
        if (Link.Failed() == Failure::Refused)
            return "pellomir-log: the store refused the run: " + Link.Error();
        WentAway(Link.Error());
        return {};
    }
    const Result tables = Link.Run("SELECT to_regclass('pellomir_runs') IS NOT NULL AND "
                                   "to_regclass('pellomir_rows') IS NOT NULL",
        PGRES_TUPLES_OK, deadline);
    if (!tables) {
        if (!Link.Open()) {
            WentAway(Link.Error());
            return {};
        }
        return "pellomir-log: the store refused the run: " + Link.Error();
    }
    if (std::string_view(PQgetvalue(tables.get(), 0, 0)) != "t")
        return "pellomir-log: the store has no tables pellomir_runs and pellomir_rows; pellomir-log --store URL "
               "--store-init creates them";
    Tls = Link.TlsWords();
    return {};
}

void PgStore::Begin(const logger::RunFacts& facts)
{
    Facts = facts;
    Sender = std::thread([this] { Send(); });
}

void PgStore::Synced(std::int64_t rows)
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        SyncedRows = std::max(SyncedRows, rows);
    }
    // The sender waits for its interval, not for this.
}

std::vector<std::string> PgStore::TakeMessages()
{
    std::unique_lock<std::mutex> guard(Lock, std::try_to_lock);
    if (!guard.owns_lock())
        return {};
    return std::exchange(Messages, {});
}

PgStore::Outcome PgStore::Finish(std::int64_t rows, Clock::duration wait)
{
    {
        // Rows whose last sync failed stay unsent: the disk may not hold them.
        const std::lock_guard<std::mutex> guard(Lock);
        Ending = true;
        EndBy = Clock::now() + wait;
    }
    Changed.notify_all();
    if (Sender.joinable())
        Sender.join();
    const std::lock_guard<std::mutex> guard(Lock);
    Outcome outcome;
    const std::int64_t held = std::max<std::int64_t>(Held, 0);
    outcome.Lacking = rows - held;
    if (Held < 0)
        outcome.Words = "the store was not reached, it lacks all " + std::to_string(rows) + " rows";
    else if (outcome.Lacking > 0)
        outcome.Words
            = "the store holds " + std::to_string(held) + " rows and lacks " + std::to_string(outcome.Lacking);
    else
        outcome.Words = "the store holds all " + std::to_string(held) + " rows (" + Tls + ")";
    return outcome;
}

void PgStore::Say(std::string message)
{
    Messages.push_back(std::move(message));
}

// Said once when the store goes; the lock is the caller's.
void PgStore::WentAway(const std::string& why)
{
    if (Away)
        return;
    Away = true;
    Say("pellomir-log: the store is away (" + why + "); the rows wait in the log");
}

void PgStore::Pause(Clock::time_point until)
{
    std::unique_lock<std::mutex> guard(Lock);
    const bool wasEnding = Ending;
    Changed.wait_until(guard, until, [&] { return Ending != wasEnding; });
}

// On every connect: the run's entry, and the highest row the store holds.
bool PgStore::Connected()
{
    Deadline deadline;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        deadline = std::min(Clock::now() + kConnectTime, Ending ? EndBy : Clock::time_point::max());
    }
    if (!Link.Open())
        Link = Session::Connect(Url, deadline);
    const std::string period = std::to_string(std::chrono::duration<double>(Facts.Period).count());
    const std::string started
        = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Facts.Start.time_since_epoch()).count());
    bool ok = Link.Open();
    if (ok) {
        // Text parameters, so no name or entry can change the statement.
        const std::array<std::string, 8> values {
            RunId, Rig, HostName(), Facts.Board, Facts.Range, period, started, Facts.LogName};
        std::array<const char*, 9> pointers {};
        for (std::size_t at = 0; at < values.size(); ++at)
            pointers[at] = values[at].c_str();
        pointers[8] = PELLOMIR_VERSION;
        ok = Link.RunWith("INSERT INTO pellomir_runs (run_id, rig, host, board, input_range, period_s, started, "
                          "log_name, version) VALUES ($1, $2, $3, $4, $5, $6, to_timestamp($7::bigint / 1000.0), $8, "
                          "$9) ON CONFLICT (run_id) DO NOTHING",
                 std::span<const char* const>(pointers.data(), 9), PGRES_COMMAND_OK, deadline)
            != nullptr;
    }
    Result highest;
    if (ok) {
        highest = Link.RunWith("SELECT coalesce(max(row_number) + 1, 0) FROM pellomir_rows WHERE run_id = $1", RunId,
            PGRES_TUPLES_OK, deadline);
        ok = highest != nullptr;
    }
    if (!ok)
        Link.Close();
    const std::lock_guard<std::mutex> guard(Lock);
    if (!ok) {
        WentAway(Link.Error());
        return false;
    }
    Held = std::stoll(PQgetvalue(highest.get(), 0, 0));
    Tls = Link.TlsWords();
    if (Away) {
        Away = false;
        Say("pellomir-log: the store is back; " + std::to_string(std::max<std::int64_t>(SyncedRows - Held, 0))
            + " rows waiting");
    }
    return true;
}

bool PgStore::SendBatch(Spool& spool, std::int64_t through)
{
    std::int64_t first = 0;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        first = Held;
    }
    if (spool.Fill(first, through, kQueueRows) == 0)
        return true;
    std::int64_t last = first - 1;
    const std::string data = spool.Batch(kBatchRows, last);
    Deadline deadline = Clock::now() + Every + kBatchTime;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        if (Ending)
            deadline = std::min(deadline, EndBy);
    }
    bool sent = Link.Run("BEGIN", PGRES_COMMAND_OK, deadline) && Link.Copy(kCopy, data, deadline);
    if (sent) {
        const Result committed = Link.Run("COMMIT", PGRES_COMMAND_OK, deadline);
        sent = committed && std::string_view(PQcmdStatus(committed.get())) == "COMMIT";
    }
    if (!sent) {
        // An answer lost on the way may still have committed: the next
        // connect asks the store. Closed outside the lock, which the run's
        // thread takes.
        const std::string why = Link.Error();
        Link.Close();
        const std::lock_guard<std::mutex> guard(Lock);
        WentAway(why);
        return false;
    }
    spool.Taken(last);
    const std::lock_guard<std::mutex> guard(Lock);
    Held = last + 1;
    return true;
}

void PgStore::Send()
{
    Spool spool(Facts.LogName, Facts.TimesName);
    spool.RunId = RunId;
    if (!spool.Readable()) {
        const std::lock_guard<std::mutex> guard(Lock);
        Say("pellomir-log: the store gets no rows: the log or its side file cannot be read back");
        return;
    }
    std::minstd_rand jitter(std::random_device {}());
    Clock::duration backoff = kFirstBackoff;
    bool fresh = true; // a new session must ask for the highest row first
    for (;;) {
        std::int64_t through = 0;
        bool ending = false;
        Clock::time_point endBy;
        {
            const std::lock_guard<std::mutex> guard(Lock);
            through = SyncedRows;
            ending = Ending;
            endBy = EndBy;
            if (ending && Held >= through)
                return;
        }
        if (ending && Clock::now() >= endBy)
            return;
        const Clock::time_point began = Clock::now();
        bool ok = true;
        if (fresh || !Link.Open()) {
            ok = Connected();
            fresh = !ok;
        }
        if (ok) {
            ok = SendBatch(spool, through);
            fresh = !ok;
        }
        if (ok) {
            backoff = kFirstBackoff;
            // A backlog goes at once; otherwise the next batch waits its turn.
            std::int64_t held = 0;
            {
                const std::lock_guard<std::mutex> guard(Lock);
                held = Held;
            }
            if (held >= through)
                Pause(began + Every);
            continue;
        }
        // Between half and one and a half of the backoff, so many rigs
        // that lost one server do not return in step.
        const double spread = std::uniform_real_distribution<double>(0.5, 1.5)(jitter);
        const auto pause = std::chrono::duration_cast<Clock::duration>(backoff * spread);
        backoff = std::min<Clock::duration>(backoff * 2, kLongestBackoff);
        Pause(std::min(Clock::now() + pause, ending ? endBy : Clock::time_point::max()));
    }
}

} // namespace pellomir::store
