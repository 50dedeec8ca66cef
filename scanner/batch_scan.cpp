// kestrum-scan: the unattended scanner's driver: the walk of each argument, the tests (on test
// workers when there are any), the repairs and the report in the walk's order.
#include "scanner/batch_scan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/containers.h"
#include "platform/dos.h"
#include "platform/images.h"
#include "platform/path.h"
#include "platform/stopwatch.h"
#include "platform/workers.h"
#include "scanner/backup.h"
#include "scanner/detect.h"
#include "scanner/name_match.h"
#include "scanner/reasons.h"
#include "scanner/repair.h"
#include "scanner/scan_options.h"
#include "scanner/scan_output.h"
#include "scanner/scan_progress.h"
#include "scanner/scan_report.h"
#include "scanner/scan_restore.h"
#include "scanner/virus.h"
#include "scanner/walker.h"

using scanout::Diagnostic;
using scanout::Flush;
using scanout::kProgram;
using scanout::Put;

namespace {

using Options = ScanOptions;

// What is reported, in the order of the walk: each file's test, each directory the walk could
// not search or entry it passed over, and what the end of an argument shows.  With test
// workers, the files' tests run on them while the walk goes on, and the results wait in a ring
// of slots until everything before them has been reported; without, each is reported at once.
// The scan reports every slot at the front whose test is done as it goes, and waits for one
// only when the ring is full.  The slots' paths lie in a ring of text of their own, in the
// same order, so that a deep ring of slots costs little memory.
//
// A slot is first prepared, in order, on the first thread: a file's test looked at again when a
// repair since may have touched the file, and with --disinfect its repair made, with the flush
// put off.  Then it is reported.  On a host, a plain repair (no backup, no dry run) is planned
// where the file is tested, on a test worker when there are any, through the test's own handle;
// the first thread then only makes it, once the file shows itself as planned (CommitRepair), and
// tests again and repairs from the start a file that does not.  While repairs wait for their flush,
// the slots prepared after them wait too; a group of them (kRepairGroup repairs, or when the ring
// needs room, or at the end) is flushed at once, then reported, so that a file is on the disk
// before its line says so.  On a host a full group's flush goes on while the next group is
// prepared, and the group is reported once it is over.
enum SlotKind : uint8_t {
  kSlotFile,           // path: the file; test: its test
  kSlotWalkFailure,    // path, failureKind and error: the failure
  kSlotDropped,        // count: failures that found the walker's queue full
  kSlotArgumentStart,  // the files tested from here on belong to one argument
  kSlotArgumentEnd,    // path: an argument naming one file; its absence is an error
  kSlotImageError,     // path and reason: a disk image that could not be looked into
  kSlotContainer,      // path: a file to look into (containerMode says how)
  kSlotStandardInput,  // standard input, tested as one file
};

struct Slot {
  SlotKind kind;
  uint16_t container;  // a path inside a disk image: the image path's length, else 0
  WalkFailureKind failureKind;
  int error;
  uint32_t count;
  uint32_t repairsBefore;  // repairsMade when the file was handed over
  platform::ContainerMode containerMode;
  // A container slot for an argument that names a regular file where a directory was to be
  // walked: when the file is no container, the walk's error (error) is the argument's.
  bool walkFailed;
  bool repaired;  // kSlotFile: prepared holds its repair
  FileTest test;
  RepairPlan plan;  // kSlotFile, with plain repairs on a host: the repair its test planned
  PreparedRepair prepared;
  char* path;  // in texts
  // kSlotFile: the file a symbolic link named as a PATH leads to, tested under the link's name
  // (path); null for every other file.  In texts, after path.
  char* target;
  char* reason;  // kSlotImageError's, in texts after path
};

// Slots ahead of the report with test workers, and the room for their paths: enough that the
// walk and the tests seldom wait for the oldest (with the directories read ahead, a ring of
// 512 was no faster at -j 4 or -j 8 than this one, and some 190 KB larger at its peak).
constexpr int kWorkerSlots = 256;
constexpr size_t kWorkerTexts = size_t{32} * 1024;
// Repairs flushed together, at most; and the slots without workers that hold such a group.
constexpr int kRepairGroup = platform::kHostRules ? 64 : 1;
constexpr int kRepairSlots = platform::kHostRules ? 2 * kRepairGroup : 1;

bool workersAllowed = false;
bool workersRunning = false;
// Repairs without a backup or a dry run, their flushes put off to the group's.
bool plainRepairs = false;
// On a host, the tests identify every file (so that a repair sends back to be tested again only
// the files it may have changed), and with plain repairs plan the repair of each file found.
bool identifyFiles = false;
bool planRepairs = false;
Slot* slots = nullptr;
int slotTotal = 0;

// The index count places after first round the ring (first and count within it): without a
// division, which costs more than the rest of a slot's bookkeeping.
int RingIndex(int first, int count) {
  const int index = first + count;
  return index >= slotTotal ? index - slotTotal : index;
}
int slotFirst = 0;
int slotsUsed = 0;
int slotsPrepared = 0;   // from slotFirst on, not yet reported
int repairsPending = 0;  // repairs among them whose flush is put off
char* texts = nullptr;
size_t textSize = 0;
size_t textEnd = 0;  // where the newest slot's path ends
unsigned long argumentTestedBefore = 0;
// The image whose drives are being walked: its path's length, for the slots of its files.
uint16_t currentContainer = 0;

// The file a slot's test looks at.
const char* TestedFile(const Slot& slot) {
  return slot.target != nullptr ? slot.target : slot.path;
}

// Containers are looked into (a host, without --no-archives).
bool lookInside = false;

struct ContainerReport {
  const Options* options;
  Totals* totals;
};

// How sure a member's test is that it found something: the strongest of the tests of one
// member (under several rules) is reported.
int Strength(const FileTest& test) {
  if (test.verdict == kVerdictInfected || test.interruptedRepair) return 3;
  if (test.verdict == kVerdictClean) return 1;
  if (test.verdict == kVerdictLocatorFailed && test.locator.error == 0) return 1;
  return 2;
}

void TestMember(void* context, const char* const* openNames, int count, const char* shown,
                const char* container, const char* inside) {
  const ContainerReport& report = *static_cast<const ContainerReport*>(context);
  static FileTest best;
  static FileTest test;
  for (int i = 0; i < count; ++i) {
    TestFile(openNames[i], i == 0 ? &best : &test, true);
    if (i > 0 && Strength(test) > Strength(best)) best = test;
  }
  FilePlace place = {container, inside, container == nullptr};
  ReportFile(shown, shown, best, *report.options, report.totals, place);
}

void ContainerError(void* context, const char* shown, const char* container, const char* inside,
                    const char* reason) {
  const ContainerReport& report = *static_cast<const ContainerReport*>(context);
  ++report.totals->errors;
  // A member that could not be tested is a file's record; a container not looked into, a
  // place not searched.
  scanout::PutError(shown, reason, report.options->json, inside != nullptr, container, inside);
}

void WalkImageInside(void* context, const char* image, int16_t depth, uint64_t* expanded,
                     const char* letters, int16_t count);

platform::ContainerScan ScanOf(const Options& options, ContainerReport* report) {
  platform::ContainerScan scan;
  scan.masks = options.masks;
  scan.maskCount = options.maskCount;
  scan.maxMember = options.maxMember;
  scan.maxExpanded = options.maxExpanded;
  scan.context = report;
  scan.test = TestMember;
  scan.error = ContainerError;
  scan.depth = 1;
  scan.expanded = nullptr;
  // Images inside containers exist only on a host.
  scan.drives = platform::kHostRules && !options.noImages ? WalkImageInside : nullptr;
  return scan;
}

void PlanSlotRepair(void* context, const char* path, int fd, const FileTest& test) {
  PlanRepair(path, fd, test, PlainRepairHooks(), &static_cast<Slot*>(context)->plan);
}

// On a test worker, or on the first thread.  (kHostRules keeps what DOS never does out of
// KSCAN.EXE.)
void TestSlot(void*, int index) {
  Slot& slot = slots[index];
  slot.plan.ready = false;
  const TestFollowUp followUp = {platform::kHostRules && planRepairs ? PlanSlotRepair : nullptr,
                                 &slot};
  TestFile(TestedFile(slot), &slot.test, true,
           platform::kHostRules && identifyFiles ? &followUp : nullptr);
}

// A file that is reported as found: what --disinfect repairs.
bool Found(const FileTest& test) {
  return test.verdict == kVerdictInfected ||
         (test.verdict == kVerdictClean && test.interruptedRepair);
}

// Reports what a slot holds.
void Emit(Slot& slot, const Options& options, Totals* totals) {
  char reason[256];
  scanout::SetJsonContainer(slot.container);
  switch (slot.kind) {
    case kSlotFile:
      // A repair made as its file was reported (with a backup) may have changed this one since
      // it was prepared: slots are prepared ahead of their reports.
      if (!plainRepairs && RepairedSince(slot.repairsBefore, slot.test)) {
        TestSlot(nullptr, static_cast<int>(&slot - slots));
      }
      ReportFile(slot.path, TestedFile(slot), slot.test, options, totals, kOnDisk,
                 slot.repaired ? &slot.prepared : nullptr);
      return;
    case kSlotWalkFailure:
      // Part of the tree was never looked at: an error.
      ++totals->errors;
      WalkFailureReason(slot.failureKind, slot.error, reason, sizeof reason);
      scanout::PutError(slot.path, reason, options.json);
      return;
    case kSlotImageError:
      ++totals->errors;
      scanout::PutError(slot.path, slot.reason, options.json);
      return;
    case kSlotDropped: {
      totals->errors += slot.count;
      char text[160];
      snprintf(text, sizeof text, "%s: %lu more directories or files could not be searched\n",
               kProgram, static_cast<unsigned long>(slot.count));
      Diagnostic(text);
      return;
    }
    case kSlotArgumentStart:
      argumentTestedBefore = totals->tested;
      return;
    case kSlotArgumentEnd: {
      // A file named without wildcards that is not there (or is no file) is an error, as a
      // mistyped directory is; a pattern that matches nothing is not.
      if (totals->tested != argumentTestedBefore) return;
      uint16_t attributes = 0;
      if (dos::GetAttributes(slot.path, &attributes) != 0) {
        FormatReason(reason, sizeof reason, "cannot test", nullptr, dos::LastError());
      } else if ((attributes & dos::kAttrDirectory) != 0) {
        snprintf(reason, sizeof reason, "cannot test: a directory (end it with / to walk it)");
      } else {
        snprintf(reason, sizeof reason, "cannot test: not a regular file");
      }
      ++totals->errors;
      scanout::PutError(slot.path, reason, options.json);
      return;
    }
    case kSlotContainer: {
      ContainerReport report = {&options, totals};
      platform::ContainerScan scan = ScanOf(options, &report);
      if (platform::ExamineContainer(slot.path, slot.containerMode, scan) == 0 && slot.walkFailed) {
        ++totals->errors;
        FormatReason(reason, sizeof reason, "cannot walk", nullptr, slot.error);
        scanout::PutError(slot.path, reason, options.json);
      }
      return;
    }
    case kSlotStandardInput: {
      ContainerReport report = {&options, totals};
      platform::ExamineStandardInput(options.archives, ScanOf(options, &report));
      return;
    }
  }
}

// Prepares the next slot not yet prepared, once its test is done.
void PrepareNext(const Options&) {
  int index = RingIndex(slotFirst, slotsPrepared);
  Slot& slot = slots[index];
  ++slotsPrepared;
  if (slot.kind != kSlotFile) return;
  if (workersRunning) platform::WaitForWorker(index);
  // A repair since the file was handed over may have changed it (a second name of a file
  // repaired, the same file found for a second mask): it is looked at as it is now, here.
  if (RepairedSince(slot.repairsBefore, slot.test)) {
    TestSlot(nullptr, index);
    slot.repairsBefore = repairsMade;
  }
  // The repairs whose report needs nothing more than their answer are made here, their
  // flushes put off; those with a backup or a dry run are made as they are reported.
  if (!plainRepairs || !Found(slot.test)) return;
  const char* file = TestedFile(slot);
  PreparedRepair& prepared = slot.prepared;
  int16_t done = kRepairNotAsPlanned;
  if (platform::kHostRules && slot.plan.ready) {
    done = CommitRepair(file, slot.plan, &prepared.report);
    if (done == kRepairNotAsPlanned) {
      // Changed since it was tested (nothing was written): tested again here and, when it is
      // still found, repaired from the start.
      const TestFollowUp identify = {nullptr, nullptr};
      TestFile(file, &slot.test, true, platform::kHostRules && identifyFiles ? &identify : nullptr);
      if (!Found(slot.test)) return;
    }
  }
  if (done == kRepairNotAsPlanned) {
    done = RepairFile(file, &prepared.report, slot.test.identified ? &slot.test.file : nullptr,
                      PlainRepairHooks());
  }
  prepared.done = done;
  NoteRepair(slot.test);
  slot.repaired = true;
  ++repairsPending;
}

// Reports the count oldest slots prepared.
void ReportOldest(int count, const Options& options, Totals* totals) {
  for (; count > 0; --count) {
    Emit(slots[slotFirst], options, totals);
    scanout::SetJsonContainer(0);
    scanout::FlushLog();
    slotFirst = RingIndex(slotFirst, 1);
    --slotsUsed;
    --slotsPrepared;
  }
}

// A group's flush goes on beside the scan (dos::BeginCommitDeferred) while the next group is
// prepared: slotsFlushing slots from slotFirst on wait for it.
bool flushing = false;
int slotsFlushing = 0;

// Starts the flush of the repairs waiting for it, for the slots prepared so far.
void StartFlush() {
  dos::BeginCommitDeferred();
  flushing = true;
  slotsFlushing = slotsPrepared;
  repairsPending = 0;
}

// Once the flush under way is over, reports the slots that waited for it.
void ReportFlushed(const Options& options, Totals* totals) {
  if (!flushing) return;
  flushing = false;
  if (dos::EndCommitDeferred() != 0) {
    // None of the group can be said to be on the disk.
    int error = dos::LastError();
    for (int i = 0; i < slotsFlushing; ++i) {
      Slot& slot = slots[RingIndex(slotFirst, i)];
      if (!slot.repaired || slot.prepared.done == 0) continue;
      slot.prepared.done = 0;
      slot.prepared.report.status = kRepairFlushFailed;
      slot.prepared.report.error = error;
    }
  }
  ReportOldest(slotsFlushing, options, totals);
  slotsFlushing = 0;
}

// Flushes the repairs waiting for it, then reports every slot prepared.
void ReportPrepared(const Options& options, Totals* totals) {
  ReportFlushed(options, totals);
  if (repairsPending > 0) {
    StartFlush();
    ReportFlushed(options, totals);
  }
  ReportOldest(slotsPrepared, options, totals);
}

// Reports the oldest slot at least, once its test is done.
void FinishOldest(const Options& options, Totals* totals) {
  if (flushing) {
    ReportFlushed(options, totals);
    return;
  }
  if (slotsPrepared == 0) PrepareNext(options);
  ReportPrepared(options, totals);
}

void FinishAll(const Options& options, Totals* totals) {
  while (slotsPrepared < slotsUsed) PrepareNext(options);
  ReportPrepared(options, totals);
}

// Prepares the slots whose tests are done, without waiting, and reports them unless repairs
// among them wait for a group to fill or for a flush.  A full group's flush starts once the
// group before it is reported, and goes on while the next is prepared.
void FinishReady(const Options& options, Totals* totals) {
  while (slotsPrepared < slotsUsed) {
    int index = RingIndex(slotFirst, slotsPrepared);
    if (workersRunning && slots[index].kind == kSlotFile && platform::WorkerDone(index) == 0) {
      break;
    }
    PrepareNext(options);
    if (repairsPending >= kRepairGroup && !platform::kHostRules) {
      ReportPrepared(options, totals);  // DOS flushes each file as it is repaired
    } else if (repairsPending >= kRepairGroup) {
      ReportFlushed(options, totals);
      StartFlush();
    } else if (repairsPending == 0 && !flushing) {
      ReportOldest(slotsPrepared, options, totals);
    }
  }
}

// The next free slot, for the caller to fill and hand to Commit.
Slot* NewSlot(SlotKind kind, const Options& options, Totals* totals) {
  if (slotsUsed == slotTotal) FinishOldest(options, totals);
  Slot* slot = &slots[RingIndex(slotFirst, slotsUsed)];
  slot->kind = kind;
  slot->container = currentContainer;
  slot->target = nullptr;
  slot->repaired = false;
  return slot;
}

void Commit(Slot* slot, const Options& options, Totals* totals) {
  int index = static_cast<int>(slot - slots);
  ++slotsUsed;
  if (slot->kind == kSlotFile) {
    slot->repairsBefore = repairsMade;
    if (workersRunning) {
      platform::HandToWorker(index);
    } else {
      TestSlot(nullptr, index);
    }
  }
  FinishReady(options, totals);
}

// Room for need bytes of text after the newest slot's, reporting the oldest slots until there
// is: the slots' texts follow one another round the ring as the slots do.
char* TextRoom(size_t need, const Options& options, Totals* totals) {
  for (;;) {
    if (slotsUsed == 0) {
      textEnd = need;
      return texts;
    }
    size_t first = static_cast<size_t>(slots[slotFirst].path - texts);
    size_t at = SIZE_MAX;
    if (textEnd > first) {  // in use: first to textEnd
      if (textEnd + need <= textSize) {
        at = textEnd;
      } else if (need < first) {
        at = 0;
      }
    } else if (textEnd + need < first) {  // in use: first to the end, then up to textEnd
      at = textEnd;
    }
    if (at != SIZE_MAX) {
      textEnd = at + need;
      return texts + at;
    }
    FinishOldest(options, totals);
  }
}

// The slot's path, and the target of a link when there is one, in one piece of room.
// The longest second text of a slot: a link's target, or a reason.
constexpr size_t kSecondTextSize = platform::kHostRules ? kWalkPathSize : 256;

// The slot's path, and a second text when there is one (the target of a link, a reason), in one
// piece of room: the second text's copy, or null.
char* PutText(Slot* slot, const char* text, const Options& options, Totals* totals,
              const char* second = nullptr) {
  size_t length = strlen(text);
  if (length >= kWalkFailurePathSize) length = kWalkFailurePathSize - 1;
  size_t secondLength = second != nullptr ? strlen(second) : 0;
  if (secondLength >= kSecondTextSize) secondLength = kSecondTextSize - 1;
  slot->path = TextRoom(length + 1 + (second != nullptr ? secondLength + 1 : 0), options, totals);
  memcpy(slot->path, text, length);
  slot->path[length] = '\0';
  if (second == nullptr) return nullptr;
  char* copy = slot->path + length + 1;
  memcpy(copy, second, secondLength);
  copy[secondLength] = '\0';
  return copy;
}

// Every directory the walk could not search, and every entry it passed over, since the last
// call.
void QueueWalkFailures(const Options& options, Totals* totals) {
  static WalkFailure failure;
  while (NextWalkFailure(&failure) == 0) {
    Slot* slot = NewSlot(kSlotWalkFailure, options, totals);
    slot->failureKind = failure.kind;
    slot->error = failure.error;
    PutText(slot, failure.path, options, totals);
    Commit(slot, options, totals);
  }
  if (uint32_t dropped = TakeDroppedWalkFailures(); dropped > 0) {
    Slot* slot = NewSlot(kSlotDropped, options, totals);
    slot->count = dropped;
    PutText(slot, "", options, totals);
    Commit(slot, options, totals);
  }
}

// On a host, the directory a walk starts in must be there: a mistyped path is an error, not
// an empty walk.  (DOS cannot ask for the attributes of a root or of a path ending in a
// backslash, so there the walk alone decides.)  False with the reason when it is not.
bool StartingDirectoryFound(char* reason, size_t size) {
  if (!platform::kHostRules) return true;
  const char* directory = Walker.dirPath;  // in a file specification, its directory part
  if (directory[0] == '\0') return true;   // the current directory
  uint16_t attributes = 0;
  if (dos::GetAttributes(directory, &attributes) != 0) {
    FormatReason(reason, size, "cannot walk", nullptr, dos::LastError());
  } else if ((attributes & dos::kAttrDirectory) == 0) {
    snprintf(reason, size, "cannot walk: not a directory");
  } else {
    return true;
  }
  return false;
}

// The masks of the walks: the user's, then, while disk images or archives are looked into,
// "*.*": a file found for it whose name says it is a disk image is looked at as an image only,
// and one whose name says it is a container is looked into.
const char* walkMasks[kMaxMasks + 1];
int16_t walkMaskCount = 0;
int16_t containerPass = -1;  // the mask index of that last pass; -1: none
bool imagesOn = false;

void ScanArgument(const char* argument, const Options& options, Totals* totals);

// An argument that fails at once is reported after everything before it.
void ArgumentError(const char* argument, const char* reason, const Options& options,
                   Totals* totals) {
  FinishAll(options, totals);
  ++totals->errors;
  scanout::SetJsonContainer(currentContainer);
  scanout::PutError(argument, reason, options.json);
}

// What the walk's filter needs: the options, the counts for the progress line, and the file
// system the argument being walked starts on.
const Options* walkOptions = nullptr;
Totals* walkTotals = nullptr;
bool startFileSystemKnown = false;
uint64_t startFileSystem = 0;

// Scans the drives of a disk image: each walked as the tree below "IMAGE//X:/", inside the walk
// that met the image, which is set aside meanwhile.  Everything about the image is reported
// before it is let go.
void ScanImageDrives(const char* image, const platform::DiskImageDrives& drives,
                     const Options& options, Totals* totals) {
  static WalkerContext outer;
  size_t length = strlen(image);
  char* root = static_cast<char*>(malloc(length + 6));
  if (root == nullptr) {
    ArgumentError(image, "cannot walk: out of memory", options, totals);
    platform::UnmountDiskImage(image);
    return;
  }
  // An image's files are read from memory as fast as one thread can ask: they are tested in
  // turn, without the workers (whose calls would only queue for the image).
  FinishAll(options, totals);
  const bool workersWere = workersRunning;
  workersRunning = false;
  WalkerSuspend(&outer);
  const bool outerKnown = startFileSystemKnown;
  const uint64_t outerFileSystem = startFileSystem;
  currentContainer = static_cast<uint16_t>(length);
  if (drives.unread != nullptr) {
    char reason[256];
    snprintf(reason, sizeof reason, "not looked into fully: %s", drives.unread);
    ++totals->errors;
    scanout::PutError(image, reason, options.json);
  }
  for (int16_t i = 0; i < drives.count; ++i) {
    memcpy(root, image, length);
    snprintf(root + length, 6, "//%c:/", drives.letters[i]);
    // A damaged volume is read as far as it can be: what its structure hides is not seen.
    const char* what = nullptr;
    if (platform::DiskImageDamage(root, &what) != 0) {
      char reason[320];
      snprintf(reason, sizeof reason,
               "not looked into fully: the structure of drive %c: is damaged (%s)",
               drives.letters[i], what);
      ++totals->errors;
      scanout::PutError(image, reason, options.json);
    }
    ScanArgument(root, options, totals);
  }
  FinishAll(options, totals);
  workersRunning = workersWere;
  currentContainer = 0;
  WalkerResume(&outer);
  startFileSystemKnown = outerKnown;
  startFileSystem = outerFileSystem;
  platform::UnmountDiskImage(image);
  free(root);
}

void UpdateProgress(const char* directory);

// Walks the drives of a disk image that lies inside a container (mounted read-only under its
// name, image), from the report of that container: its files are tested and reported at once,
// in the walk's order, as the container's members are, and a container among them is looked
// into one level deeper, its expanded bytes counted with the container's (expanded).  The walk
// that met the container is set aside meanwhile.
void WalkImageInside(void* context, const char* image, int16_t depth, uint64_t* expanded,
                     const char* letters, int16_t count) {
  ContainerReport& report = *static_cast<ContainerReport*>(context);
  const Options& options = *report.options;
  Totals* totals = report.totals;
  static WalkerContext kept[platform::kMaxContainerDepth];
  static char root[kWalkPathSize];
  static char path[kWalkPathSize];
  static FileTest test;
  char reason[256];
  const size_t length = strlen(image);
  if (length + 6 > sizeof root) {
    ++totals->errors;
    scanout::PutError(image, "cannot walk: path too long", options.json);
    return;
  }
  WalkerSuspend(&kept[depth - 1]);
  // What cannot be looked into on it names the image as its container.
  const size_t outerContainer = scanout::JsonContainer();
  scanout::SetJsonContainer(length);
  const bool outerKnown = startFileSystemKnown;
  const uint64_t outerFileSystem = startFileSystem;
  for (int16_t i = 0; i < count; ++i) {
    memcpy(root, image, length);
    snprintf(root + length, 6, "//%c:/", letters[i]);
    if (InicializarRecursión(root, walkMasks, walkMaskCount) != 0) {
      ++totals->errors;
      scanout::PutError(root, "cannot walk: path too long or out of memory", options.json);
      continue;
    }
    startFileSystemKnown = options.oneFileSystem && dos::FileSystemOf(root, &startFileSystem) == 0;
    for (;;) {
      int16_t over = NextFile(path);
      static WalkFailure failure;
      while (NextWalkFailure(&failure) == 0) {
        ++totals->errors;
        WalkFailureReason(failure.kind, failure.error, reason, sizeof reason);
        scanout::PutError(failure.path, reason, options.json, false, image,
                          failure.path + length + 2);
      }
      if (uint32_t dropped = TakeDroppedWalkFailures(); dropped > 0) {
        totals->errors += dropped;
        snprintf(reason, sizeof reason, "%s: %lu more directories or files could not be searched\n",
                 kProgram, static_cast<unsigned long>(dropped));
        Diagnostic(reason);
      }
      if (over != 0) break;
      // An image on this one is not looked into, and nothing the user's masks asked for.
      if (Walker.maskIndex == containerPass) {
        if (lookInside && platform::IsContainerName(Walker.fileName)) {
          platform::ContainerScan scan = ScanOf(options, &report);
          scan.depth = static_cast<int16_t>(depth + 1);
          scan.expanded = expanded;
          platform::ExamineContainer(path, platform::kContainerByName, scan);
        }
        continue;
      }
      TestFile(path, &test, true);
      const FilePlace place = {image, path + length + 2, false};
      ReportFile(path, path, test, options, totals, place);
      UpdateProgress(Walker.dirPath);
    }
  }
  startFileSystemKnown = outerKnown;
  startFileSystem = outerFileSystem;
  scanout::SetJsonContainer(outerContainer);
  WalkerResume(&kept[depth - 1]);
}

// Looks at path as a disk image: named (given as a PATH: whatever its name) or met in a walk
// (imageMask: found for the images' masks only).  True when it was dealt with as an image (its
// drives scanned, or an error reported); false when it is to be treated as an ordinary file.
bool ScanIfImage(const char* path, bool named, bool imageMask, const Options& options,
                 Totals* totals) {
  platform::DiskImageDrives drives;
  const uint8_t flags = uint8_t((options.disinfect ? platform::kMountWritable : 0) |
                                (named ? platform::kMountFollowLink : 0));
  switch (platform::MountDiskImage(path, flags, &drives)) {
    case platform::kDiskImageMounted: {
      // The path lives in the walk's buffers, which the image's walks reuse.
      size_t length = strlen(path);
      char* image = static_cast<char*>(malloc(length + 1));
      if (image == nullptr) {
        platform::UnmountDiskImage(path);
        return false;
      }
      memcpy(image, path, length + 1);
      ScanImageDrives(image, drives, options, totals);
      free(image);
      return true;
    }
    case platform::kDiskImageNotRead: {
      Slot* slot = NewSlot(kSlotImageError, options, totals);
      char reason[192];
      snprintf(reason, sizeof reason, "not looked into: %s", drives.reason);
      slot->reason = PutText(slot, path, options, totals, reason);
      Commit(slot, options, totals);
      return true;
    }
    case platform::kDiskImageUnreadable: {
      if (named || !imageMask) return false;  // its test as a file says why
      Slot* slot = NewSlot(kSlotImageError, options, totals);
      char reason[192];
      FormatReason(reason, sizeof reason, "cannot open", nullptr, drives.error);
      slot->reason = PutText(slot, path, options, totals, reason);
      Commit(slot, options, totals);
      return true;
    }
    case platform::kNotDiskImage:
      break;
  }
  // A file found only for the images' masks is nothing the user's masks asked for.
  return imageMask;
}

// Queues a look into the file path.
// walkError: the error of walking path as a directory, for a file named where one was to be
// walked; 0 for none.
void QueueContainer(const char* path, platform::ContainerMode mode, int walkError,
                    const Options& options, Totals* totals) {
  Slot* slot = NewSlot(kSlotContainer, options, totals);
  PutText(slot, path, options, totals);
  slot->containerMode = mode;
  slot->walkFailed = walkError != 0;
  slot->error = walkError;
  Commit(slot, options, totals);
}

void UpdateProgress(const char* directory) {
  scanprogress::Update(walkTotals->tested, walkTotals->infected, walkTotals->errors, directory);
}

// Asked before the walk enters a subdirectory: it stays out of one whose name an
// --exclude-dir pattern matches (by the shell's rules on a host, by DOS's on DOS, as names are
// matched there) and, with --one-file-system, of one on another file system.
int16_t FilterDirectory(const char* path, size_t nameStart) {
  UpdateProgress(path);
  if (walkOptions->excludeCount > 0) {
    static char name[platform::kFileNameMax];
    size_t length = strlen(path + nameStart) - 1;  // without the separator
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, path + nameStart, length);
    name[length] = '\0';
    for (int i = 0; i < walkOptions->excludeCount; ++i) {
      const char* pattern = walkOptions->excludes[i];
      if (platform::kHostRules ? ShellNameMatch(pattern, name) : DosNameMatch(pattern, name)) {
        return 1;
      }
    }
  }
  uint64_t id = 0;
  if (walkOptions->oneFileSystem && startFileSystemKnown && dos::FileSystemOf(path, &id) == 0 &&
      id != startFileSystem) {
    return 1;
  }
  return 0;
}

