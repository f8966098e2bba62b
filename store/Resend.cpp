/*
 * Sends the rows of a finished log, with time lines from its side file where one is readable, to
 * the PostgreSQL store. Resender::Run refuses a log a run still holds, counts each run's rows,
 * writes the note that gives every run its id, connects, checks the tables, then sends the runs in
 * order through SendRun. SendRun asks the store for the next row it lacks, checks once that rows
 * already stored match the log, and commits batches read by RunRows; a lost session or failed
 * batch goes through Lost and Reach with growing waits. The shared AwayUntil bounds how long the
 * store may stay away without a committed batch, and Summary reports what the store still lacks.
 */
#include "store/Resend.h"

#include "store/PgStore.h"
#include "store/RunNote.h"
#include "store/Tables.h"

#include "logger/Options.h"

#include "acquisition/LogReader.h"
#include "acquisition/RowTimes.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::store {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Rows per transaction: each batch is one BEGIN, COPY and COMMIT, so a failed batch costs at most
// this many rows to send again.
constexpr std::size_t kBatchRows = 20'000;
// The deadline of each batch, and of the questions asked about a run before its rows go.
constexpr auto kBatchTime = 15s;
// Each connect attempt's deadline, and the table check's; Reach tries again after it with growing
// pauses.
constexpr auto kConnectTime = 10s;
// The window's own period, which its log does not say.
constexpr double kWindowPeriodSeconds = 0.1;

// Reads a file in pieces through one 64 KiB buffer held in the object; a failed open leaves Fd
// negative, which Open reports, and errno is left for the caller.
class FileReader {
public:
    explicit FileReader(const std::string& path)
        : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~FileReader()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Open() const { return Fd >= 0; }
    // A piece of the file; empty at its end (or on a failure Failed() tells).
    std::string_view More()
    {
        ssize_t got = 0;
        // A read interrupted by a signal is retried; any other failure is kept in Error and ends
        // the reading as the file's end does. The returned view points into Buffer, so it holds
        // only until the next More.
        while ((got = ::read(Fd, Buffer, sizeof Buffer)) < 0 && errno == EINTR) {
        }
        if (got < 0)
            Error = errno;
        return got > 0 ? std::string_view(Buffer, static_cast<std::size_t>(got)) : std::string_view();
    }
    int Failed() const { return Error; }

private:
    int Fd;
    int Error = 0;
    char Buffer[64 * 1024];
};

// One run's rows of a finished log, in order, from a given row on, each with
// its time line where the side file has one.
class RunRows {
public:
    // `run` counts from 0 and `from` is the first row number wanted; an empty `times` leaves Times
    // empty, so no row gets a time line.
    RunRows(const std::string& log, const std::string& times, std::size_t run, std::int64_t from)
        : Log(log)
        , Collect(run, from, Pending)
    {
        if (!times.empty())
            Times.emplace(times);
    }

    bool Open() const { return Log.Open(); }
    int Failed() const { return Log.Failed(); }

    // The next row and its time line, if any; false at the run's end.
    bool Next(LogSample& row, std::optional<RowTime>& time)
    {
        for (;;) {
            // Bytes are parsed until the sink has queued a row or has seen the next run begin; one
            // piece may yield no row at all.
            while (Pending.empty() && !Collect.Passed) {
                const std::string_view bytes = Log.More();
                // The file's end or a read failure; the caller tells them apart with Failed().
                if (bytes.empty())
                    return false;
                Reader.Append(bytes, Collect);
            }
            if (Pending.empty())
                return false;
            row = Pending.front();
            Pending.pop_front();
            // A row out of its order (a damaged log) cannot be keyed again.
            if (row.RowNumber <= Last)
                continue;
            // Last starts at -1, so row 0 is taken.
            Last = row.RowNumber;
            time = TimeOf(row.RowNumber);
            return true;
        }
    }

private:
    struct Sink final : RecordSink<LogSample> {
        Sink(std::size_t run, std::int64_t from, std::deque<LogSample>& into)
            : Wanted(run)
            , From(from)
            , Into(into)
        {
        }
        // Run counts the new-run marks seen, so the wanted run's rows are those after `Wanted`
        // marks; once a later run begins, Passed stops Next from reading further.
        void NewRun() override
        {
            if (++Run > Wanted)
                Passed = true;
        }
        void Take(const LogSample& row) override
        {
            // Rows below From are parsed and dropped, so picking up at row 5000 still reads the
            // file from its start.
            if (Run == Wanted && row.RowNumber >= From)
                Into.push_back(row);
        }
        std::size_t Wanted;
        std::int64_t From;
        std::deque<LogSample>& Into;
        std::size_t Run = 0;
        bool Passed = false;
    };

