// The emulated DOS's internals for the stealth bypass (platform/dosint.h): a megabyte of
// conventional memory, the PSP, the list of lists, resident character devices with their
// system file table entries, and the disk compressors' answers.  The doors below set them up;
// the test rig's fresh machine has none of them (memory zero, no devices, no compressor, and
// no trace: the host cannot single-step).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace host::emu {

inline constexpr uint16_t kProgramPsp = 0x0FF0;
inline constexpr pc::FarAddress kListOfLists = {0x0070, 0x0026};

// Writes into conventional memory at a real-mode address (the offset wrapping within the
// segment): count bytes, a word (low byte first), or a far address (offset, then segment).
void PokeMemory(pc::FarAddress at, const void* bytes, size_t count);
void PokeWord(pc::FarAddress at, uint16_t word);
void PokeFar(pc::FarAddress at, pc::FarAddress value);
// A resident character device whose header lies at header: opening its name (as a whole
// path, any case) gives a handle of it, which DOS's device information marks as a device and
// whose system file table entry points at the header.
void InstallResidentDevice(const char* name, pc::FarAddress header);
// DoubleSpace's installation check answers 444Dh; a Stacker driver at driver answers its query.
void SetDoubleSpaceLoaded(bool loaded);
void SetStackerDriver(bool loaded, pc::FarAddress driver);
// The next trace answers as if it had met these addresses (a stand-in for the processor, for
// tests of what the program does with a trace).
void ScriptTrace(const pc::FarAddress* entries, int count);

// For the DOS file services: a handle of a resident device when path names one (-2 when it
// does not), and its close (false for any other handle).
int OpenResidentDevice(const char* path);
bool CloseResidentDevice(int fd);
bool IsResidentDeviceHandle(int fd);

// Back to the fresh machine's state; called by Start.
void ResetDosInternals();

}  // namespace host::emu