// Walks one path argument.
void ScanArgument(const char* argument, const Options& options, Totals* totals) {
  static char arg[kWalkPathSize];
  static char path[kWalkPathSize];
  // A PATH that is a disk image is scanned as its drives, whatever its name.
  if (imagesOn && strpbrk(platform::FileNamePart(argument), "*?") == nullptr &&
      ScanIfImage(argument, true, false, options, totals)) {
    return;
  }
  // A name that holds a regular file is that file, whatever its name: only a name that holds
  // none is a file specification or a directory, so that lists of files (find -type f) are
  // tested as listed.
  if (dos::TypeOf(argument) == dos::kEntryFile) {
    Slot* slot = NewSlot(kSlotFile, options, totals);
    PutText(slot, argument, options, totals);
    Commit(slot, options, totals);
    // A file named as a PATH is looked into whenever its content is a container.
    if (lookInside) QueueContainer(argument, platform::kContainerByContent, 0, options, totals);
    UpdateProgress(argument);
    return;
  }
  // A symbolic link named as a file is followed, as find -H follows one, whatever its name: the
  // file it leads to is tested, and repaired, under the name given (a link to a directory is
  // walked through its name).  Links met in a walk never are.
  if (platform::kHostRules) {
    static char target[kWalkPathSize];
    int linked = dos::ResolveNamedLink(argument, target, sizeof target);
    if (linked < 0) {
      char reason[256];
      FormatReason(reason, sizeof reason, "cannot test", nullptr, dos::LastError());
      ArgumentError(argument, reason, options, totals);
      return;
    }
    if (linked > 0) {
      Slot* slot = NewSlot(kSlotFile, options, totals);
      slot->target = PutText(slot, argument, options, totals, target);
      Commit(slot, options, totals);
      return;
    }
  }
  size_t length = strlen(argument);
  bool ready = length < sizeof arg;
  if (ready) {
    memcpy(arg, argument, length + 1);
    ready = InicializarRecursión(arg, walkMasks, walkMaskCount) == 0;
  }
  if (!ready) {
    ArgumentError(argument, "cannot walk: path too long or out of memory", options, totals);
    return;
  }
  char reason[256];
  if (!StartingDirectoryFound(reason, sizeof reason)) {
    // A regular file named where a directory would be walked is looked into when it is a
    // container; when it is none, it stays this error.
    int walkError = dos::LastError();
    uint16_t attributes = 0;
    if (lookInside && walkError != 0 && dos::GetAttributes(argument, &attributes) == 0 &&
        (attributes & (dos::kAttrArchive | dos::kAttrDirectory)) == dos::kAttrArchive) {
      QueueContainer(argument, platform::kContainerByContent, walkError, options, totals);
      return;
    }
    ArgumentError(argument, reason, options, totals);
    return;
  }
  startFileSystemKnown =
      options.oneFileSystem && Walker.mode == TreeMode &&
      dos::FileSystemOf(Walker.dirPath[0] != '\0' ? Walker.dirPath : ".", &startFileSystem) == 0;
  Slot* start = NewSlot(kSlotArgumentStart, options, totals);
  PutText(start, "", options, totals);
  Commit(start, options, totals);
  for (;;) {
    int16_t over = NextFile(path);
    QueueWalkFailures(options, totals);
    if (over != 0) break;
    const bool specMode = Walker.mode == SpecMode;
    if (!specMode && Walker.maskIndex == containerPass) {
      // The walk's last pass: the files whose names say they are disk images or containers
      // (the name the walk found is the path's last part).
      if (imagesOn && platform::HasDiskImageName(Walker.fileName) != 0) {
        ScanIfImage(path, false, true, options, totals);
      } else if (lookInside && platform::IsContainerName(Walker.fileName)) {
        QueueContainer(path, platform::kContainerByName, 0, options, totals);
      }
      continue;
    }
    if (imagesOn && specMode && platform::HasDiskImageName(path) != 0 &&
        ScanIfImage(path, false, false, options, totals)) {
      continue;
    }
    Slot* slot = NewSlot(kSlotFile, options, totals);
    PutText(slot, path, options, totals);
    Commit(slot, options, totals);
    // A file named as a PATH is looked into whenever its content is a container; those a
    // pattern found, when their names say they are.
    if (lookInside && specMode) {
      if (strpbrk(platform::FileNamePart(argument), "*?") == nullptr) {
        QueueContainer(path, platform::kContainerByContent, 0, options, totals);
      } else if (platform::IsContainerName(path)) {
        QueueContainer(path, platform::kContainerByName, 0, options, totals);
      }
    }
    UpdateProgress(Walker.dirPath);
  }
  const char* name = platform::FileNamePart(argument);
  if (Walker.mode == SpecMode && strpbrk(name, "*?") == nullptr) {
    Slot* slot = NewSlot(kSlotArgumentEnd, options, totals);
    PutText(slot, argument, options, totals);
    Commit(slot, options, totals);
  }
}

