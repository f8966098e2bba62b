#include "store/PgStore.h"

#include "store/RunNote.h"

#include "acquisition/LogReader.h"

#include <algorithm>
#include <array>
#include <deque>
#include <random>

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

} // namespace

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

std::string TablesRefusal(Session& link, Deadline deadline)
{
    const Result tables = link.Run("SELECT to_regclass('pellomir_runs') IS NOT NULL AND "
                                   "to_regclass('pellomir_rows') IS NOT NULL",
        PGRES_TUPLES_OK, deadline);
    if (!tables)
        return link.Error();
    if (std::string_view(PQgetvalue(tables.get(), 0, 0)) != "t")
        return "the store has no tables pellomir_runs and pellomir_rows; pellomir-log --store URL --store-init "
               "creates them";
    if (!link.Run("SELECT split_run, split_part FROM pellomir_runs LIMIT 0", PGRES_TUPLES_OK, deadline)) {
        if (!link.Open())
            return link.Error();
        return "the store's tables are older than this pellomir-log; pellomir-log --store URL --store-init, as "
               "their owner, brings them up to date";
    }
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
    if (!session.Run(SchemaSql(), PGRES_COMMAND_OK, deadline)) {
        errors << "pellomir-log: --store-init: " << session.Error() << '\n';
        return logger::kExitStoreRefused;
    }
    out << "pellomir-log: the store's tables pellomir_runs and pellomir_rows are ready\n";
    return logger::kExitDone;
}

Backoff::Backoff()
    : Step(kFirstBackoff)
    , Seed(std::random_device {}())
{
}

Clock::duration Backoff::Next()
{
    std::minstd_rand jitter(Seed++);
    const double spread = std::uniform_real_distribution<double>(0.5, 1.5)(jitter);
    const auto pause = std::chrono::duration_cast<Clock::duration>(Step * spread);
    Step = std::min<Clock::duration>(Step * 2, kLongestBackoff);
    return pause;
}

void Backoff::Reset()
{
    Step = kFirstBackoff;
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
            Queue.emplace_back(row, CopyLine(RunId, Rows.front(), &Lines.front()));
            Rows.pop_front();
            Lines.pop_front();
        }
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
    const std::string refused = TablesRefusal(Link, deadline);
    if (!refused.empty() && !Link.Open()) {
        WentAway(Link.Error());
        return {};
    }
    if (!refused.empty())
        return "pellomir-log: the store refused the run: " + refused;
    Tls = Link.TlsWords();
    return {};
}

// The note beside the log names the part's run before any of its rows can
// reach the store, so a later --resend finds the run again. Written here, on
// the run's thread, where the log was just opened (a small file through the
// system's cache); the sender hands it to the disk before the first batch.
void PgStore::PartOpened(const logger::RunFacts& part)
{
    Part opened;
    opened.Number = part.SplitPart.value_or(0);
    opened.TimesName = part.TimesName;
    RunEntry& entry = opened.Entry;
    entry.RunId = part.SplitPart ? NewRunId() : RunId;
    entry.Rig = Rig;
    entry.Host = HostName();
    entry.Board = part.Board;
    entry.Range = part.Range;
    entry.PeriodSeconds = std::chrono::duration<double>(part.Period).count();
    entry.StartedMs = std::chrono::duration_cast<std::chrono::milliseconds>(part.Start.time_since_epoch()).count();
    entry.LogName = part.LogName;
    if (part.SplitPart) {
        entry.SplitRun = RunId;
        entry.SplitPart = part.SplitPart;
    }
    RunNote note {{entry.RunId}, entry};
    if (const std::string failed = WriteRunNote(entry.LogName, note, false); !failed.empty()) {
        // A note of an earlier run would send this log's rows to that run.
        ::unlink(RunNoteName(entry.LogName).c_str());
        opened.Refusal = "pellomir-log: the store gets no rows of \"" + entry.LogName + "\": " + failed
            + "; pellomir-log --resend sends them once the run has ended";
    }
    const std::lock_guard<std::mutex> guard(Lock);
    if (!opened.Refusal.empty())
        Say(opened.Refusal);
    Parts.push_back(std::move(opened));
}

void PgStore::PartAbandoned(std::int64_t part)
{
    const std::lock_guard<std::mutex> guard(Lock);
    // The sender takes up no part before it has rows.
    const auto found = std::find_if(
        Parts.begin(), Parts.end(), [&](const Part& each) { return each.Number == part && each.Synced == 0; });
    if (found == Parts.end())
        return;
    ::unlink(RunNoteName(found->Entry.LogName).c_str());
    Parts.erase(found);
}

void PgStore::Begin()
{
    Sender = std::thread([this] { Send(); });
}

