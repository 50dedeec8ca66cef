// Disk images as drives of the emulated PC.  A mounted image's volumes are drives named
// "IMAGE//A:" (a floppy) or "IMAGE//C:", "IMAGE//D:", ... (partitions in DOS's order), and a
// path below one, "games.img//A:/GAMES/PAC.COM", is served by the DOS services from the FAT
// volume, with DOS's rules: 8.3 names, the entries' attributes, dates and times, chains in
// every FAT copy.  The file services route such paths, and the handles and find records they
// give out, here.  Every call is safe from the test workers' threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace host::image {

// A name that ends in .IMG, .IMA, .VFD, .DSK, .FLP or .VHD, in any case.
bool HasImageName(const char* path);
// Whether an extension given by its length and its packed first characters (PackedName) is one
// of those.
bool IsImageExtensionKey(size_t length, uint32_t key);

enum MountAnswer : uint8_t {
  kMountNotImage,       // an ordinary file (or none at all)
  kMountDone,           // mounted: the drives are listed
  kMountNotLookedInto,  // an image of a kind that is not read: reason says which
  kMountFailed,         // the file could not be read: error
};
struct MountInfo {
  int count;
  char letters[26];
  const char* reason;
  int error;
  // A partition of a FAT type given no drive, for it holds nothing that can be read; or null.
  const char* unreadPartition;
};
// Looks at the regular host file path and mounts it when it is an image.  writable: opened for
// reading and writing when the system allows it (otherwise, or when not asked, it is
// read-only: every write is refused with ErrorImageReadOnly).
// followLink: a symbolic link path is followed (for a path the user named).
MountAnswer Mount(const char* path, bool writable, MountInfo* info, bool followLink = false);
// Mounts the image open as fd (a file that only the program holds, such as a member of an
// archive in memory) read-only under the name name, whose drives are then "NAME//A:", ...; fd
// stays the caller's.  Unmount(name) lets it go.
MountAnswer MountDescriptor(const char* name, int fd, MountInfo* info);
// Unmounts the image mounted by that path (its open handles and searches are ended).
void Unmount(const char* path);

// The error numbers of the drives: the image refuses writes, or the volume's structure is
// damaged (one number for each mounted volume, whose text names the damage); dos::RefusesChanges
// knows them.
inline constexpr int kErrorImageReadOnly = 0x10000;
inline constexpr int kErrorVolumeDamagedBase = 0x10001;
inline constexpr int kErrorLast = 0x101FF;

// 1 when the path lies on a mounted drive.
bool Routes(const char* path);
bool IsImageHandle(int handle);
bool IsImageSearch(const dos::FindRecord* record);

// The DOS services on the drives, as the file services promise them.
int Open(const char* path, dos::Access access, int64_t* length);
int Close(int handle);
int32_t Read(int handle, void* buffer, uint16_t count);
int32_t Write(int handle, const void* buffer, uint16_t count);
int64_t Seek(int handle, int64_t offset, dos::Origin origin);
int64_t FileLength(int handle);
int ChangeSize(int handle, int64_t size);
int Commit(int handle);
int GetAttributes(const char* path, uint16_t* attributes);
int SetAttributes(const char* path, uint16_t attributes);
int GetFileInfo(int handle, dos::FileInfo* info);
int SetHandleAttributes(int handle, uint16_t attributes);
int GetFileStamp(int handle, dos::FileStamp* stamp);
int SetFileStamp(int handle, const dos::FileStamp* stamp);
int FindFirst(const char* pattern, uint8_t mask, dos::FindRecord* record);
int FindNext(dos::FindRecord* record);
void FindClose(dos::FindRecord* record);

// The text of one of the drives' error numbers, or null for any other number.
const char* ErrorText(int error);

// A path on a drive as DOS shows it ("A:\GAMES\PAC.COM"), in code page 437 with every control
// byte as '?': its length, or -1 when path is on no drive.
long DisplayPath(const char* path, char* out, size_t size);

// Whether the volume a path lies on is damaged, and what is wrong: for tests and the record.
bool VolumeDamage(const char* path, const char** what);

// What a backup keeps of a file on a drive besides its bytes: the image's path (as it was
// mounted), the drive and path there ("A:/GAMES/PAC.COM"), its 32-byte directory entry, the
// long-name entries before it (in the directory's order, 32 bytes each), and the clusters its
// size needs, in its chain's order.
struct SavedEntry {
  std::string container;
  std::string inside;
  uint8_t entry[32];
  std::string longNames;
  std::vector<uint32_t> chain;
};
// The file open at handle, found at path: 0, or -1 with the error.
int DescribeFile(const char* path, int handle, SavedEntry* saved);

// Puts a saved original back into the file at path on a drive: bytes are its content, entry its
// directory entry, chain its clusters.  The file must be what a cut of the original leaves: its
// clusters the first of chain, and the rest of chain free (or still linked as the original had
// them) in every FAT copy and no one else's.  The bytes past the file's present size go first
// into those clusters, then each FAT copy links them, then the entry takes the original's
// size, first cluster, date, time and attributes, and only then are the first bytes written:
// a kill at any moment leaves the file as the repair left it (with clusters that fsck.fat
// reclaims), or the original with the repaired file's first bytes (which a restore run again
// completes), or the original.  Each step is flushed.
// entryOnly: the file is the original already, and only its entry is put back.
// 0, or -1 with why it was refused or failed in why.
int PutBack(const char* path, const std::string& bytes, const uint8_t* entry,
            const std::vector<uint32_t>& chain, bool entryOnly, std::string* why);

}  // namespace host::image
