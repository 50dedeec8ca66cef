// What a file's first bytes say it is, as far as looking into containers goes: the formats
// libarchive reads, those it does not (which are errors, never clean), and the names a walk
// looks into.  Plain functions over bytes, so that they can be tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::containers {

enum class Kind : uint8_t {
  kNone,
  // Read by libarchive.
  kZip,
  kSevenZip,
  kRar,
  kCab,
  kLha,
  kTar,
  kIso,
  kGzip,
  kBzip2,
  kXz,
  kCompress,
  kZstd,
  kLzip,
  kLz4,
  // Recognised, but not read: the user has to extract them.
  kArj,
  kZoo,
  kArc,
  kPak,
};

// Bytes of the head, of the tail and at the ISO 9660 volume descriptor that Sniff looks at.
inline constexpr size_t kHeadBytes = 512;
inline constexpr size_t kTailBytes = 4096;
inline constexpr int64_t kIsoAt = 32768;
inline constexpr size_t kIsoBytes = 8;

struct Sample {
  const uint8_t* head;  // the first bytes of the file
  size_t headLength;
  const uint8_t* iso;  // the bytes at kIsoAt, when the file reaches so far
  size_t isoLength;
  const uint8_t* tail;  // the last bytes of the file (a self-extracting ZIP's directory)
  size_t tailLength;
  int64_t fileLength;  // -1 when unknown (a stream)
  const char* name;    // the file's last name part (".PAK" tells a PAK from an ARC archive)
};

// The kind of container the sample shows, kNone when it shows none.
Kind Sniff(const Sample& sample);

// The format's name in messages ("ZIP", "ARJ").
const char* KindName(Kind kind);

// 1 when libarchive cannot read the kind: the archive is reported, never looked into.
bool Unreadable(Kind kind);

// 1 when a file called name (its last part) is a container by its extension.
bool IsContainerExtension(const char* name);
// The same for an extension given by its length and its packed first characters (PackedName).
bool IsContainerExtensionKey(size_t length, uint32_t key);

// The name of the one file a compressed file holds: name without its compression extension
// (PAC.COM.GZ gives PAC.COM, GAMES.TGZ gives GAMES.TAR); the length of that part is written
// to *length.  False when name has no such extension.
bool StrippedName(const char* name, size_t* length, const char** replacement);

}  // namespace host::containers
