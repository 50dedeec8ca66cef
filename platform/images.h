// Disk images that the scanners meet.  On a host a floppy or hard-disk image's FAT volumes
// become drives of the emulated PC ("IMAGE//A:", "IMAGE//C:", ...), whose trees are walked,
// tested and repaired through the DOS services like any other.  DOS has no such images: there a
// file is never one.
#pragma once

#include <cstdint>

namespace platform {

enum DiskImageAnswer : int16_t {
  kNotDiskImage,         // an ordinary file: tested as one, when it is tested at all
  kDiskImageMounted,     // its drives are listed
  kDiskImageNotRead,     // an image of a kind that is not read: reason says which
  kDiskImageUnreadable,  // it could not be read: error is the system's error number
};

struct DiskImageDrives {
  int16_t count;
  char letters[26];
  const char* reason;
  int error;
  // Mounted: a part of the image that holds a volume but got no drive, for nothing of it can be
  // read (a partition of a FAT type whose boot sector is out of range, say); null when none.
  const char* unread;
};

// 1 when the file name ends in an image's extension (.IMG, .IMA, .VFD, .DSK, .FLP, .VHD, any
// case); always 0 on DOS.
int16_t HasDiskImageName(const char* path);

// How an image is mounted: for repairs (an image the system lets be read only is mounted
// read-only, and refuses every change), and whether a symbolic link is followed to it (for a
// path the user named; never for one met in a walk).
enum DiskImageMount : uint8_t { kMountWritable = 1, kMountFollowLink = 2 };

// Looks at path (a regular host file, never a file inside an image) and mounts it when it is an
// image, as flags (DiskImageMount bits) say.  Always kNotDiskImage on DOS.
DiskImageAnswer MountDiskImage(const char* path, uint8_t flags, DiskImageDrives* drives);

// Lets go of the image mounted from path: its drives are gone.
void UnmountDiskImage(const char* path);

// 1 when the volume of a mounted image's drive (root: "IMAGE//X:/") failed a check of its
// structure, so that it is read only as far as it can be and never written; *what then says
// what is wrong, in printable ASCII (a name's other bytes as '?'), until the next call.  Always
// 0 on DOS.
int16_t DiskImageDamage(const char* root, const char** what);

}  // namespace platform
