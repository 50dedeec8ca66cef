// The DOS printer device "PRN" on a host (dos_printer.cpp), for the DOS file services.
#pragma once

namespace host {

// The device's name as a whole path: "PRN" or "PRN:", in any case.
bool IsPrinterName(const char* path);
// A handle of the printer: for writing, one whose bytes go to the print spooler; for reading,
// one that gives nothing.  -1 (with the error recorded) when there is no printer.
int OpenPrinter(bool forWriting);
// When fd is a printer handle: closes it, waits until its output has been handed over, puts
// the close's answer in *result and answers true; false for any other handle.
bool ClosePrinter(int fd, int* result);

}  // namespace host