    // Side-file lines are consumed in step with the rows: lines of lower rows are dropped, a front
    // line of this row is returned, and one of a higher row means this row has none and stays for
    // later. With lines for rows 3 and 5, row 4 drops 3, sees 5 and gets nothing; row 5 then gets
    // its line.
    std::optional<RowTime> TimeOf(std::int64_t row)
    {
        if (!Times || !Times->Open())
            return std::nullopt;
        for (;;) {
            while (!Lines.empty() && Lines.front().RowNumber < row)
                Lines.pop_front();
            if (!Lines.empty())
                return Lines.front().RowNumber == row ? std::optional<RowTime>(Lines.front()) : std::nullopt;
            if (TimesEnded)
                return std::nullopt;
            const std::string_view bytes = Times->More();
            if (bytes.empty()) {
                // With Lines empty here, the next pass returns nothing, as for every later row.
                TimesEnded = true;
                continue;
            }
            TimesReader::Feed feed = TimeLines.Append(bytes);
            // A second run in the side file is no longer this one's.
            if (feed.NewRun)
                TimesEnded = true;
            else
                Lines.insert(Lines.end(), feed.Records.begin(), feed.Records.end());
        }
    }

    FileReader Log;
    LogReader Reader;
    std::deque<LogSample> Pending;
    // Collect holds a reference to Pending and pushes the rows it keeps there.
    Sink Collect;
    std::int64_t Last = -1;
    std::optional<FileReader> Times;
    TimesReader TimeLines;
    std::deque<RowTime> Lines;
    bool TimesEnded = false;
};

// The rows of each run the log holds.
struct Survey {
    std::vector<std::int64_t> Rows;
    bool Header = false;
    int Error = 0;
};

// Parses the whole log once: Rows starts with an entry for run 0 and each new-run mark adds one,
// so two marks give three entries, zeros included. Error holds the open's errno or the read
// failure.
Survey SurveyLog(const std::string& log)
{
    struct Count final : RecordSink<LogSample> {
        std::vector<std::int64_t> Rows {0};
        void NewRun() override { Rows.push_back(0); }
        void Take(const LogSample&) override { ++Rows.back(); }
    } count;
    Survey survey;
    FileReader file(log);
    if (!file.Open()) {
        survey.Error = errno;
        return survey;
    }
    LogReader reader;
    for (std::string_view bytes = file.More(); !bytes.empty(); bytes = file.More())
        reader.Append(bytes, count);
    survey.Error = file.Failed();
    survey.Header = reader.HeaderSeen();
    survey.Rows = std::move(count.Rows);
    return survey;
}

// Reads the run from `number` on and takes the first row only if it carries that very number; a
// row missing from the log gives nothing. Each call parses the log from its start.
std::optional<LogSample> RowOfRun(const std::string& log, std::size_t run, std::int64_t number)
{
    RunRows rows(log, {}, run, number);
    LogSample row;
    std::optional<RowTime> none;
    if (rows.Next(row, none) && row.RowNumber == number)
        return row;
    return std::nullopt;
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// Why `log` cannot be resent as a finished log: no plain file (a FIFO would
// hold the read), or one a run holds open: its rows are not all on the disk,
// nor their times, and its own sender sends them.
std::string NotFinished(const std::string& log)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer.
    const int fd = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read \"" + log + "\": " + Reason(errno);
    struct stat info { };
    struct flock lock { };
    // A write lock over the whole file (start and length left zero) conflicts with any lock on it,
    // so F_OFD_GETLK reports a holder by leaving a type other than F_UNLCK. If the query itself
    // fails, the log is not refused.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    std::string why;
    if (::fstat(fd, &info) != 0)
        why = "cannot read \"" + log + "\": " + Reason(errno);
    else if (!S_ISREG(info.st_mode))
        why = "\"" + log + "\" is no plain file";
    else if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        why = "\"" + log + "\" is held by a run that is still logging; resend it once that run has ended";
    ::close(fd);
    return why;
}

class Resender {
public:
    // Asked and Errors are references to the caller's objects; Resend keeps the Resender only for
    // the one Run call.
    Resender(const ResendRequest& request, std::ostream& errors)
        : Asked(request)
        , Errors(errors)
    {
    }

