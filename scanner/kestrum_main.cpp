// The kestrum program.
#include "platform/program.h"
#include "scanner/startup.h"
#if !defined(KESTRUM_DOS)
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#endif

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

#if !defined(KESTRUM_DOS)
namespace {

const char kHelp[] =
    "Usage: kestrum PATH\n"
    "Search PATH for files infected by TarnVirus.1303 on a full text screen, and repair\n"
    "each one found when asked to.  A PATH whose last part holds a point after its first\n"
    "character (such as games/*.EXE or games/PAC.COM) is a file specification for the\n"
    "matching files of one directory; any other PATH is a directory whose whole tree is\n"
    "searched for *.COM files.  Only the first argument is used.\n"
    "\n"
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
    char text[128];
    snprintf(text, sizeof text,
             "kestrum (Kestrum) %s\nCopyright (C) 2026 The Kestrum Developers.\n", KESTRUM_VERSION);
    Say(text);
    return 0;
  }
#endif
  return StartUp(argc, argv);
}
