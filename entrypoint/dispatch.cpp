// The locator's dispatcher: picks the format rule by the file's extension.
#include <cstring>

#include "console/ascii.h"
#include "entrypoint/entrypoint.h"
#include "platform/dos.h"
#include "platform/path.h"

namespace {

struct ExtensionRule {
  const char* extension;
  EntryRule rule;
};

// In the order they are compared.
constexpr ExtensionRule kExtensions[] = {
    {"COM", kRuleCom}, {"EXE", kRuleExe}, {"BIN", kRuleCom}, {"SYS", kRuleSys}, {"OBJ", kRuleObj},
};

}  // namespace

EntryRule EntryRuleDos(const char* path) {
  // The file name follows the last separator DOS knows (a backslash, a slash, a drive's colon).
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  const char* point = strrchr(name, '.');
  if (point == nullptr) return kRuleNone;
  for (const ExtensionRule& e : kExtensions) {
    if (strcmp(point + 1, e.extension) == 0) return e.rule;
  }
  return kRuleNone;
}

EntryRule EntryRuleHost(const char* path) {
  const char* point = strrchr(platform::FileNamePart(path), '.');
  if (point == nullptr) return kRuleNone;
  for (const ExtensionRule& e : kExtensions) {
    if (AsciiEqualNoCase(point + 1, e.extension)) return e.rule;
  }
  return kRuleNone;
}

EntryRule EntryRuleFor(const char* path) {
  return platform::kHostRules ? EntryRuleHost(path) : EntryRuleDos(path);
}

EntryPointResult LocateEntryPoint(const char* path, int fd) {
  // The rule is chosen on a copy of the path; one too long for the copy is read in place.
  char copy[kEntryPathSize];
  size_t length = 0;
  while (length < sizeof copy && path[length] != '\0') ++length;
  if (length < sizeof copy) {
    memcpy(copy, path, length + 1);
    path = copy;
  }
  switch (EntryRuleFor(path)) {
    case kRuleCom:
      return GETCOMep(fd);
    case kRuleExe:
      return GETEXEep(fd);
    case kRuleSys:
      return GetSYSep(fd);
    case kRuleObj:
      return GetOBJep(fd);
    case kRuleNone:
      break;
  }
  // No rule: back to the start; a failure of this rewind does not matter.
  dos::Seek(fd, 0, dos::kFromStart);
  return EntryPointResult{0, nullptr, 0};
}

uint32_t GetEntryPoint(const char* path, int fd) {
  EntryPointResult result = LocateEntryPoint(path, fd);
  if (result.failure != nullptr) EntryPointFatal(result.failure, result.error, fd);
  return result.offset;
}
