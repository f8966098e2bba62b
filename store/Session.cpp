/*
 * Drives one nonblocking libpq connection, with every wait going through poll against the caller's
 * steady-clock deadline. Connect steps through the connection handshake, while Run, RunWith and
 * Copy each send a statement, flush it out and let Finish collect the results. A timeout or
 * transport failure goes through Lose, which keeps the message and drops the connection, so later
 * calls return empty at once. A statement the server rejects only sets Message and Code and leaves
 * the session open. A failed connection is sorted into Unreachable or Refused by the text of
 * libpq's message.
 */
#include "store/Session.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>

namespace pellomir::store {

namespace {

// Bounds on a link that died without a word: keepalives for an idle one,
// tcp_user_timeout for data in flight, connect_timeout for a new one.
constexpr std::array<const char*, 9> kKeywords {"application_name", "connect_timeout", "keepalives", "keepalives_idle",
    "keepalives_interval", "keepalives_count", "tcp_user_timeout", "dbname", nullptr};

// Answers of a server that is there but cannot take a session yet.
bool Transient(std::string_view message)
{
    // Classify runs this check first, so "FATAL:  the database system is starting up" counts as
    // Unreachable even though it contains "FATAL".
    for (const std::string_view passing :
        {"starting up", "shutting down", "too many clients", "recovery mode", "remaining connection slots"})
        if (message.find(passing) != std::string_view::npos)
            return true;
    return false;
}

Failure Classify(std::string_view message)
{
    if (Transient(message))
        return Failure::Unreachable;
    // Any other message carrying one of these words counts as a refusal. Everything else, such as
    // a refused TCP connect, is treated as Unreachable.
    for (const std::string_view refusal : {"FATAL", "password", "certificate", "SSL", "ssl"})
        if (message.find(refusal) != std::string_view::npos)
            return Failure::Refused;
    return Failure::Unreachable;
}

int MillisecondsUntil(Deadline deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The clamp keeps poll's timeout between 0 and one minute. A passed deadline gives 0, and a
    // deadline hours away is waited out one minute at a time by WaitFor's loop.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

} // namespace

std::string FirstLine(std::string_view message)
{
    // Both prefixes are cut from the start of the line, and so is everything up to a later "FATAL:
    // ". For example, "connection to server failed: FATAL:  password authentication failed"
    // becomes "password authentication failed".
    std::string_view line = message.substr(0, message.find('\n'));
    for (const std::string_view noise : {"FATAL:  ", "ERROR:  "})
        if (line.substr(0, noise.size()) == noise)
            line.remove_prefix(noise.size());
    if (const std::size_t fatal = line.find("FATAL:  "); fatal != std::string_view::npos)
        line.remove_prefix(fatal + 8);
    return std::string(line);
}

Session Session::Connect(const std::string& url, Deadline deadline)
{
    Session session;
    // Each value pairs with the keyword at the same index: a 10 s connect timeout, keepalives
    // after 5 s idle, probes every 2 s with 3 allowed, and a 10000 ms user timeout. Passing 1 as
    // expand_dbname makes libpq parse the URL given as dbname and let its settings override the
    // ones before it.
    const std::array<const char*, 9> values {"pellomir-log", "10", "1", "5", "2", "3", "10000", url.c_str(), nullptr};
    session.Connection.reset(PQconnectStartParams(kKeywords.data(), values.data(), 1));
    if (!session.Connection) {
        session.Why = Failure::Unreachable;
        session.Message = "out of memory";
        return session;
    }
    // Starting from WRITING follows libpq's rule for the first poll after PQconnectStartParams:
    // wait until the socket is writable, then call PQconnectPoll.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(session.Connection.get()) != CONNECTION_BAD) {
        if (state == PGRES_POLLING_OK) {
            // Nonblocking mode lets PQsendQuery and PQputCopyData return instead of stalling on a
            // full socket. Flush and Copy then wait through poll with the deadline.
            PQsetnonblocking(session.Connection.get(), 1);
            return session;
        }
        if (state == PGRES_POLLING_FAILED)
            break;
        if (!session.WaitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            session.Connection.reset();
            session.Why = Failure::Unreachable;
            session.Message = "no answer in time";
            return session;
        }
        state = PQconnectPoll(session.Connection.get());
    }
    // The error is read before reset, because reset frees the connection and the text with it.
    session.Message = FirstLine(PQerrorMessage(session.Connection.get()));
    session.Why = Classify(PQerrorMessage(session.Connection.get()));
    session.Connection.reset();
    return session;
}

std::string Session::TlsWords() const
{
    if (!Connection || !PQsslInUse(Connection.get()))
        return "no TLS";
    std::string mode;
    if (PQconninfoOption* options = PQconninfo(Connection.get())) {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (std::string_view(option->keyword) == "sslmode" && option->val)
                mode = option->val;
        PQconninfoFree(options);
    }
    // Only verify-full and verify-ca count as checked. Any other sslmode, such as require or
    // prefer, is reported as unverified.
    return mode == "verify-full" ? "TLS, the server's certificate and name verified"
        : mode == "verify-ca"    ? "TLS, the server's certificate verified (not its name)"
                                 : "TLS, the server's certificate not verified";
}

bool Session::WaitFor(short events, Deadline deadline)
{
    for (;;) {
        pollfd watched {PQsocket(Connection.get()), events, 0};
        const int timeout = MillisecondsUntil(deadline);
        const int ready = poll(&watched, 1, timeout);
        // A hang-up or error on the socket also counts as ready. The libpq call that follows then
        // reports the actual failure.
        if (ready > 0)
            return true;
        // A zero result after a non-zero timeout only means a one-minute slice ran out, so the
        // loop recomputes and waits again.
        if (ready == 0 && timeout == 0)
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void Session::Lose(std::string why)
{
    // Why is left untouched. Once the connection is dropped, Open() is false and Run, RunWith and
    // Copy return empty straight away.
    Message = std::move(why);
    Connection.reset();
}

void Session::Close()
{
    Connection.reset();
}

bool Session::Flush(Deadline deadline)
{
    for (;;) {
        const int left = PQflush(Connection.get());
        if (left == 0)
            return true;
        if (left < 0) {
            Lose(FirstLine(PQerrorMessage(Connection.get())));
            return false;
        }
        // The wait is also for readable data, because libpq asks that input be consumed while
        // output is pending. Otherwise both ends could block on full buffers.
        if (!WaitFor(POLLIN | POLLOUT, deadline)) {
            Lose("no answer in time");
            return false;
        }
        if (!PQconsumeInput(Connection.get())) {
            Lose(FirstLine(PQerrorMessage(Connection.get())));
            return false;
        }
    }
}

// Reads every result of the statement; the last one must be `wanted` (a COPY
// stops at its first result, which asks for the data).
Result Session::Finish(ExecStatusType wanted, Deadline deadline)
{
    Result last;
    std::string failure;
    // Code is cleared first, so State() only ever reflects the statement currently being finished.
    Code.clear();
    for (;;) {
        while (PQisBusy(Connection.get())) {
            if (!WaitFor(POLLIN, deadline)) {
                Lose("no answer in time");
                return {};
            }
            if (!PQconsumeInput(Connection.get())) {
                Lose(FirstLine(PQerrorMessage(Connection.get())));
                return {};
            }
        }
        Result next(PQgetResult(Connection.get()));
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next.get());
        // Only the first failing result supplies the message and SQLSTATE. Later results are still
        // drained so the connection is ready for the next statement.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN && failure.empty()) {
            failure = FirstLine(PQresultErrorMessage(next.get()));
            if (const char* state = PQresultErrorField(next.get(), PG_DIAG_SQLSTATE))
                Code = state;
        }
        last = std::move(next);
        // After COPY_IN the server waits for data and sends no further result, so collection stops
        // here.
        if (status == PGRES_COPY_IN)
            break;
    }
    if (PQstatus(Connection.get()) == CONNECTION_BAD) {
        Lose(failure.empty() ? FirstLine(PQerrorMessage(Connection.get())) : failure);
        return {};
    }
    // A server-side error such as a constraint violation only sets Message, and the session stays
    // usable. "an unexpected answer" covers a statement that succeeded but ended with a status
    // other than `wanted`.
    if (!failure.empty() || !last || PQresultStatus(last.get()) != wanted) {
        Message = failure.empty() ? "an unexpected answer" : failure;
        return {};
    }
    return last;
}

Result Session::Run(std::string_view sql, ExecStatusType wanted, Deadline deadline)
{
    if (!Connection)
        return {};
    // PQsendQuery accepts several statements separated by semicolons, and Finish collects the
    // result of each one.
    if (!PQsendQuery(Connection.get(), std::string(sql).c_str())) {
        Lose(FirstLine(PQerrorMessage(Connection.get())));
        return {};
    }
    if (!Flush(deadline))
        return {};
    return Finish(wanted, deadline);
}

Result Session::RunWith(std::string_view sql, const std::string& parameter, ExecStatusType wanted, Deadline deadline)
{
    const char* values[] = {parameter.c_str()};
    return RunWith(sql, values, wanted, deadline);
}

Result Session::RunWith(
    std::string_view sql, std::span<const char* const> parameters, ExecStatusType wanted, Deadline deadline)
{
    if (!Connection)
        return {};
    // Passing nullptr for types, lengths and formats means every parameter is sent as text and its
    // type is inferred by the server. Results come back as text because the last argument is 0.
    if (!PQsendQueryParams(Connection.get(), std::string(sql).c_str(), static_cast<int>(parameters.size()), nullptr,
            parameters.data(), nullptr, nullptr, 0)) {
        Lose(FirstLine(PQerrorMessage(Connection.get())));
        return {};
    }
    if (!Flush(deadline))
        return {};
    return Finish(wanted, deadline);
}

bool Session::Copy(std::string_view sql, std::string_view data, Deadline deadline)
{
    if (!Run(sql, PGRES_COPY_IN, deadline))
        return false;
    constexpr std::size_t kPiece = 64 * 1024;
    // The data goes out in 64 KiB pieces, so 150 KiB is sent as 64, 64 and 22 KiB. Empty data
    // skips straight to ending the COPY.
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t size = std::min(kPiece, data.size() - at);
        const int put = PQputCopyData(Connection.get(), data.data() + at, static_cast<int>(size));
        if (put < 0) {
            Lose(FirstLine(PQerrorMessage(Connection.get())));
            return false;
        }
        // A return of 0 means libpq's nonblocking buffer is full. The same piece is offered again
        // once the socket is writable, so `at` does not move.
        if (put == 0) {
            if (!WaitFor(POLLOUT, deadline)) {
                Lose("no answer in time");
                return false;
            }
            continue;
        }
        at += size;
    }
    for (;;) {
        const int ended = PQputCopyEnd(Connection.get(), nullptr);
        if (ended < 0) {
            Lose(FirstLine(PQerrorMessage(Connection.get())));
            return false;
        }
        if (ended == 1)
            break;
        if (!WaitFor(POLLOUT, deadline)) {
            Lose("no answer in time");
            return false;
        }
    }
    if (!Flush(deadline))
        return false;
    // The COPY's final result must be COMMAND_OK. A rejected row surfaces here through Finish's
    // Message and Code.
    return static_cast<bool>(Finish(PGRES_COMMAND_OK, deadline));
}

} // namespace pellomir::store
