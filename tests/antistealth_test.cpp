// The stealth bypass over the emulated DOS: the companion driver's handlers, the tables of the
// two vectors, the kernel's segment, the disk compressors, what a trace leads to, and the
// switched-off start-up path.
#include "stealth/antistealth.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/host/dos/internals.h"
#include "platform/pc.h"
#include "tests/rig.h"
#include "tests/support.h"

namespace {

using pc::FarAddress;
namespace emu = host::emu;

constexpr FarAddress kDriverHeader = {0x0200, 0x0000};
constexpr FarAddress kBoot13 = {0xF000, 0xEC59};
constexpr FarAddress kBoot21 = {0x0070, 0x0E2C};
constexpr FarAddress kVirus21 = {0x9F00, 0x0123};
constexpr FarAddress kVirus13 = {0x9F00, 0x0456};

class AntiStealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(ChainTable21, 0, sizeof ChainTable21);
    memset(ChainTable13, 0, sizeof ChainTable13);
    // A resident program hooked in above DOS and the BIOS.
    pc::SetVector(0x21, kVirus21);
    pc::SetVector(0x13, kVirus13);
  }
  // The companion driver, holding these boot-time handlers.
  static void InstallDriver(FarAddress h13, FarAddress h21) {
    emu::InstallResidentDevice("DIZUZAVI", kDriverHeader);
    emu::PokeMemory(pc::FarAddress{kDriverHeader.segment, 0x0A}, "DIZUZAVI", 8);
    emu::PokeFar(pc::FarAddress{kDriverHeader.segment, 0x16}, h13);
    emu::PokeFar(pc::FarAddress{kDriverHeader.segment, 0x1A}, h21);
  }
  static FarAddress Entry(const uint16_t* table, int i) {
    return FarAddress{table[kChainEntries + i], table[i]};
  }
  rig::Pc pc_;
};

TEST_F(AntiStealthTest, OnlyTheDosAndDiskVectors) {
  InstallDriver(kBoot13, kBoot21);
  EXPECT_EQ(InstallAntiStealth(0x26), -1);
  EXPECT_EQ(RemoveAntiStealth(0x26), -1);
  EXPECT_EQ(pc_.Vector(0x26), emu::kBiosDummyHandler);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
}

TEST_F(AntiStealthTest, DriverHandlersForBothVectorsWithSeparateTables) {
  InstallDriver(kBoot13, kBoot21);
  EXPECT_EQ(QueryAntiStealthDriver(0x21), 0x00700E2C);
  EXPECT_EQ(QueryAntiStealthDriver(0x13), int32_t(0xF000EC59));
  EXPECT_EQ(InstallAntiStealth(0x21), 1);
  EXPECT_EQ(pc_.Vector(0x21), kBoot21);
  EXPECT_EQ(InstallAntiStealth(0x13), 1);
  EXPECT_EQ(pc_.Vector(0x13), kBoot13);
  EXPECT_EQ(Entry(ChainTable21, 0), kVirus21);
  EXPECT_EQ(Entry(ChainTable13, 0), kVirus13);
  EXPECT_EQ(RemoveAntiStealth(0x13), 0);
  EXPECT_EQ(pc_.Vector(0x13), kVirus13);
  EXPECT_EQ(pc_.Vector(0x21), kBoot21);
  EXPECT_EQ(RemoveAntiStealth(0x21), 0);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
}

TEST_F(AntiStealthTest, WithoutAnAddressOrADriverTheHostCannotTraceAndChangesNothing) {
  // The driver holds nothing for 21h: the module traces, which a host cannot.
  InstallDriver(kBoot13, FarAddress{0, 0});
  EXPECT_EQ(QueryAntiStealthDriver(0x21), kNoValue);
  EXPECT_EQ(InstallAntiStealth(0x21), -1);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
  uint16_t table[2 * kChainEntries] = {};
  FarAddress end;
  EXPECT_EQ(TunnelInterrupt(0x21, 0x30, 0x0070, table, &end), -1);
}

