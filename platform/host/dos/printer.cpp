// The DOS printer device "PRN" on a host: what is written to it goes to the system's default
// printer through the print spooler's `lp` command, converted from code page 437 to UTF-8.
// Without an `lp` on the PATH there is no printer and the device does not open.
//
// A handle open for writing is a pipe to a converter process of our own, which starts `lp`
// when the first byte arrives (so that a handle closed without output makes no print job) and
// feeds it the converted text; closing the handle waits until `lp` has taken the job.  Read
// from, the device gives nothing, as a printer does.
#include "platform/host/dos/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/host.h"

namespace host {

namespace {

constexpr int kMaxPrinterHandles = 8;
struct PrinterHandle {
  int fd;
  pid_t converter;
};
PrinterHandle handles[kMaxPrinterHandles];
int handleCount = 0;

// The first executable `lp` on the PATH, into path; false when there is none.
bool FindSpooler(char* path, size_t size) {
  const char* list = getenv("PATH");
  if (list == nullptr) return false;
  while (*list != '\0') {
    const char* end = strchr(list, ':');
    size_t length = end != nullptr ? size_t(end - list) : strlen(list);
    if (length > 0 && length + 4 < size) {
      memcpy(path, list, length);
      memcpy(path + length, "/lp", 4);
      struct stat st;
      if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0) return true;
    }
    if (end == nullptr) break;
    list = end + 1;
  }
  return false;
}

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= size_t(n);
  }
  return true;
}

// The converter: reads code page 437 from in until its end, and hands the text as UTF-8 to an
// `lp` started at the first byte.  Runs in the child of a fork, so it keeps to system calls.
[[noreturn]] void RunConverter(int in, const char* spooler) {
  // The program's own handlers (those that give the terminal back) are not the converter's.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  signal(SIGPIPE, SIG_IGN);
  int toSpooler = -1;
  pid_t spoolerPid = -1;
  uint8_t raw[512];
  char text[sizeof raw * 3];
  for (;;) {
    ssize_t n = read(in, raw, sizeof raw);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (toSpooler < 0 && spoolerPid < 0) {
      int p[2];
      if (pipe(p) == 0) {
        spoolerPid = fork();
        if (spoolerPid == 0) {
          dup2(p[0], 0);
          int null = open("/dev/null", O_WRONLY);
          if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
          }
          close(p[0]);
          close(p[1]);
          execl(spooler, "lp", "-s", static_cast<char*>(nullptr));
          _exit(127);
        }
        close(p[0]);
        if (spoolerPid > 0) {
          toSpooler = p[1];
        } else {
          close(p[1]);
        }
      }
    }
    size_t used = 0;
    for (ssize_t i = 0; i < n; ++i) used += Cp437ToUtf8(raw[i], text + used);
    // A spooler that went away leaves the rest to be read and dropped.
    if (toSpooler >= 0 && !WriteAll(toSpooler, text, used)) {
      close(toSpooler);
      toSpooler = -2;
    }
  }
  if (toSpooler >= 0) close(toSpooler);
  int status = 0;
  if (spoolerPid > 0) {
    while (waitpid(spoolerPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  _exit(spoolerPid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 0);
}

}  // namespace

int OpenPrinter(bool forWriting) {
  if (!forWriting) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail();
    fd = AboveStandardHandles(fd);
    return fd < 0 ? Fail() : fd;
  }
  char spooler[4096];
  if (!FindSpooler(spooler, sizeof spooler)) return FailWith(ENXIO);
  if (handleCount == kMaxPrinterHandles) return FailWith(EMFILE);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return Fail();
  // Both ends above the standard handles, so that writes to the device are never converted as
  // console output.
  for (int& end : p) end = AboveStandardHandles(end);
  if (p[0] < 0 || p[1] < 0) {
    int error = errno;
    if (p[0] >= 0) close(p[0]);
    if (p[1] >= 0) close(p[1]);
    return FailWith(error);
  }
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(p[0]);
    close(p[1]);
    return FailWith(error);
  }
  if (pid == 0) {
    // The converter must see the end of its own pipe only: it lets go of every write end.
    close(p[1]);
    for (int i = 0; i < handleCount; ++i) close(handles[i].fd);
    RunConverter(p[0], spooler);
  }
  close(p[0]);
  handles[handleCount++] = PrinterHandle{p[1], pid};
  return p[1];
}

namespace {

[[gnu::noinline]] int ClosePrinterHandle(int fd) {
  for (int i = 0; i < handleCount; ++i) {
    if (handles[i].fd != fd) continue;
    pid_t pid = handles[i].converter;
    handles[i] = handles[--handleCount];
    int result = close(fd) == 0 ? 0 : Fail();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  return kNotAPrinter;
}

}  // namespace

// Every close asks: with no printer handle open the answer costs a look at one word.
int ClosePrinter(int fd) {
  return handleCount != 0 ? ClosePrinterHandle(fd) : kNotAPrinter;
}

}  // namespace host
