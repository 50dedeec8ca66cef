// Disk images on DOS: there are none; an image is a drive that DOS itself provides.
#include "platform/images.h"

namespace platform {

int16_t HasDiskImageName(const char*) {
  return 0;
}

DiskImageAnswer MountDiskImage(const char*, uint8_t, DiskImageDrives* drives) {
  drives->count = 0;
  drives->reason = nullptr;
  drives->error = 0;
  drives->unread = nullptr;
  return kNotDiskImage;
}

void UnmountDiskImage(const char*) {}

int16_t DiskImageDamage(const char*, const char**) {
  return 0;
}

}  // namespace platform
