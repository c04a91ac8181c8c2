/* Emulates a serial port's modem lines on one pseudo-terminal slave.
 *
 * A pty rejects TIOCMGET/TIOCMBIS/TIOCMBIC/TIOCMSET, so the real serial code
 * could not be tested without hardware. Preloaded into a test, this library
 * answers those four requests for the one device the test names (matched by
 * st_rdev, whatever call opened it), keeps DTR and RTS, and logs every change
 * with a monotonic microsecond time. Every other ioctl passes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#define LOG_CAPACITY 65536

struct vok_line_change {
  int64_t micros;
  int dtr;
  int rts;
};

static dev_t watched;
static int watching;
static int lines = TIOCM_DTR | TIOCM_RTS; /* a port just opened has both up */
static struct vok_line_change changes[LOG_CAPACITY];
static size_t change_count;
static long fail_after = -1; /* line changes before the adapter "goes away" */
static long fail_times = -1; /* failed requests before it is "plugged back in" */

void vok_ptyrig_watch(unsigned long long rdev) {
  watched = (dev_t)rdev;
  watching = 1;
  lines = TIOCM_DTR | TIOCM_RTS;
  change_count = 0;
}

size_t vok_ptyrig_count(void) {
  return change_count;
}

int vok_ptyrig_get(size_t index, int64_t* micros, int* dtr, int* rts) {
  if (index >= change_count) return 0;
  *micros = changes[index].micros;
  *dtr = changes[index].dtr;
  *rts = changes[index].rts;
  return 1;
}

/* In another program's process the rig is set up from its environment:
 * VOK_PTYRIG_WATCH names the pty slave, VOK_PTYRIG_FAIL_AFTER makes every
 * modem-line request fail with EIO after that many line changes, as when a
 * USB adapter is pulled out in the middle of a frame; VOK_PTYRIG_FAIL_TIMES
 * plugs it back in after that many failed requests. */
__attribute__((constructor)) static void setup_from_environment(void) {
  const char* device = getenv("VOK_PTYRIG_WATCH");
  struct stat status;
  if (device != NULL && stat(device, &status) == 0) vok_ptyrig_watch(status.st_rdev);
  const char* limit = getenv("VOK_PTYRIG_FAIL_AFTER");
  if (limit != NULL) fail_after = atol(limit);
  const char* times = getenv("VOK_PTYRIG_FAIL_TIMES");
  if (times != NULL) fail_times = atol(times);
}

static int is_watched(int fd) {
  struct stat status;
  return watching && fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == watched;
}

static void set_lines(int value) {
  int changed = (value ^ lines) & (TIOCM_DTR | TIOCM_RTS);
  lines = value;
  if (!changed || change_count >= LOG_CAPACITY) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  changes[change_count].micros = (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
  changes[change_count].dtr = (lines & TIOCM_DTR) != 0;
  changes[change_count].rts = (lines & TIOCM_RTS) != 0;
  ++change_count;
}

/* glibc declares ioctl variadic; the argument is read as a pointer. */
int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);

  if ((request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET) &&
      is_watched(fd)) {
    if (fail_after >= 0 && (long)change_count >= fail_after) {
      if (fail_times > 0 && --fail_times == 0) fail_after = -1;
      errno = EIO;
      return -1;
    }
    int* bits = (int*)argument;
    switch (request) {
      case TIOCMGET:
        *bits = lines;
        break;
      case TIOCMBIS:
        set_lines(lines | *bits);
        break;
      case TIOCMBIC:
        set_lines(lines & ~*bits);
        break;
      default:
        set_lines(*bits);
        break;
    }
    return 0;
  }
  static int (*real_ioctl)(int, unsigned long, ...);
  if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  return real_ioctl(fd, request, argument);
}
