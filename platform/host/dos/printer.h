// The DOS printer device "PRN" on a host (dos_printer.cpp), for the DOS file services.
#pragma once

namespace host {

// The device's name as a whole path: "PRN" or "PRN:", in any case.  Asked at every open, so
// in place, most paths told by their first character.
inline bool IsPrinterName(const char* path) {
  if (path == nullptr || (path[0] != 'P' && path[0] != 'p')) return false;
  const char* name = "RN";
  for (int i = 0; i < 2; ++i) {
    char c = path[i + 1];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return path[3] == '\0' || (path[3] == ':' && path[4] == '\0');
}

// A handle of the printer: for writing, one whose bytes go to the print spooler; for reading,
// one that gives nothing.  -1 (with the error recorded) when there is no printer.
int OpenPrinter(bool forWriting);
// When fd is a printer handle: closes it, waits until its output has been handed over and
// answers the close's answer (0, or -1 with the error recorded); kNotAPrinter for any other
// handle.
inline constexpr int kNotAPrinter = -2;
int ClosePrinter(int fd);

}  // namespace host
