// The kestrum program.
#include "platform/program.h"
#include "scanner/startup.h"
#if !defined(KESTRUM_DOS)
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "scanner/backup.h"
#include "scanner/host/backup.h"
#include "scanner/licence.h"
#endif

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

#if !defined(KESTRUM_DOS)
namespace {

const char kHelp[] =
    "Usage: kestrum [--backup DIR] PATH\n"
    "Search PATH for files infected by TarnVirus.1303 on a full text screen, and repair\n"
    "each one found when asked to.  A PATH whose last part holds a point after its first\n"
    "character (such as games/*.EXE or games/PAC.COM) is a file specification for the\n"
    "matching files of one directory; any other PATH is a directory whose whole tree is\n"
    "searched for *.COM files.  Only the first argument is used.\n"
    "\n"
    "  --backup DIR   save each file's original under DIR before its repair, as\n"
    "                 kestrum-scan --backup does (kestrum-scan --restore DIR puts\n"
    "                 them back); a file whose original cannot be saved is not repaired\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "The screen is shown on the terminal the program was started from.  Once it is closed,\n"
    "each file that could not be tested or repaired and each place that could not be\n"
    "searched is written as \"PATH: REASON\", then a summary line.  kestrum-scan is the\n"
    "program for unattended scans.\n"
    "\n"
    "Exit status: 0 on every normal end, 1 when a file cannot be read or positioned while\n"
    "its entry point is located, 2 when the program's own file fails its check, 3 without\n"
    "a terminal to show the screen on.\n";

void Say(const char* text) {
  dos::WriteRaw(dos::kStdout, text, strlen(text));
}

}  // namespace
#endif

int ProgramMain(int argc, char** argv) {
#if !defined(KESTRUM_DOS)
  // On a host, the help and the version as every program there gives them, before anything
  // else and without the screen; KESTRUM.EXE takes every argument for the path to scan.
  if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
    Say(kHelp);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    char text[64];
    snprintf(text, sizeof text, "kestrum (Kestrum) %s\n", KESTRUM_VERSION);
    Say(text);
    Say(kCopyrightAndLicence);
    return 0;
  }
  // --backup DIR (or --backup=DIR) before the path: the repairs keep their originals there,
  // and the program sees the rest of the command line as it would without it.
  if (argc >= 2 && strncmp(argv[1], "--backup", 8) == 0 &&
      (argv[1][8] == '\0' || argv[1][8] == '=')) {
    const char* dir = argv[1][8] == '=' ? argv[1] + 9 : argc >= 3 ? argv[2] : "";
    int used = argv[1][8] == '=' ? 1 : 2;
    if (dir[0] == '\0') {
      // A usage error ends normally, as the missing path does.
      Say("kestrum: option requires an argument '--backup'\nTry 'kestrum --help' for more "
          "information.\n");
      return 0;
    }
    SetBackupServices(&kHostBackups);
    KeepBackupIn(dir);
    for (int i = 1; i + used < argc; ++i) argv[i] = argv[i + used];
    argc -= used;
    argv[argc] = nullptr;
  }
#endif
  return StartUp(argc, argv);
}