// Walks each name read from a file ('-': standard input), one a line or NUL-terminated; empty
// names are passed over.
void ScanNamesFrom(const char* file, const Options& options, Totals* totals) {
  const bool standardInput = strcmp(file, "-") == 0;
  int fd = standardInput ? 0 : dos::Open(file, dos::kRead);
  char text[512];
  if (fd < 0) {
    FinishAll(options, totals);
    ++totals->errors;
    snprintf(text, sizeof text, "cannot read names: %s", dos::ErrorText(dos::LastError()));
    scanout::PutError(file, text, options.json);
    return;
  }
  const char separator = options.nullSeparated ? '\0' : '\n';
  static char name[kWalkPathSize];
  static char buffer[platform::kHostRules ? 4096 : 256];
  size_t length = 0;
  bool tooLong = false;
  auto scanName = [&] {
    name[length] = '\0';
    if (tooLong) {
      FinishAll(options, totals);
      ++totals->errors;
      scanout::PutError(name, "cannot walk: path too long", options.json);
    } else if (length > 0) {
      ScanArgument(name, options, totals);
    }
    length = 0;
    tooLong = false;
  };
  for (;;) {
    int32_t got = dos::Read(fd, buffer, sizeof buffer);
    if (got < 0) {
      FinishAll(options, totals);
      ++totals->errors;
      snprintf(text, sizeof text, "cannot read names: %s", dos::ErrorText(dos::LastError()));
      scanout::PutError(file, text, options.json);
      break;
    }
    if (got == 0) {
      if (length > 0 || tooLong) scanName();
      break;
    }
    for (int32_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == separator) {
        scanName();
      } else if (length < sizeof name - 1) {
        name[length++] = c;
      } else {
        tooLong = true;
      }
    }
  }
  if (!standardInput) dos::Close(fd);
}

