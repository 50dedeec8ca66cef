#include "scanner/startup.h"

#include <cstdio>
#include <cstring>

#include "console/ascii.h"
#include "platform/dos.h"
#include "platform/images.h"
#include "scanner/scan_screens.h"
#include "selfcheck/selfcheck.h"
#include "stealth/antistealth.h"

char ScanPath[kScanPathSize];
const char* const MaskList[kMaskCount] = {"*.COM"};

namespace {

void Say(const char* text) {
  dos::Write(dos::kStdout, text, static_cast<uint16_t>(strlen(text)));
}

int Usage() {
  Say("\nError: wrong parameters\n");
  Say(" Sintaxis:       KESTRUM.EXE <directory>\n");
  Say("  Example:       KESTRUM.EXE C:\\\n\n");
  return 0;
}

// The image an argument named, and its drives still to walk.
char imagePath[platform::kHostRules ? kScanPathSize : 1];
bool imageMounted = false;
platform::DiskImageDrives imageDrives;
int16_t nextDrive = 0;

// The walk of the image's drive number index, in path.
int16_t PrepareDrive(char* path, int16_t index) {
  // PrepareScanWalk made sure that the image's path leaves room for the drive.
  size_t length = strlen(imagePath);
  memcpy(path, imagePath, length);
  const char drive[] = {'/', '/', imageDrives.letters[index], ':', '/', '\0'};
  memcpy(path + length, drive, sizeof drive);
  return InicializarRecursión(path, MaskList, kMaskCount);
}

}  // namespace

int16_t PrepareScanWalk(char* arg) {
  // A symbolic link named as the file to test is followed, as find -H follows one: the walk
  // tests the file it leads to (a link to a directory is walked through its name).  Links met
  // in a walk never are.
  if (platform::kHostRules && IsFileSpec(arg) != 0 && strpbrk(arg, "*?") == nullptr) {
    static char target[kScanPathSize];
    if (dos::ResolveNamedLink(arg, target, sizeof target) == 1) {
      memcpy(arg, target, strlen(target) + 1);
    }
  }
  // Disk images exist only on a host; an argument with wildcards names none.
  if (platform::kHostRules && strpbrk(arg, "*?") == nullptr) {
    EndScanWalk();
    size_t length = strlen(arg);
    // Room for "//X:/" after it.
    if (length + 6 <= sizeof imagePath &&
        platform::MountDiskImage(arg, platform::kMountWritable | platform::kMountFollowLink,
                                 &imageDrives) == platform::kDiskImageMounted) {
      memcpy(imagePath, arg, length + 1);
      imageMounted = true;
      nextDrive = 1;
      if (imageDrives.count > 0) return PrepareDrive(arg, 0);
    }
  }
  return InicializarRecursión(arg, MaskList, kMaskCount);
}

int16_t NextScanRoot(char* path) {
  if (!imageMounted || nextDrive >= imageDrives.count) return 0;
  return PrepareDrive(path, nextDrive++) == 0 ? 1 : 0;
}

void EndScanWalk() {
  if (!imageMounted) return;
  platform::UnmountDiskImage(imagePath);
  imageMounted = false;
}

int StartUp(int argc, char** argv) {
  Say("\nKestrum ");
  Say(kBannerCredit);
  Say(" - Detects & Desinfects the TarnVirus\n");

  CheckSelf(argc > 0 ? argv[0] : nullptr);
  WipeSelfCheck();

  if (argc < 2) return Usage();

  // An argument that does not fit the path buffer is refused like a missing one.
  size_t length = strlen(argv[1]);
  if (length >= sizeof ScanPath) return Usage();
  memcpy(ScanPath, argv[1], length + 1);
  // DOS names are upper case.  Host names are case-sensitive: upper-casing would name another
  // file, or none.
  if (!platform::kHostRules) AsciiUpperInPlace(ScanPath);

  if (PrepareScanWalk(ScanPath) != 0) {
    // With its memory in place the walker refused the argument itself: it does not fit the
    // walker's path buffers.
    if (Walker.fileRecord != nullptr && Walker.DirStack != nullptr) return Usage();
    Say("\nmodule InicializarRecursi\xA2n: wrong parameters.\n");
    return 0;
  }

  // The stealth bypass around the scan, behind its switch, which is off.
  AntiStealthBegin(kAntiStealthSwitch);
  int status = RunScan(ScanPath);
  AntiStealthEnd(kAntiStealthSwitch);
  EndScanWalk();
  return status;
}