void PgStore::Synced(std::int64_t part, std::int64_t rows)
{
    {
        const std::lock_guard<std::mutex> guard(Lock);
        for (Part& each : Parts)
            if (each.Number == part)
                each.Synced = std::max(each.Synced, rows);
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
    std::int64_t held = 0;
    for (const Part& part : Parts)
        held += std::max<std::int64_t>(part.Held, 0);
    outcome.Lacking = rows - held;
    if (!Reached)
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

Deadline PgStore::BatchDeadline(Clock::duration span)
{
    const std::lock_guard<std::mutex> guard(Lock);
    const Deadline deadline = Clock::now() + span;
    return Ending ? std::min(deadline, EndBy) : deadline;
}

// The oldest part with rows the store may lack; the lock is the caller's. A
// store never loses a committed row, so a part it held whole once needs no
// question after a reconnect.
PgStore::Part* PgStore::NextWork()
{
    for (Part& part : Parts)
        if (part.Refusal.empty() && std::max<std::int64_t>(part.Held, 0) < part.Synced)
            return &part;
    return nullptr;
}

// On the session's first batch of a part: its entry, and the highest row the
// store holds of it.
bool PgStore::Ask(Part& part)
{
    const Deadline deadline = BatchDeadline(kConnectTime);
    std::optional<std::int64_t> next;
    if (EnterRun(Link, part.Entry, deadline))
        next = NextStoredRow(Link, part.Entry.RunId, deadline);
    if (!next) {
        const std::string why = Link.Error();
        Link.Close();
        const std::lock_guard<std::mutex> guard(Lock);
        WentAway(why);
        return false;
    }
    const std::lock_guard<std::mutex> guard(Lock);
    part.Held = *next;
    part.Asked = true;
    Reached = true;
    Tls = Link.TlsWords();
    if (Away) {
        Away = false;
        std::int64_t waiting = 0;
        for (const Part& each : Parts)
            waiting += std::max<std::int64_t>(each.Synced - std::max<std::int64_t>(each.Held, 0), 0);
        Say("pellomir-log: the store is back; " + std::to_string(waiting) + " rows waiting");
    }
    return true;
}

PgStore::Sent PgStore::SendBatch(Part& part)
{
    std::int64_t first = 0;
    std::int64_t through = 0;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        first = part.Held;
        through = part.Synced;
    }
    if (!part.Reader) {
        part.Reader = std::make_unique<Spool>(part.Entry.LogName, part.TimesName);
        part.Reader->RunId = part.Entry.RunId;
    }
    if (!part.Reader->Readable()) {
        const std::lock_guard<std::mutex> guard(Lock);
        part.Refusal = "pellomir-log: the store gets no rows of \"" + part.Entry.LogName
            + "\": the log or its side file cannot be read back";
        Say(part.Refusal);
        return Sent::Refused;
    }
    if (part.Reader->Fill(first, through, kQueueRows) == 0)
        return Sent::Nothing;
    std::int64_t last = first - 1;
    const std::string data = part.Reader->Batch(kBatchRows, last);
    const Deadline deadline = BatchDeadline(Every + kBatchTime);
    bool sent = Link.Run("BEGIN", PGRES_COMMAND_OK, deadline) && Link.Copy(CopyStatement(), data, deadline);
    if (sent) {
        const Result committed = Link.Run("COMMIT", PGRES_COMMAND_OK, deadline);
        sent = committed && std::string_view(PQcmdStatus(committed.get())) == "COMMIT";
    }
    if (!sent && Link.Open() && Link.State() == kUniqueViolation
        && Link.Run("ROLLBACK", PGRES_COMMAND_OK, deadline)) {
        // Another sender gave the store rows of this run: the key refused
        // them here, and this one goes on after the store's highest row.
        const std::lock_guard<std::mutex> guard(Lock);
        part.Asked = false;
        if (!SaidOtherSender) {
            SaidOtherSender = true;
            Say("pellomir-log: another sender gives the store rows of this run; this one sends only what it lacks");
        }
        return Sent::Done;
    }
    if (!sent) {
        // An answer lost on the way may still have committed: the next
        // connect asks the store. Closed outside the lock, which the run's
        // thread takes.
        const std::string why = Link.Error();
        Link.Close();
        const std::lock_guard<std::mutex> guard(Lock);
        WentAway(why);
        return Sent::Lost;
    }
    part.Reader->Taken(last);
    const std::lock_guard<std::mutex> guard(Lock);
    part.Held = last + 1;
    return Sent::Done;
}

void PgStore::Send()
{
    Backoff backoff;
    for (;;) {
        Part* part = nullptr;
        bool ending = false;
        Clock::time_point endBy;
        {
            const std::lock_guard<std::mutex> guard(Lock);
            part = NextWork();
            ending = Ending;
            endBy = EndBy;
        }
        if (ending && (!part || Clock::now() >= endBy))
            return;
        const Clock::time_point began = Clock::now();
        if (!part) {
            Pause(began + Every);
            continue;
        }
        bool ok = true;
        if (!Link.Open()) {
            Link = Session::Connect(Url, BatchDeadline(kConnectTime));
            ok = Link.Open();
            const std::lock_guard<std::mutex> guard(Lock);
            for (Part& each : Parts)
                each.Asked = false;
            if (!ok)
                WentAway(Link.Error());
        }
        if (ok && !part->NoteKept) {
            if (const std::string failed = SyncRunNote(part->Entry.LogName); !failed.empty()) {
                const std::lock_guard<std::mutex> guard(Lock);
                part->Refusal = "pellomir-log: the store gets no rows of \"" + part->Entry.LogName + "\": " + failed
                    + "; pellomir-log --resend sends them once the run has ended";
                Say(part->Refusal);
                continue;
            }
            part->NoteKept = true;
        }
        if (ok && !part->Asked)
            ok = Ask(*part);
        const Sent sent = ok ? SendBatch(*part) : Sent::Lost;
        if (sent != Sent::Lost) {
            backoff.Reset();
            // A backlog goes at once; otherwise the next batch waits its turn.
            bool more = false;
            {
                const std::lock_guard<std::mutex> guard(Lock);
                more = sent != Sent::Nothing && NextWork() != nullptr;
                // A split run's earlier file lets its descriptors go once sent.
                if (part->Held >= part->Synced && part != &Parts.back())
                    part->Reader.reset();
            }
            if (!more)
                Pause(began + Every);
            continue;
        }
        Pause(std::min(Clock::now() + backoff.Next(), ending ? endBy : Clock::time_point::max()));
    }
}

} // namespace pellomir::store
