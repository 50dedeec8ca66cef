// kestrum-scan's output.
#include "scanner/scan_output.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "scanner/backup.h"
#include "scanner/json_text.h"
#include "scanner/reasons.h"
#include "scanner/scan_progress.h"

namespace scanout {

namespace {

struct Output {
  char data[16384];
  size_t used;
  int error;     // the error number of the first write that failed, 0 while none has
  bool console;  // standard output is a terminal
  bool json;     // text lines go to the log only
};
Output out;

struct Log {
  int handle;  // -1: no log
  char data[platform::kHostRules ? 8192 : 512];
  size_t used;
  int error;
};
Log logFile = {-1, {}, 0, 0};

void LogWrite(const char* bytes, size_t count) {
  while (count > 0 && logFile.error == 0) {
    uint16_t part = count > 0x8000 ? 0x8000 : static_cast<uint16_t>(count);
    int32_t n = dos::Write(logFile.handle, bytes, part);
    if (n <= 0) {
      logFile.error = n < 0 ? dos::LastError() : kLogDiskFull;
      return;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void LogPutRaw(const char* bytes, size_t count);

void LogPut(const char* bytes, size_t count) {
  if (logFile.handle < 0) return;
  // A DOS text file ends its lines with a carriage return and a line feed.
  if (!platform::kHostRules) {
    for (const char* end = static_cast<const char*>(memchr(bytes, '\n', count)); end != nullptr;
         end = static_cast<const char*>(memchr(bytes, '\n', count))) {
      size_t line = static_cast<size_t>(end - bytes);
      LogPutRaw(bytes, line);
      LogPutRaw("\r\n", 2);
      bytes += line + 1;
      count -= line + 1;
    }
  }
  LogPutRaw(bytes, count);
}

void LogPutRaw(const char* bytes, size_t count) {
  if (count > sizeof logFile.data - logFile.used) FlushLog();
  if (count > sizeof logFile.data) {
    LogWrite(bytes, count);
    return;
  }
  memcpy(logFile.data + logFile.used, bytes, count);
  logFile.used += count;
}

void LogPut(const char* text) {
  LogPut(text, strlen(text));
}

void Write(const char* bytes, size_t count) {
  if (dos::WriteRaw(dos::kStdout, bytes, count) < 0 && out.error == 0) {
    out.error = dos::LastError();
  }
}

bool IsContinuation(char byte) {
  return (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

}  // namespace

void Flush() {
  if (out.used == 0) return;
  // The progress line goes before anything is written to the terminal it is on.
  if (out.console) scanprogress::Clear();
  Write(out.data, out.used);
  out.used = 0;
}

void Put(const char* bytes, size_t count) {
  if (count > sizeof out.data - out.used) Flush();
  if (count > sizeof out.data) {
    if (out.console) scanprogress::Clear();
    Write(bytes, count);
    return;
  }
  memcpy(out.data + out.used, bytes, count);
  out.used += count;
}

void Put(const char* text) {
  Put(text, strlen(text));
}

void PutJsonString(const char* text) {
  constexpr size_t kPart = 512;
  static char escaped[kJsonEscapeMax * kPart];
  Put("\"", 1);
  size_t length = strlen(text);
  while (length > 0) {
    size_t part = length;
    if (part > kPart) {
      // Never split a UTF-8 sequence between two parts: step back to the lead byte of the
      // sequence the cut falls in.  A run of more than three continuation bytes belongs to no
      // sequence, and the cut stays where it was.
      part = kPart;
      for (int k = 0; k < 3 && IsContinuation(text[part]); ++k) --part;
      if (IsContinuation(text[part])) part = kPart;
    }
    Put(escaped, JsonEscape(text, part, escaped));
    text += part;
    length -= part;
  }
  Put("\"", 1);
}

void Diagnostic(const char* text) {
  Flush();
  scanprogress::Clear();
  dos::WriteRaw(dos::kStderr, text, strlen(text));
  LogPut(text);
}

void LogOnly(const char* text) {
  LogPut(text);
}

void SetJson(bool json) {
  out.json = json;
}

void FlushLog() {
  if (logFile.handle < 0 || logFile.used == 0) return;
  LogWrite(logFile.data, logFile.used);
  logFile.used = 0;
}

int OpenLog(const char* path, const char* header) {
  int handle = dos::Open(path, dos::kWrite);
  if (handle < 0) handle = dos::Create(path);
  if (handle < 0) return dos::LastError();
  if (dos::Seek(handle, 0, dos::kFromEnd) < 0) {
    int error = dos::LastError();
    dos::Close(handle);
    return error;
  }
  logFile.handle = handle;
  logFile.used = 0;
  logFile.error = 0;
  LogPut(header);
  FlushLog();
  return logFile.error;
}

int CloseLog() {
  if (logFile.handle < 0) return 0;
  FlushLog();
  if (dos::Close(logFile.handle) != 0 && logFile.error == 0) logFile.error = dos::LastError();
  logFile.handle = -1;
  return logFile.error;
}

// A path in a text line: the host's own bytes, except that on a terminal a control character
// shows as '?' (see TerminalSafe), so that a name cannot move the cursor, change colours or
// split its line.
void PutPath(const char* path) {
  if (!out.console) {
    Put(path);
    return;
  }
  static char safe[512];
  size_t length = strlen(path);
  while (length > 0) {
    size_t part = length < sizeof safe ? length : sizeof safe;
    // Never split a UTF-8 character between two parts.
    if (part < length) {
      for (int k = 0; k < 3 && IsContinuation(path[part]); ++k) --part;
      if (IsContinuation(path[part])) part = sizeof safe;
    }
    Put(safe, TerminalSafe(path, part, safe));
    path += part;
    length -= part;
  }
}

// One result line: "PATH: TEXT" or "PATH: TEXT: DETAIL".
void PutLine(const char* path, const char* text, const char* detail) {
  if (!out.json) {
    // The text and its detail too: a reason can hold a name (a file inside a disk image).
    PutPath(path);
    Put(": ");
    PutPath(text);
    if (detail != nullptr) {
      Put(": ");
      PutPath(detail);
    }
    Put("\n", 1);
  }
  LogPut(path);
  LogPut(": ");
  LogPut(text);
  if (detail != nullptr) {
    LogPut(": ");
    LogPut(detail);
  }
  LogPut("\n", 1);
}

namespace {
size_t containerLength = 0;
}  // namespace

void PutJsonRecord(const char* type, const char* path, const char* container, const char* inside) {
  char start[64];
  snprintf(start, sizeof start, "{\"type\":\"%s\",\"schema\":%d", type, kJsonSchema);
  Put(start);
  if (path != nullptr) {
    Put(",\"path\":");
    PutJsonString(path);
  }
  // A member of an archive names its container itself.
  if (container != nullptr) {
    Put(",\"container\":");
    PutJsonString(container);
    Put(",\"inside\":");
    PutJsonString(inside);
    return;
  }
  // Disk images exist only on a host.
  if (!platform::kHostRules || path == nullptr || containerLength == 0) return;
  static char image[platform::kHostRules ? platform::kPathMax : 1];
  size_t length = containerLength < sizeof image ? containerLength : sizeof image - 1;
  if (strlen(path) < length + 2) return;
  memcpy(image, path, length);
  image[length] = '\0';
  Put(",\"container\":");
  PutJsonString(image);
  Put(",\"inside\":");
  PutJsonString(path + length + 2);
}

void SetJsonContainer(size_t length) {
  containerLength = length;
}

size_t JsonContainer() {
  return containerLength;
}

// The result for a file or an argument that could not be examined.
void PutError(const char* path, const char* reason, bool json, bool file, const char* container,
              const char* inside) {
  if (json) {
    PutJsonRecord(file ? "file" : "error", path, container, inside);
    Put(",\"result\":\"error\",\"reason\":");
    PutJsonString(reason);
    Put("}\n");
  }
  PutLine(path, "error", reason);
}

// What a repair did, as the text after "PATH: ": "disinfected", or "not disinfected: REASON",
// with what else happened and, after a failure, what state the file was left in.
namespace {

// A text put together part by part in a buffer of size characters, cut at its end.
struct TextBuilder {
  char* text;
  size_t size;
  size_t used;
  void Add(const char* part) {
    int n = snprintf(text + used, size - used, "%s", part);
    if (n > 0)
      used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  }
};

}  // namespace

void DescribeRepair(const RepairReport& report, int16_t done, char* text, size_t size) {
  char reason[256];
  TextBuilder built = {text, size, 0};
  auto add = [&](const char* part) { built.Add(part); };
  add(done ? "disinfected" : "not disinfected");
  if (report.status != kRepairDone) {
    FormatRepairReason(report, reason, sizeof reason);
    add(": ");
    add(reason);
  }
  if (report.completed) add("; an interrupted repair completed");
  if (report.layers > 1) {
    snprintf(reason, sizeof reason, "; %u layers of the virus removed",
             static_cast<unsigned>(report.layers));
    add(reason);
  } else if (report.layers == 1 && !report.contentClean) {
    add("; one layer of the virus removed");
  }
  if (report.bytesAfterBody > 0) {
    snprintf(reason, sizeof reason, "; %lu bytes that followed the virus body removed",
             static_cast<unsigned long>(report.bytesAfterBody));
    add(reason);
  }
  if (report.protectionLost) {
    add("; its write protection, lifted for the repair, could not be put back");
  } else if (report.status == kRepairCannotOpenWrite) {
    add("; the file is unchanged");
  } else if (report.headLost) {
    add("; its first three bytes could not be put back");
  } else if (!done && report.contentClean) {
    add("; the file's content is clean, but may not be on the disk");
  } else if (report.status == kRepairWriteFailed || report.status == kRepairCutFailed ||
             report.status == kRepairNoEffect || report.status == kRepairCheckFailed) {
    add(report.layers == 0 ? "; the file is exactly as it was"
                           : "; the file is as the last layer removed left it");
  }
}

void DescribeDryRun(const RepairReport& report, int16_t done, char* text, size_t size) {
  char reason[256];
  TextBuilder built = {text, size, 0};
  auto add = [&](const char* part) { built.Add(part); };
  add(done ? "would disinfect" : "would refuse");
  if (report.status != kRepairDone) {
    FormatReason(reason, sizeof reason, RepairStatusText(report.status),
                 report.status == kRepairLocatorFailed ? report.locator.failure : nullptr,
                 report.error);
    add(": ");
    add(reason);
  }
  if (report.completed) add("; would complete an interrupted repair");
  if (report.layers > 1) {
    snprintf(reason, sizeof reason, "; would remove %u layers of the virus",
             static_cast<unsigned>(report.layers));
    add(reason);
  } else if (report.layers == 1 && !report.contentClean) {
    add("; would remove one layer of the virus");
  }
  if (report.bytesAfterBody > 0) {
    snprintf(reason, sizeof reason, "; would remove %lu bytes that follow the virus body",
             static_cast<unsigned long>(report.bytesAfterBody));
    add(reason);
  }
}

void Start(bool console) {
  out.console = console;
}

int WriteError() {
  return out.error;
}

// The log's header: the program and its version, the time and host, and the arguments (each
// one that holds anything but letters, digits and ./,:=@%+_- in single quotes).
void LogHeader(int argc, char** argv, const char* version, char* text, size_t size) {
  char run[128] = "";
  if (Backups() != nullptr && Backups()->describeRun != nullptr) {
    Backups()->describeRun(run, sizeof run);
  }
  size_t used = 0;
  auto add = [&](const char* part, size_t length) {
    if (length > size - 1 - used) length = size - 1 - used;
    memcpy(text + used, part, length);
    used += length;
    text[used] = '\0';
  };
  int n = snprintf(text, size, "%s %s%s%s:", kProgram, version, run[0] != '\0' ? ", " : "", run);
  used = n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
  for (int i = 0; i < argc; ++i) {
    const char* a = i == 0 ? kProgram : argv[i];
    bool plain = a[0] != '\0';
    for (const char* c = a; *c != '\0'; ++c) {
      if (strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./,:=@%+_-", *c) ==
          nullptr) {
        plain = false;
      }
    }
    add(" ", 1);
    if (plain) {
      add(a, strlen(a));
      continue;
    }
    add("'", 1);
    for (const char* c = a; *c != '\0'; ++c) {
      if (*c == '\'') {
        add("'\\''", 4);
      } else {
        add(c, 1);
      }
    }
    add("'", 1);
  }
  add("\n", 1);
}

}  // namespace scanout
