// The program's entry, as the platform calls it.
#pragma once

// Each program of the project defines this.  argv[0] is the full path of the program file
// (on a host, the resolved path of the running executable; a null pointer when the system
// cannot tell it).  The answer becomes the exit status.
int ProgramMain(int argc, char** argv);
