// Host-side plumbing shared by the host implementation of the platform.
#pragma once

namespace host {

// Records errno as the DOS layer's last error; answers -1 so failures can `return Fail();`.
int Fail();
// Records an explicit error number; answers -1.
int FailWith(int error);

// Registers a routine that runs when the program ends through dos::Terminate or returns from
// ProgramMain: the terminal is restored and the speaker falls silent however the program
// ends.  Routines run in the reverse order of registration, each once.
void AtTerminate(void (*routine)());
// Runs the registered routines.
void RunTerminateRoutines();

}  // namespace host
