#include "acquisition/StandardDescriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace pellomir {

ClosedAtStart FillClosedStandardDescriptors() noexcept
{
    ClosedAtStart closed;
    bool* const flags[] = {&closed.Input, &closed.Output, &closed.Error};
    bool filling = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        if (!filling)
            continue;
        // The lowest free number is this one, since those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened != -1)
                ::close(opened);
            filling = false;
        }
    }
    return closed;
}

} // namespace pellomir
