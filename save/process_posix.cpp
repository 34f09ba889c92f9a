// The process set-up: standard descriptors and signal dispositions.
#include "save/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "image/image.h"
#include "save/private_folder.h"

static int std_descriptor_open(int fd)
{
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return IMG_OK;
    // The lowest free descriptor is taken, which is `fd` itself when the
    // ones below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0)
        return 0;
    if (opened == fd)
        return IMG_OK;
    const int ok = dup2(opened, fd) == fd;
    close(opened);
    return ok ? IMG_OK : 0;
}

int process_init()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (!std_descriptor_open(fd))
            return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    private_folder_init();
    return IMG_OK;
}
