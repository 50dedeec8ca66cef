// Disk images as drives of the emulated PC.  A mounted image's volumes are drives named
// "IMAGE//A:" (a floppy) or "IMAGE//C:", "IMAGE//D:", ... (partitions in DOS's order), and a
// path below one, "games.img//A:/GAMES/PAC.COM", is served by the DOS services from the FAT
// volume, with DOS's rules: 8.3 names, the entries' attributes, dates and times, chains in
// every FAT copy.  The file services route such paths, and the handles and find records they
// give out, here.  Every call is safe from the test workers' threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace host::image {

// A name that ends in .IMG, .IMA, .VFD, .DSK, .FLP or .VHD, in any case.
bool HasImageName(const char* path);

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
};
// Looks at the regular host file path and mounts it when it is an image.  writable: opened for
// reading and writing when the system allows it (otherwise, or when not asked, it is
// read-only: every write is refused with ErrorImageReadOnly).
// followLink: a symbolic link path is followed (for a path the user named).
MountAnswer Mount(const char* path, bool writable, MountInfo* info, bool followLink = false);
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

}  // namespace host::image
