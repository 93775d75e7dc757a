// Line speeds as plain numbers. The Linux interface for them (termios2 with BOTHER) lives in
// kernel headers that clash with <termios.h>, hence a file of its own that
// includes nothing else of the library.
#include <tesmar/platform/detail/SerialSpeed.h>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace tesmar::platform {

#if defined(__linux__)

bool SetRawSpeed(int fd, unsigned baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

unsigned GetRawSpeed(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

#else

bool SetRawSpeed(int, unsigned) { return false; }
unsigned GetRawSpeed(int) { return 0; }

#endif

} // namespace tesmar::platform
