// The self-integrity check, module AVLSF: refuses to run when a companion file shadows the
// program or when the program file's CRC-32 differs from the trailer in its last four bytes.
#pragma once

#include <cstdint>

#include "platform/config.h"

// The exit status of a program halted by a failed check.
inline constexpr uint8_t kSelfCheckFailedStatus = 2;

// Runs the check on the program file at programPath (a null pointer when the system could not
// tell the program's path).  Writes its verdict to standard output and returns only when the
// check passed; every failure ends the program with kSelfCheckFailedStatus.  Once
// WipeSelfCheck has run it does nothing.
void CheckSelf(const char* programPath);

// Erases the check's data once it has passed, so that it is never run again.
void WipeSelfCheck();

// The CRC register, started from kCrcStartValue, over the bytes of a file of length bytes
// that lie before its trailer (bytes 0 to length - 5), read from the handle's current
// position in blocks of 4096 bytes.  0 with the register in *crc; 1 when a read fails or the
// file ends before those bytes were all read (no byte that was not read enters the register).
int16_t Crc32OfProgramBody(int handle, platform::FileOffset length, uint32_t* crc);
