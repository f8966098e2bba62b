#include "viewer/LogHolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace pellomir::view {

std::optional<bool> RunHoldsLog(const std::string& path)
{
    // Without blocking: a FIFO put in the log's place must not hold the plot.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd == -1)
        return std::nullopt;
    // The lock that would clash with any other: a run's shared lock does.
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    if (!asked)
        return std::nullopt;
    return lock.l_type != F_UNLCK;
}

} // namespace pellomir::view
