// Disk images on a host: mounted as drives by the FAT layer of the DOS services.
#include "platform/images.h"

#include <cstdint>
#include <cstring>

#include "platform/host/dos/fat_drives.h"

namespace platform {

int16_t HasDiskImageName(const char* path) {
  return host::image::HasImageName(path) ? 1 : 0;
}

// Clears *drives before the first return, so an answer of kNotDiskImage for a path inside an image
// comes with default values; drives must not be null.
DiskImageAnswer MountDiskImage(const char* path, uint8_t flags, DiskImageDrives* drives) {
  *drives = DiskImageDrives{};
  // An image inside an image is not looked into.
  if (host::image::Routes(path)) return kNotDiskImage;
  host::image::MountInfo info;
  host::image::MountAnswer answer = host::image::Mount(path, (flags & kMountWritable) != 0, &info,
                                                       (flags & kMountFollowLink) != 0);
  // Copied whatever the answer, so a mount that failed hands its reason and error on too.
  drives->count = static_cast<int16_t>(info.count);
  memcpy(drives->letters, info.letters, sizeof drives->letters);
  drives->reason = info.reason;
  drives->error = info.error;
  drives->unread = info.unreadPartition;
  switch (answer) {
    case host::image::kMountDone:
      return kDiskImageMounted;
    case host::image::kMountNotLookedInto:
      return kDiskImageNotRead;
    case host::image::kMountFailed:
      return kDiskImageUnreadable;
    case host::image::kMountNotImage:
      break;
  }
  return kNotDiskImage;
}

void UnmountDiskImage(const char* path) {
  host::image::Unmount(path);
}

// Answers 0 with *what untouched when no damage is reported. Otherwise *what points at the static
// buffer, whose text lasts until the next call that finds damage.
int16_t DiskImageDamage(const char* root, const char** what) {
  static char shown[256];
  const char* damage = nullptr;
  if (!host::image::VolumeDamage(root, &damage)) return 0;
  if (damage == nullptr) damage = "no detail given";
  size_t length = strlen(damage);
  // Keeps a byte for the terminator: a text of 300 bytes is cut to 255.
  if (length > sizeof shown - 1) length = sizeof shown - 1;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(damage[i]);
    // Only 20h to 7Eh pass; a tab becomes one '?', a two-byte UTF-8 letter two.
    shown[i] = c < 0x20 || c >= 0x7F ? '?' : damage[i];
  }
  shown[length] = '\0';
  *what = shown;
  return 1;
}

}  // namespace platform
