// kestrum-scan's output: standard output gathered in one buffer so that a tree of files costs
// few writes, the result lines and JSON objects built in it, and diagnostics on standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scanner/repair.h"

namespace scanout {

inline constexpr char kProgram[] = "kestrum-scan";

// Starts a run's output.  console: standard output is a terminal, so that paths in text lines
// show their control characters as '?'.
void Start(bool console);

// Adds count bytes (or a text) to the buffer; the buffer goes to standard output when it is
// full and on Flush.  A failed write is remembered (see WriteError), never retried.
void Put(const char* bytes, size_t count);
void Put(const char* text);

// Writes what the buffer holds to standard output.
void Flush();

// The error number of the first write to standard output that failed, 0 while none has.
int WriteError();

// A JSON string, quotes included, with the bytes of text escaped losslessly (JsonEscape).
void PutJsonString(const char* text);

// The version of the JSON record's members, in every record as "schema".
inline constexpr int kJsonSchema = 1;

// The start of a JSON record, up to its path: {"type":"TYPE","schema":1,"path":"PATH" (no path
// when it is null).  The caller adds the other members and the closing "}\n".  For a file inside
// a container, the container's path and the file's name inside it follow: given, for a member
// of an archive ("container":"games.zip","inside":"PAC/PAC.COM"), or for a path inside a disk
// image (see SetJsonContainer) taken from the path ("container":"games.img",
// "inside":"A:/GAMES/PAC.COM").
void PutJsonRecord(const char* type, const char* path, const char* container = nullptr,
                   const char* inside = nullptr);
// The records' paths from now on lie inside a disk image: they begin with the image's path,
// length bytes of it, then "//".  0: they do not.
void SetJsonContainer(size_t length);
// The length SetJsonContainer last set.
size_t JsonContainer();

// A path in a text line, or any text that can hold a name: the host's own bytes, except that on
// a terminal a control character shows as '?' (TerminalSafe), so that a name cannot move the
// cursor, change colours or split its line.
void PutPath(const char* path);

// One result line: "PATH: TEXT" or, with a detail, "PATH: TEXT: DETAIL".
void PutLine(const char* path, const char* text, const char* detail);

// The result for a file or an argument that could not be examined: a line
// "PATH: error: REASON", or with json its object, of type "file" for a file that could not be
// tested (file true) and "error" for a place that was not searched.  For a file inside a
// container, its JSON object also names the container and the file's name inside it.
void PutError(const char* path, const char* reason, bool json, bool file = false,
              const char* container = nullptr, const char* inside = nullptr);

// Flushes standard output, then writes text to standard error (and to the log).
void Diagnostic(const char* text);

// With json, the text lines of the results (PutLine, PutError) go to the log only.
void SetJson(bool json);

// The log (--log FILE): opens FILE to add to it (made when missing) and writes header there.
// From then on every text line of a result and every diagnostic go to it too, paths as the
// host's own bytes, written out at each FlushLog.  0, or an error number.
int OpenLog(const char* path, const char* header);
// Writes out what waits for the log (at the end of each file's report).
void FlushLog();
// Adds text to the log alone (the summary line of a --quiet run).
void LogOnly(const char* text);
// Flushes and closes the log: 0, or the error number of the first write to it that failed
// (kLogDiskFull: a write that wrote nothing, as DOS answers on a full disk).
inline constexpr int kLogDiskFull = -1;
int CloseLog();

// What a dry run found a repair would do, as the text after "PATH: ": "would disinfect", or
// "would refuse: REASON", with what else it would do ("; would remove 2 layers of the virus").
void DescribeDryRun(const RepairReport& report, int16_t done, char* text, size_t size);

// What a repair did, as the text after "PATH: ": "disinfected", or "not disinfected: REASON",
// with what else happened and, after a failure, what state the file was left in.  done is
// RepairFile's answer; text holds size characters.
void DescribeRepair(const RepairReport& report, int16_t done, char* text, size_t size);

// The log's header: the program and its version, the time and host, and the arguments (each
// one that holds anything but letters, digits and ./,:=@%+_- in single quotes), in text of
// size characters.
void LogHeader(int argc, char** argv, const char* version, char* text, size_t size);

}  // namespace scanout