TEST_F(AntiStealthTest, AFileNamedLikeTheDriverIsNoDriver) {
  EXPECT_EQ(QueryAntiStealthDriver(0x21), kNoDriver);
  testsupport::ScratchDir dir;
  dir.WriteFile("DIZUZAVI", std::string(64, '\x70'));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  int before = testsupport::OpenDescriptors();
  int32_t answer = QueryAntiStealthDriver(0x21);
  int after = testsupport::OpenDescriptors();
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(answer, kNoDriver);
  EXPECT_EQ(after, before);
}

TEST_F(AntiStealthTest, DosSegmentByTheIdleAndMultiplexVectorsOrThePsp) {
  pc::SetVector(0x28, FarAddress{0x0116, 0x1000});
  pc::SetVector(0x2B, FarAddress{0x0116, 0x2000});
  EXPECT_EQ(FindDosSegment(emu::kProgramPsp), 0x0116);
  pc::SetVector(0x2B, FarAddress{0x9000, 0x2000});
  pc::SetVector(0x2C, FarAddress{0x0117, 0x1000});
  pc::SetVector(0x2D, FarAddress{0x0117, 0x3000});
  EXPECT_EQ(FindDosSegment(emu::kProgramPsp), 0x0117);
  pc::SetVector(0x2D, FarAddress{0x9100, 0x3000});
  // PSP offset 5: call far 0000:00C0, where DOS keeps a far jump to its entry.
  emu::PokeFar(FarAddress{emu::kProgramPsp, 6}, FarAddress{0x0000, 0x00C0});
  const uint8_t jump[5] = {0xEA, 0x1F, 0x01, 0x18, 0x01};  // jmp far 0118:011F
  emu::PokeMemory(FarAddress{0x0000, 0x00C0}, jump, sizeof jump);
  EXPECT_EQ(FindDosSegment(emu::kProgramPsp), 0x0118);
}

TEST_F(AntiStealthTest, CompressorsFoundByTheDeviceChainAndTheStackerQuery) {
  FarAddress found = {};
  EXPECT_EQ(FindCompressionDriver(&found), -1);
  // The chain: NUL (inside the list of lists), CON, then DoubleSpace's device.
  FarAddress nul = {emu::kListOfLists.segment, uint16_t(emu::kListOfLists.offset + 0x22)};
  FarAddress con = {0x0100, 0x0000};
  FarAddress dbl = {0x0300, 0x0010};
  emu::PokeFar(nul, con);
  emu::PokeFar(con, dbl);
  emu::PokeMemory(FarAddress{con.segment, 0x10},
                  "\x03"
                  "CON",
                  4);
  emu::PokeFar(dbl, FarAddress{0xFFFF, 0xFFFF});
  emu::PokeMemory(FarAddress{dbl.segment, 0x20},
                  "\x06"
                  "DBLSPA",
                  7);
  // Without the installation check's answer the chain is not looked at.
  EXPECT_EQ(FindCompressionDriver(&found), -1);
  emu::SetDoubleSpaceLoaded(true);
  EXPECT_EQ(FindCompressionDriver(&found), 0xDB);
  EXPECT_EQ(found, dbl);
  // A loaded check whose chain holds no DoubleSpace device falls through to Stacker.
  emu::PokeMemory(FarAddress{dbl.segment, 0x20},
                  "\x06"
                  "DBLSPX",
                  7);
  EXPECT_EQ(FindCompressionDriver(&found), -1);
  emu::SetStackerDriver(true, FarAddress{0x2400, 0x0040});
  EXPECT_EQ(FindCompressionDriver(&found), 0xCD);
  EXPECT_EQ(found, (FarAddress{0x2400, 0x0040}));
}

