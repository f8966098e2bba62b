#pragma once

// pellomir-log --resend: what the store lacks of a finished log, sent after
// the run. The note beside the log names its runs in the store (the logger's
// own, or one the first resend of a window's log made), so a second resend
// sends nothing twice; the side file gives the rows' times where there is one.
#include <chrono>
#include <ostream>
#include <string>

namespace pellomir::store {

struct ResendRequest {
    std::string Url;
    std::string Log;
    std::string Rig; // for a log without a logger's note; empty: the host's name
    std::chrono::nanoseconds Wait {}; // how long the store may stay away
    bool Quiet = false;
};

// The exit status, as a run's: 0 all rows held, 1 the log or its note
// cannot be read or kept, 5 the store refused, 6 rows still lacking.
int Resend(const ResendRequest& request, std::ostream& errors);

} // namespace pellomir::store