    // The exit status is a start refusal, a store refusal, or Summary's done or lacking.
    int Run()
    {
        if (const std::string why = NotFinished(Asked.Log); !why.empty())
            return Refuse(logger::kExitStartRefused, why);
        const Survey survey = SurveyLog(Asked.Log);
        if (survey.Error != 0)
            return Refuse(logger::kExitStartRefused, "cannot read \"" + Asked.Log + "\": " + Reason(survey.Error));
        std::int64_t total = 0;
        for (const std::int64_t rows : survey.Rows)
            total += rows;
        // A file with no header and no rows is refused; one with a header and no rows goes on and
        // sends nothing.
        if (!survey.Header && total == 0)
            return Refuse(logger::kExitStartRefused, "\"" + Asked.Log + "\" is no log: it has no header and no rows");
        // survey.Rows.size() counts empty runs too, so every run index gets an id even when none
        // of its rows is sent.
        if (const int refused = KeepNote(survey.Rows.size()); refused != logger::kExitDone)
            return refused;
        // Only run 0 takes time lines from the side file, as the loop below passes it.
        const bool times = ::access(TimesFileName(Asked.Log).c_str(), R_OK) == 0;

        // The store may stay unreachable until AwayUntil; each committed batch moves it on by
        // Asked.Wait.
        AwayUntil = Clock::now() + Asked.Wait;
        const Failure reached = Reach();
        if (reached == Failure::Refused)
            return Refuse(logger::kExitStoreRefused, "the store refused: " + Link.Error());
        if (reached == Failure::Unreachable)
            return Summary(total);
        const std::string tables = TablesRefusal(Link, Clock::now() + kConnectTime);
        // A table refusal counts only while the session is open; if the check lost the session,
        // SendRun reconnects and goes on.
        if (!tables.empty() && Link.Open())
            return Refuse(logger::kExitStoreRefused, "the store refused: " + tables);
        bool whole = true;
        // Runs with no rows are skipped; the first run given up on stops the rest, and Summary
        // still reports.
        for (std::size_t run = 0; run < survey.Rows.size() && whole; ++run)
            if (survey.Rows[run] > 0)
                whole = SendRun(run, run == 0 && times);
        return Summary(total);
    }

private:
    int Refuse(int status, const std::string& why)
    {
        Errors << "pellomir-log: --resend: " << why << '\n';
        return status;
    }

    // Every run of the log named in its note, on the disk before a row of it
    // is sent: a second resend then finds the same runs.
    int KeepNote(std::size_t runs)
    {
        // A note that already names every run is kept as it is, unwritten.
        NoteRead read = ReadRunNote(Asked.Log);
        if (!read.Error.empty())
            return Refuse(logger::kExitStartRefused, read.Error);
        const bool noted = read.Note.has_value();
        if (noted)
            Note = std::move(*read.Note);
        if (Note.RunIds.size() >= runs)
            return logger::kExitDone;
        // `first` is true only on the first write and only when no note was read. Each pass fills
        // the ids up to `runs` and writes; a pass repeats while Note still has fewer ids than
        // runs.
        for (bool first = !noted; Note.RunIds.size() < runs; first = false) {
            while (Note.RunIds.size() < runs)
                Note.RunIds.push_back(NewRunId());
            // A note another resend made at the same moment wins; then read
            // again, it may still lack the runs this one saw.
            if (const std::string failed = WriteRunNote(Asked.Log, Note, first); !failed.empty())
                return NoteRefusal(failed);
        }
        // The sync puts the ids on the disk before any row is sent under them.
        if (const std::string failed = SyncRunNote(Asked.Log); !failed.empty())
            return NoteRefusal(failed);
        return logger::kExitDone;
    }

    int NoteRefusal(const std::string& failed)
    {
        return Refuse(logger::kExitStartRefused,
            failed + "; without the note that names its runs, a second resend would send the rows again");
    }

    // Connects, trying again while the store stays away no longer than asked.
    Failure Reach()
    {
        // A fresh Backoff per call, so the first attempt after Lost's pause connects at once. A
        // refused connect ends it at once; other failures wait and try again unless the wait would
        // end past AwayUntil.
        Backoff backoff;
        for (;;) {
            Link = Session::Connect(Asked.Url, Clock::now() + kConnectTime);
            if (Link.Open()) {
                if (Away)
                    Errors << "pellomir-log: the store is back\n";
                Away = false;
                Reached = true;
                return Failure::None;
            }
            if (Link.Failed() == Failure::Refused)
                return Failure::Refused;
            if (!Away)
                Errors << "pellomir-log: the store is away (" << Link.Error() << ")\n";
            Away = true;
            const auto pause = backoff.Next();
            if (Clock::now() + pause > AwayUntil)
                return Failure::Unreachable;
            std::this_thread::sleep_for(pause);
        }
    }

