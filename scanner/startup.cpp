#include "scanner/startup.h"

#include <cstring>

#include "console/ascii.h"
#include "platform/dos.h"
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

}  // namespace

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

  if (InicializarRecursión(ScanPath, MaskList, kMaskCount) != 0) {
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
  return status;
}
