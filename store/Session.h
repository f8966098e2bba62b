#pragma once

// One connection to the store, every wait bounded by a deadline of its own:
// a stopped server still answers TCP, so only the client's clock ends a
// batch it never answers.
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pellomir::store {

using Deadline = std::chrono::steady_clock::time_point;

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Why a connection could not be made, as the start of a run must tell apart.
enum class Failure {
    None,
    Unreachable, // nothing answered, or not yet: try again later
    Refused,     // the server said no: a password, certificate, database or role
};

class Session {
public:
    // `url` goes to libpq as it was given, after the defaults that bound a
    // dead link's wait, so the URL's own settings win.
    static Session Connect(const std::string& url, Deadline deadline);
    Session() = default;

    bool Open() const { return Connection != nullptr; }
    Failure Failed() const { return Why; }
    const std::string& Error() const { return Message; }
    // The SQLSTATE of the statement that last failed on a live session.
    const std::string& State() const { return Code; }
    // "TLS, server's certificate verified", or not, or no TLS.
    std::string TlsWords() const;

    // One statement; the result when it ended with `wanted`, else empty and
    // Error() says why. A timeout closes the session.
    Result Run(std::string_view sql, ExecStatusType wanted, Deadline deadline);
    // With text parameters $1, $2...: nothing in them changes the statement.
    Result RunWith(
        std::string_view sql, std::span<const char* const> parameters, ExecStatusType wanted, Deadline deadline);
    Result RunWith(std::string_view sql, const std::string& parameter, ExecStatusType wanted, Deadline deadline);
    // COPY ... FROM STDIN with `data` (text format lines).
    bool Copy(std::string_view sql, std::string_view data, Deadline deadline);
    void Close();

private:
    bool Flush(Deadline deadline);
    bool WaitFor(short events, Deadline deadline);
    Result Finish(ExecStatusType wanted, Deadline deadline);
    void Lose(std::string why);

    std::unique_ptr<PGconn, ConnectionCloser> Connection;
    Failure Why = Failure::None;
    std::string Message;
    std::string Code;
};

// The first line of libpq's message, without "FATAL:  " noise.
std::string FirstLine(std::string_view message);

} // namespace pellomir::store