// Ends a run: the log closed, and a write to standard output or to the log that failed makes
// the status 2.
int EndRun(int status) {
  char text[256];
  Flush();
  int logError = scanout::CloseLog();
  if (scanout::WriteError() != 0) {
    snprintf(text, sizeof text, "%s: write error: %s\n", kProgram,
             dos::ErrorText(scanout::WriteError()));
    Diagnostic(text);
    status = 2;
  }
  if (logError != 0) {
    snprintf(text, sizeof text, "%s: cannot write the log: %s\n", kProgram,
             logError == scanout::kLogDiskFull ? "disk full" : dos::ErrorText(logError));
    Diagnostic(text);
    status = 2;
  }
  if (Backups() != nullptr) Backups()->close();
  return status;
}

}  // namespace

void UseTestWorkers() {
  workersAllowed = true;
}

int BatchScan(int argc, char** argv, const char* version) {
  static Options options;
  int status = ReadScanOptions(argc, argv, version, &options);
  if (status >= 0) {
    Flush();
    ReleaseScanOptions(&options);
    return status;
  }

  scanout::Start(dos::IsConsole(dos::kStdout) != 0);
  scanout::SetJson(options.json);
  if (options.logFile != nullptr) {
    static char header[1024];
    scanout::LogHeader(argc, argv, version, header, sizeof header);
    if (int error = scanout::OpenLog(options.logFile, header); error != 0) {
      FormatReason(header, sizeof header, "cannot write the log", nullptr,
                   error == scanout::kLogDiskFull ? 0 : error);
      ReleaseScanOptions(&options);
      return UsageError(header, options.logFile);
    }
  }
  if (options.restoreDir != nullptr) {
    status = RestoreBackup(options);
    ReleaseScanOptions(&options);
    return EndRun(status);
  }
  if (options.backupDir != nullptr) {
    if (int error = OpenBackupDir(options.backupDir); error != 0) {
      char reason[256];
      FormatReason(reason, sizeof reason, "cannot keep a backup", nullptr, error);
      scanout::CloseLog();
      ReleaseScanOptions(&options);
      return UsageError(reason, options.backupDir);
    }
  }
  // Room for the walker's open directories (one per level) wherever the system allows it.
  dos::SetHandleCount(0xFFFF);
  int64_t start = platform::MonotonicMicroseconds();
  Totals totals = {0, 0, 0, 0};
  // Test workers unless one job is asked for; without them, or when they cannot start, the
  // scan tests each file itself.
  int jobs = options.jobs;
  if (jobs == 0) {
    jobs = workersAllowed ? platform::OnlineProcessors() : 1;
    if (jobs > 8) jobs = 8;
  }
  // Without workers, a ring for a group of repairs whose flushes are put off, when there are
  // such repairs.
  const bool grouped = options.disinfect && !options.dryRun && options.backupDir == nullptr;
  const int ownSlots = grouped ? kRepairSlots : 1;
  plainRepairs = grouped;
  const bool withWorkers = jobs > 1 && workersAllowed;
  slotTotal = withWorkers ? kWorkerSlots : ownSlots;
  // One slot's path and its second text.
  textSize = slotTotal > 1 ? kWorkerTexts : kWalkFailurePathSize + kSecondTextSize;
  slots = static_cast<Slot*>(malloc(sizeof(Slot) * static_cast<size_t>(slotTotal)));
  texts = static_cast<char*>(malloc(textSize));
  if (slots == nullptr || texts == nullptr) {
    free(slots);
    free(texts);
    ReleaseScanOptions(&options);
    return UsageError("out of memory", nullptr);
  }
  slotFirst = 0;
  slotsUsed = 0;
  slotsPrepared = 0;
  repairsPending = 0;
  textEnd = 0;
  planRepairs = platform::kHostRules && plainRepairs;
  identifyFiles = platform::kHostRules && (planRepairs || withWorkers);
  workersRunning = withWorkers && platform::StartWorkers(jobs, slotTotal, TestSlot, nullptr) == 0;
  if (!workersRunning) slotTotal = ownSlots;
  // Directories read ahead of the walk, unless the walk may stay out of some: what it would
  // not enter is not read either.
  if (workersRunning && options.excludeCount == 0 && !options.oneFileSystem) {
    platform::ReadDirectoriesAhead(1);
  }
  PutOffFlushes(true);
  // The walks' masks: the user's, then the pass for disk images and containers while either is
  // looked into (on a host).
  imagesOn = platform::kHostRules && !options.noImages;
  lookInside = options.archives && platform::ContainersAvailable() != 0;
  walkMaskCount = 0;
  for (int16_t i = 0; i < options.maskCount; ++i) walkMasks[walkMaskCount++] = options.masks[i];
  containerPass = -1;
  if (imagesOn || lookInside) {
    containerPass = walkMaskCount;
    walkMasks[walkMaskCount++] = "*.*";
  }
  SetWalkContainerPass(containerPass);
  const bool progress = !options.quiet && !options.noProgress && dos::IsConsole(dos::kStderr);
  scanprogress::Start(progress);
  walkOptions = &options;
  walkTotals = &totals;
  SetWalkDirectoryFilter(
      progress || options.excludeCount > 0 || options.oneFileSystem ? FilterDirectory : nullptr);
  for (int i = 0; i < options.pathCount; ++i) {
    if (platform::ContainersAvailable() && strcmp(options.paths[i], "-") == 0) {
      Slot* slot = NewSlot(kSlotStandardInput, options, &totals);
      PutText(slot, "-", options, &totals);
      Commit(slot, options, &totals);
    } else {
      ScanArgument(options.paths[i], options, &totals);
    }
  }
  if (options.filesFrom != nullptr) ScanNamesFrom(options.filesFrom, options, &totals);
  FinishAll(options, &totals);
  if (workersRunning) platform::StopWorkers();
  workersRunning = false;
  PutOffFlushes(false);
  free(slots);
  slots = nullptr;
  SetWalkDirectoryFilter(nullptr);
  SetWalkContainerPass(-1);
  free(texts);
  texts = nullptr;
  if (options.json) {
    // The closing record: the summary's counts.
    char counts[192];
    snprintf(counts, sizeof counts,
             ",\"tested\":%lu,\"infected\":%lu,\"disinfected\":%lu,\"errors\":%lu%s}\n",
             totals.tested, totals.infected, totals.disinfected, totals.errors,
             options.dryRun ? ",\"dryRun\":true" : "");
    scanout::PutJsonRecord("summary", nullptr);
    Put(counts);
  }
  Flush();
  scanprogress::Clear();
  // Whole milliseconds, rounded to the nearest, shown as seconds with three decimals.
  uint64_t milliseconds =
      static_cast<uint64_t>(platform::MonotonicMicroseconds() - start + 500) / 1000;
  char summary[256];
  snprintf(summary, sizeof summary,
           "%s: %lu files tested, %lu infected, %lu %s, %lu errors, %lu.%03u seconds\n", kProgram,
           totals.tested, totals.infected, totals.disinfected,
           options.dryRun ? "would be disinfected" : "disinfected", totals.errors,
           static_cast<unsigned long>(milliseconds / 1000),
           static_cast<unsigned>(milliseconds % 1000));
  if (options.quiet) {
    scanout::LogOnly(summary);
  } else {
    Diagnostic(summary);
  }
  ReleaseScanOptions(&options);
  return EndRun(totals.errors > 0 ? 2 : totals.infected > 0 ? 1 : 0);
}
