// The stealth bypass: points the DOS interrupt 21h or the disk interrupt 13h straight at the
// handler that DOS (or its disk layer) installed, past every resident program hooked in above
// it, so that a stealth virus among them cannot hide what it changed.  The handler comes from
// the resident companion driver "DIZUZAVI", which recorded the vectors at boot, or else from a
// single-step trace of the handler chain.  With a disk compressor loaded the vector goes to the
// compressor's entry instead.  The scanner's switch for it is off.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// The scanner's switch: the bypass is never installed.
inline constexpr int16_t kAntiStealthSwitch = 0;

// Entries in a handler chain table, and the trace record's capacity.
inline constexpr int kChainEntries = 30;
inline constexpr int kTraceEntries = 48;

// The handler chain tables: kChainEntries offsets, then kChainEntries segments.  Entry 0 is
// the handler the vector held before the installation.
extern uint16_t ChainTable21[2 * kChainEntries];
extern uint16_t ChainTable13[2 * kChainEntries];

// Answers for the driver query (a far address is segment * 65536 + offset).
inline constexpr int32_t kNoDriver = -1;
inline constexpr int32_t kNoValue = -2;

// 1 when the companion driver gave the handler, the number of trace entries when it was
// traced, -1 on failure or for another vector (no vector is then changed).
int16_t InstallAntiStealth(int16_t vector);
// 0 after putting entry 0 of the vector's table back; -1 for another vector.
int16_t RemoveAntiStealth(int16_t vector);
// The boot-time handler the companion driver holds for the vector; kNoDriver, or kNoValue
// when it holds a null address.
int32_t QueryAntiStealthDriver(int16_t vector);
// The DOS kernel's segment.
uint16_t FindDosSegment(uint16_t psp);
// DBh with the DoubleSpace device's header address, CDh with the Stacker driver's address,
// or -1.
int16_t FindCompressionDriver(pc::FarAddress* address);
// The number of entries the trace recorded, with *end the one in the target segment where it
// stopped and the first kChainEntries in table; -1 when the trace did not reach the target.
int16_t TunnelInterrupt(uint8_t vector, uint8_t function, uint16_t target, uint16_t* table,
                        pc::FarAddress* end);

// Start-up's use, behind the switch: before the scan, installs the bypass for interrupt 21h,
// and when it cannot, says so and ends the program with status 0; after the scan, removes it
// and says so.  Both do nothing when the switch is off.
void AntiStealthBegin(int16_t on);
void AntiStealthEnd(int16_t on);
