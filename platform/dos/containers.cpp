// Containers on DOS: there is no reader, so nothing is ever looked into, and the scanner never
// asks for a container (ContainersAvailable answers 0).
#include "platform/containers.h"

namespace platform {

int16_t ContainersAvailable() {
  return 0;
}

int16_t IsContainerName(const char*) {
  return 0;
}

int16_t ExamineContainer(const char*, ContainerMode, const ContainerScan&) {
  return 0;
}

void ExamineStandardInput(bool, const ContainerScan&) {}

}  // namespace platform
