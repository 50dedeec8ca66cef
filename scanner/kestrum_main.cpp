// The kestrum program.
#include "platform/program.h"
#include "scanner/startup.h"

int ProgramMain(int argc, char** argv) {
  return StartUp(argc, argv);
}