    // Run 0 with a kept note reuses the facts the note holds; other runs, and run 0 once renamed,
    // get the asked rig or the host name, the host name and the window's period. The id and log
    // name are always set.
    RunEntry EntryOf(std::size_t run, bool noted) const
    {
        RunEntry entry;
        if (run == 0 && noted && Note.Facts) {
            entry = *Note.Facts;
        } else {
            entry.Rig = Asked.Rig.empty() ? HostName() : Asked.Rig;
            entry.Host = HostName();
            entry.PeriodSeconds = kWindowPeriodSeconds;
        }
        entry.RunId = Note.RunIds[run];
        entry.LogName = Asked.Log;
        return entry;
    }

    enum class Match { Same, Other, Failed };

    // Whether the store's rows of the run are this log's: its first and its
    // last held row agree. A log replaced after its note was written is not.
    Match SameRun(std::size_t run, const std::string& runId, std::int64_t next)
    {
        // One deadline covers both lookups. With next 5000, rows 0 and 4999 are compared; with
        // next 1, row 0 twice.
        const Deadline deadline = Clock::now() + kBatchTime;
        for (const std::int64_t row : {std::int64_t {0}, next - 1}) {
            const std::optional<LogSample> logged = RowOfRun(Asked.Log, run, row);
            if (!logged)
                return Match::Other;
            std::optional<ScanBuffer> stored;
            // A failed question is Failed, so the caller retries; a row the store lacks or holds
            // with other volts is Other.
            if (!StoredVolts(Link, runId, row, deadline, stored))
                return Match::Failed;
            if (!stored || !SameVolts(logged->Volts, *stored))
                return Match::Other;
        }
        return Match::Same;
    }



    // False when the store stayed away longer than asked.
    bool SendRun(std::size_t run, bool withTimes)
    {
        // noted tells EntryOf to use the note's facts, checked that the stored rows were compared
        // once, next is the first row still to send, and rows is a reader standing at next.
        bool noted = true;
        bool checked = false;
        std::int64_t next = 0;
        bool asked = false; // next is from the current session
        std::optional<RunRows> rows;
        for (;;) {
            // A closed session means the store's next row must be asked again.
            if (!Link.Open()) {
                asked = false;
                if (Reach() != Failure::None)
                    return false;
            }
            const RunEntry entry = EntryOf(run, noted);
            const Deadline deadline = Clock::now() + kBatchTime;
            // Enters the run and asks its next stored row; an answer of 5000 means reading goes on
            // from row 5000. A failed question goes through Lost.
            if (!asked) {
                std::optional<std::int64_t> stored;
                if (EnterRun(Link, entry, deadline))
                    stored = NextStoredRow(Link, entry.RunId, deadline);
                if (!stored) {
                    if (!Lost())
                        return false;
                    continue;
                }
                next = *stored;
                // Only the first answer with stored rows is compared; later answers after a lost
                // batch are taken as they are.
                if (!checked && next > 0) {
                    const Match match = SameRun(run, entry.RunId, next);
                    if (match == Match::Failed) {
                        if (!Lost())
                            return false;
                        continue;
                    }
                    // A mismatch gives the run a new id and asks again under it; from then on the
                    // note's facts and the side file's lines are not used.
                    if (match == Match::Other) {
                        if (!Renamed(run))
                            return false;
                        noted = false;
                        withTimes = false;
                        continue;
                    }
                }
                checked = true;
                asked = true;
                // A new answer may differ from where the reader stands, so the reader is made
                // again at next.
                rows.reset();
            }
            if (!rows)
                rows.emplace(Asked.Log, withTimes ? TimesFileName(Asked.Log) : std::string(), run, next);
            std::string data;
            std::size_t count = 0;
            std::int64_t last = next - 1;
            LogSample row;
            std::optional<RowTime> time;
            // With next 5000 and a full batch, last ends at 24999, and after the commit next
            // becomes 25000.
            while (count < kBatchRows && rows->Next(row, time)) {
                data += CopyLine(entry.RunId, row, time ? &*time : nullptr);
                last = row.RowNumber;
                ++count;
            }
            // No row past next: the run is complete.
            if (count == 0)
                return true;
            bool sent = Link.Run("BEGIN", PGRES_COMMAND_OK, deadline) && Link.Copy(CopyStatement(), data, deadline);
            if (sent) {
                const Result committed = Link.Run("COMMIT", PGRES_COMMAND_OK, deadline);
                // A COMMIT of a failed transaction succeeds with the status "ROLLBACK", so the
                // status words are checked, not only the result.
                sent = committed && std::string_view(PQcmdStatus(committed.get())) == "COMMIT";
            }
            if (sent) {
                // A commit moves the outage window and resets the retry wait; the reader goes on
                // from where it stopped.
                Sent += static_cast<std::int64_t>(count);
                next = last + 1;
                AwayUntil = Clock::now() + Asked.Wait;
                Retry.Reset();
                continue;
            }
            // A unique violation means rows of this batch already stand under this run id; after
            // the rollback the loop asks the next stored row again and reads from there. The note
            // is said once; a failed rollback goes through Lost.
            if (Link.Open() && Link.State() == kUniqueViolation && Link.Run("ROLLBACK", PGRES_COMMAND_OK, deadline)) {
                if (!SaidOtherSender)
                    Errors << "pellomir-log: another sender gives the store rows of this run; this one sends only "
                              "what it lacks\n";
                SaidOtherSender = true;
            } else if (!Lost()) {
                return false;
            }
            // After any failed batch the next stored row is asked again, and the reader with the
            // rows already taken is made anew.
            asked = false;
        }
    }

