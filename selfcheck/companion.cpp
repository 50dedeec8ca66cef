#include "selfcheck/companion.h"

#include <cstring>

#include "platform/path.h"
int16_t MakeCompanionPath(const char* programPath, char* out, size_t outSize) {
  if (outSize > 0) out[0] = '\0';
  size_t length = strlen(programPath);
  // Where the extension starts: just after the point that separates it, or at the end of the
  // path, where ".COM" goes when the name has no extension.
  size_t keep = length;
  bool hasPoint = false;
  if (platform::kHostRules) {
    const char* name = platform::FileNamePart(programPath);
    const char* point = name[0] != '\0' ? strrchr(name + 1, '.') : nullptr;
    if (point != nullptr) {
      keep = static_cast<size_t>(point - programPath) + 1;
      hasPoint = true;
    }
  } else {
    const char* point = strrchr(programPath, '.');
    if (point != nullptr) {
      keep = static_cast<size_t>(point - programPath) + 1;
      hasPoint = true;
    }
  }
  const char* extension = hasPoint ? "COM" : ".COM";
  size_t extensionLength = strlen(extension);
  if (keep + extensionLength + 1 > outSize) return 1;
  memcpy(out, programPath, keep);
  memcpy(out + keep, extension, extensionLength + 1);
  return 0;
}
