// Containers: archives, compressed files and CD-ROM images, whose files are tested where they
// lie, without being extracted.  A host reads them (with libarchive, loaded when the first one
// is met); DOS has no reader, and there ContainersAvailable answers 0 and nothing is ever
// looked into.
//
// The reader hands each member that is to be tested to its caller as a file of its own, held
// in memory and opened through the DOS services by a name the reader gives it (so the entry
// point locator and the signature test read it as they read a file on disk), and each thing it
// could not look at as an error.  A member is named CONTAINER//MEMBER, and a container inside
// a container chains the names: cd.iso//GAMES/ARCADE.ZIP//PAC.COM.
#pragma once

#include <cstdint>

namespace platform {

// How deep containers may lie inside each other: the file itself is the first.
inline constexpr int kMaxContainerDepth = 8;

struct ContainerScan {
  // The masks a member's last name part must match (DOS wildcard rules) to be tested.
  const char* const* masks;
  int16_t maskCount;
  // The most one member may hold, and the most all the members of a container, at every
  // depth, may expand to; both in bytes.
  uint64_t maxMember;
  uint64_t maxExpanded;

  // How deep the file examined lies: 1 for a file on disk (or standard input), more for one
  // on a disk image that lies inside a container itself.
  int16_t depth;
  // The count of bytes expanded that the file shares with the container it lies in (a file on
  // a disk image inside an archive: what all of it expands to is held to maxExpanded); null
  // when the file is counted on its own.
  uint64_t* expanded;

  void* context;
  // Tests one member.  Each of the count names in openNames opens it (for reading, while the
  // call lasts); they differ only in the extension the entry-point locator sees: a member with
  // a name has one open name, and content without a name (standard input) one for each rule
  // the masks select.  shown is the name for the report (CONTAINER//MEMBER, or "-" for
  // standard input itself), container and inside its two parts (null for standard input
  // itself).
  void (*test)(void* context, const char* const* openNames, int count, const char* shown,
               const char* container, const char* inside);
  // Something could not be looked at, for reason: a member (container and inside as above) or
  // a container itself (container null when it is the file named).
  void (*error)(void* context, const char* shown, const char* container, const char* inside,
                const char* reason);
  // Walks the drives of a member that is a disk image, mounted read-only under its name shown
  // (CONTAINER//MEMBER, so that its files are SHOWN//A:/GAMES/PAC.COM) while the call lasts:
  // count drive letters; depth is the image's own (a container on it lies one deeper), and
  // expanded the count its containers share.  Null: images inside containers are not looked
  // into, and such a member is none.
  void (*drives)(void* context, const char* shown, int16_t depth, uint64_t* expanded,
                 const char* letters, int16_t count);
};

// 1 where containers can be read.
int16_t ContainersAvailable();

// 1 when a file of this name is looked into as a container in a walk: its extension is one
// of .ZIP .LZH .LHA .ARJ .ARC .ZOO .PAK .7Z .CAB .RAR .ISO .TAR .TGZ .TAZ .GZ .BZ2 .XZ, in any
// case.
int16_t IsContainerName(const char* name);

enum ContainerMode : uint8_t {
  // The name says that the file is a container (a walk's file with a container's extension):
  // one whose content is no container that can be read is an error.
  kContainerByName,
  // Any file: looked into when its content is a container, and left alone otherwise.
  kContainerByContent,
};

// Looks into the file path.  Answers 1 when it was a container (every member to test handed to
// scan.test, every failure to scan.error), 0 when it is none (kContainerByContent only).
int16_t ExamineContainer(const char* path, ContainerMode mode, const ContainerScan& scan);

// Tests standard input as one file named "-": a container's members as ExamineContainer does
// (with archives), anything else through scan.test under the rules the masks select.
void ExamineStandardInput(bool archives, const ContainerScan& scan);

}  // namespace platform
