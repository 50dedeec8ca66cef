// DOS's system services on the emulated PC: Ctrl-Break checking (3300h / 3301h), the date
// (2Bh), and the critical-error call (interrupt 24h) that the file services make when the host
// reports a failure of the device itself.
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/machine/machine.h"

namespace host {

namespace {

// The drive every host path counts as being on.
constexpr uint8_t kDriveC = 2;
// AH: bits 1-2, the disk area (01b FAT, 10b directory, 11b data); bit 7, not a disk.
constexpr uint8_t kAreaDirectory = 0x04;
constexpr uint8_t kAreaData = 0x06;
constexpr uint8_t kNotDisk = 0x80;

// DOS's critical code for a host error, or -1 when the error is not one of the device.
int CriticalCodeFor(int error, bool write) {
  switch (error) {
    case EROFS:
      return dos::kWriteProtected;
    case ENOMEDIUM:
      return dos::kDriveNotReady;
    case EIO:
      return write ? dos::kWriteFault : dos::kReadFault;
    case EMEDIUMTYPE:
    case ENXIO:
    case ENODEV:
      return dos::kGeneralFailure;
    default:
      return -1;
  }
}

bool IsDiskFile(int handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

}  // namespace

bool CriticalError(int error, bool write, DiskArea area, int handle) {
  if (OnWorkerThread()) return false;
  int code = CriticalCodeFor(error, write);
  if (code < 0) return false;
  uint8_t ah = dos::kCriticalFailAllowed | dos::kCriticalRetryAllowed;
  if (write) ah |= dos::kCriticalWrite;
  ah |= area == DiskArea::kData ? kAreaData : kAreaDirectory;
  if (handle >= 0 && !IsDiskFile(handle)) ah |= kNotDisk;
  pc::Registers registers = {};
  registers.ax = pc::Word(ah, kDriveC);
  registers.di = uint16_t(code);
  emu::RunInterrupt(pc::kIntCriticalError, &registers);
  errno = error;
  switch (pc::Low(registers.ax)) {
    case dos::kRetry:
      return true;
    case dos::kAbort:
      dos::Terminate(dos::kAbortStatus);
    default:  // fail; ignore is not allowed and counts as fail, as in DOS 3 and later
      return false;
  }
}

}  // namespace host

namespace dos {

uint8_t GetCtrlBreakCheck() {
  host::emu::ServiceNow();
  return host::emu::M().ctrlBreakCheck;
}

void SetCtrlBreakCheck(uint8_t on) {
  host::emu::ServiceNow();
  host::emu::M().ctrlBreakCheck = on != 0 ? 1 : 0;
}

// DOS takes the years 1980 to 2099 and the days that the month has.
uint8_t SetDate(uint16_t year, uint8_t month, uint8_t day) {
  host::emu::ServiceNow();
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return 0xFF;
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0;  // 2000 is a leap year, and no year of the range is a century
  uint8_t days = uint8_t(kDays[month - 1] + (month == 2 && leap ? 1 : 0));
  if (day > days) return 0xFF;
  host::emu::Machine& m = host::emu::M();
  m.dosYear = year;
  m.dosMonth = month;
  m.dosDay = day;
  return 0;
}

// No multitasker runs beneath the host's DOS: the call is a set-date call with a date DOS
// refuses, as on plain DOS.
uint8_t DesqviewCheck() {
  return SetDate(0x4445, 0x53, 0x51);
}

}  // namespace dos
