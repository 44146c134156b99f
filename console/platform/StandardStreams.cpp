/*
 * Settles where descriptors 0 to 2 lead by working on the descriptors themselves, beneath stdio.
 */
#include "console/platform/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void reserveStandardStreams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF means closed; a descriptor that is open stays as it is.
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open by now, so this takes `descriptor`.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened > descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

int divertStandardOutput()
{
    // Text still buffered must leave before the descriptor under stdout changes.
    std::fflush(stdout);
    const int samples = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (samples >= 0)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return samples;
}