// What the module does with a trace: the host has no processor to single-step, so these
// stand in for one.
TEST_F(AntiStealthTest, TracedHandlerCompressorEntryAndTheTable) {
  pc::SetVector(0x28, FarAddress{0x0070, 0x1000});
  pc::SetVector(0x2B, FarAddress{0x0070, 0x2000});
  // Already at DOS's handler: one entry, nothing changes.
  pc::SetVector(0x21, kBoot21);
  emu::ScriptTrace(&kBoot21, 1);
  EXPECT_EQ(InstallAntiStealth(0x21), 1);
  EXPECT_EQ(pc_.Vector(0x21), kBoot21);
  EXPECT_EQ(Entry(ChainTable21, 0), kBoot21);

  // Virus, Stacker, DOS: without a compressor the vector goes to DOS.
  pc::SetVector(0x21, kVirus21);
  const FarAddress path[3] = {kVirus21, {0x2400, 0x0333}, {0x0070, 0x0E2C}};
  emu::ScriptTrace(path, 3);
  EXPECT_EQ(InstallAntiStealth(0x21), 3);
  EXPECT_EQ(pc_.Vector(0x21), path[2]);
  EXPECT_EQ(Entry(ChainTable21, 1), path[1]);
  EXPECT_EQ(RemoveAntiStealth(0x21), 0);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
  // With Stacker loaded, its first entry on the path.
  emu::SetStackerDriver(true, FarAddress{0x2400, 0x0040});
  emu::ScriptTrace(path, 3);
  EXPECT_EQ(InstallAntiStealth(0x21), 3);
  EXPECT_EQ(pc_.Vector(0x21), path[1]);
  RemoveAntiStealth(0x21);
  // A path that never passed through Stacker's segment: no installation.
  const FarAddress direct[2] = {kVirus21, {0x0070, 0x0E2C}};
  emu::ScriptTrace(direct, 2);
  EXPECT_EQ(InstallAntiStealth(0x21), -1);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
  // A handler the trace passed over (as it does one in the program's own code) is still
  // what removing puts back.
  const FarAddress unrecorded[1] = {{0x0070, 0x0E2C}};
  emu::SetStackerDriver(false, FarAddress{0, 0});
  emu::ScriptTrace(unrecorded, 1);
  EXPECT_EQ(InstallAntiStealth(0x21), 1);
  EXPECT_EQ(pc_.Vector(0x21), unrecorded[0]);
  EXPECT_EQ(RemoveAntiStealth(0x21), 0);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);
  emu::SetStackerDriver(true, FarAddress{0x2400, 0x0040});
  // A trace that ends outside the target did not reach it.
  const FarAddress lost[2] = {kVirus21, {0x9000, 0x0000}};
  emu::ScriptTrace(lost, 2);
  EXPECT_EQ(InstallAntiStealth(0x21), -1);
  EXPECT_EQ(pc_.Vector(0x21), kVirus21);

  // 13h goes to the traced end in segment 0070h; the table keeps the first 30 of 40.
  FarAddress longPath[40];
  longPath[0] = kVirus13;
  for (int i = 1; i < 39; ++i) longPath[i] = FarAddress{uint16_t(0x5000 + i), uint16_t(i)};
  longPath[39] = FarAddress{0x0070, 0x0777};
  emu::ScriptTrace(longPath, 40);
  EXPECT_EQ(InstallAntiStealth(0x13), 40);
  EXPECT_EQ(pc_.Vector(0x13), longPath[39]);
  EXPECT_EQ(Entry(ChainTable13, 29), longPath[29]);
  EXPECT_EQ(Entry(ChainTable13, 0), longPath[0]);
}

struct Ended {
  int status;
  std::string out;
};

// Runs a step of start-up in a child and collects what it wrote and how it ended.
template <typename Step>
Ended InChild(Step step) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    step();
    _exit(77);
  }
  close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return Ended{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(AntiStealthTest, StartUpPathSwitchedOffAndOn) {
  EXPECT_EQ(kAntiStealthSwitch, 0);
  Ended off = InChild([] {
    AntiStealthBegin(kAntiStealthSwitch);
    AntiStealthEnd(kAntiStealthSwitch);
  });
  EXPECT_EQ(off.status, 77);
  EXPECT_EQ(off.out, "");
  // Switched on, a host cannot install: the message, and the program ends with status 0.
  Ended on = InChild([] { AntiStealthBegin(1); });
  EXPECT_EQ(on.status, 0);
  EXPECT_EQ(on.out, "\nmodule InstallAntiStealth: can't install!.");
  InstallDriver(kBoot13, kBoot21);
  Ended installed = InChild([] {
    AntiStealthBegin(1);
    AntiStealthEnd(1);
  });
  EXPECT_EQ(installed.status, 77);
  EXPECT_EQ(installed.out, "\nmodule AntiStealth: end..ok!.\n");
}

}  // namespace