    // The note named a run whose rows are not this log's: the log's run
    // gets one of its own.
    bool Renamed(std::size_t run)
    {
        Errors << "pellomir-log: the rows of \"" << Asked.Log
               << "\" differ from those the store holds of the run its note names; they go to a run of their own\n";
        // The new id is written and synced before any row goes under it; a failure closes the
        // session, so Summary gets no count.
        Note.RunIds[run] = NewRunId();
        if (run == 0)
            Note.Facts.reset();
        std::string failed = WriteRunNote(Asked.Log, Note, false);
        if (failed.empty())
            failed = SyncRunNote(Asked.Log);
        if (!failed.empty()) {
            Errors << "pellomir-log: --resend: " << failed << "; nothing more is sent\n";
            Link.Close();
            return false;
        }
        return true;
    }

    // A batch or question that failed: the session goes, and the next one
    // waits its turn unless the store has been away longer than asked. A
    // server that answered with an error (a full disk, a missing grant) is
    // asked again the same way. False when it is given up.
    bool Lost()
    {
        // Retry is a member reset only after a committed batch, so waits grow across repeated
        // losses; the outage is announced once, and Reach reports its end.
        if (!Away)
            Errors << "pellomir-log: the store is away (" << Link.Error() << ")\n";
        Away = true;
        Link.Close();
        const auto pause = Retry.Next();
        // A wait that would pass AwayUntil is not waited: the run is given up at once.
        if (Clock::now() + pause > AwayUntil)
            return false;
        std::this_thread::sleep_for(pause);
        return true;
    }

    int Summary(std::int64_t total)
    {
        // -1 means the count is unknown: no session, or the query failed.
        std::int64_t held = -1;
        if (Link.Open()) {
            // The note's ids as an array literal such as {A,B}, so the count covers every run of
            // the log.
            std::string ids = "{";
            for (const std::string& id : Note.RunIds)
                ids += (ids.size() > 1 ? "," : "") + id;
            ids += "}";
            if (const Result count = Link.RunWith("SELECT count(*) FROM pellomir_rows WHERE run_id = ANY($1::uuid[])",
                    ids, PGRES_TUPLES_OK, Clock::now() + kBatchTime))
                held = std::stoll(PQgetvalue(count.get(), 0, 0));
        }
        // Total 50 and held 30 lack 20; held 60 lacks 0; an unknown count lacks all 50.
        const std::int64_t lacking = held < 0 ? total : std::max<std::int64_t>(total - held, 0);
        // Written even when Quiet, since the log is then still the only place these rows are.
        if (lacking > 0)
            Errors << "pellomir-log: the store lacks " << lacking << " of the rows; the log holds them\n";
        if (!Asked.Quiet) {
            Errors << "pellomir-log: \"" << Asked.Log << "\": " << total << " rows, " << Sent << " sent now; ";
            if (!Reached)
                Errors << "the store was not reached, it lacks all " << total << " rows\n";
            else if (held < 0)
                Errors << "the store was lost before it told how many it holds\n";
            else if (lacking > 0)
                Errors << "the store holds " << held << " rows and lacks " << lacking << "\n";
            else
                Errors << "the store holds all " << held << " rows (" << Link.TlsWords() << ")\n";
        }
        return lacking > 0 ? logger::kExitStoreLacking : logger::kExitDone;
    }

    const ResendRequest& Asked;
    std::ostream& Errors;
    RunNote Note;
    Session Link;
    Clock::time_point AwayUntil {};
    Backoff Retry;
    std::int64_t Sent = 0;
    bool Away = false;
    bool Reached = false;
    bool SaidOtherSender = false;
};

} // namespace

// Each call builds a Resender and runs it once.
int Resend(const ResendRequest& request, std::ostream& errors)
{
    return Resender(request, errors).Run();
}

} // namespace pellomir::store
