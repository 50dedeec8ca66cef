// What a file's first bytes say it is.
#include "platform/host/containers/sniff.h"

#include <cstring>

#include "platform/host/dos/wildcard.h"

namespace host::containers {

namespace {

// Works out a container's format from sampled bytes and, separately, from a file name. Sniff tries
// the magics first, then structural checks for headers with weak or missing marks, and last a
// search of the tail; the first match wins, so the order is part of the result. KindName and
// Unreadable then turn that Kind into message text and a can-it-be-opened answer. The name
// functions share Extension and look at no content: one tests for a container extension through
// packed keys, the other strips a compression suffix.
bool Starts(const Sample& s, const char* magic, size_t length, size_t at = 0) {
  return s.headLength >= at + length && memcmp(s.head + at, magic, length) == 0;
}

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift: a plain uint8_t promotes to int, and shifting a high
  // p[3] by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only a is folded, so b must already be upper case, as the tables here are. The end of b is
// tested on both sides of the loop, so neither a prefix nor a longer name matches: "G" and "GZX"
// both fail against "GZ".
bool SameNoCase(const char* a, size_t length, const char* b) {
  for (size_t i = 0; i < length; ++i) {
    if (b[i] == '\0' || Fold(a[i]) != b[i]) return false;
  }
  return b[length] == '\0';
}

// The extension of name (after its last point), or null.
const char* Extension(const char* name) {
  const char* point = strrchr(name, '.');
  // A point in first place starts a hidden name, not an extension, so ".GZ" gives null. "FOO."
  // gives an empty string instead, which callers must reject themselves.
  return point != nullptr && point != name ? point + 1 : nullptr;
}

// An old tar header: no magic, but its checksum holds.
bool TarChecksum(const Sample& s) {
  if (s.headLength < 512) return false;
  const uint8_t* h = s.head;
  uint32_t stored = 0;
  int digits = 0;
  // The stored sum is octal text, perhaps with blanks or NULs before it, and the first one after a
  // digit ends it. "001750", NUL, space reads as 1000. Eight octal digits at most fit easily in 32
  // bits.
  for (int i = 148; i < 156; ++i) {
    uint8_t c = h[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + (c - '0');
      ++digits;
    } else if (c != ' ' && c != '\0') {
      return false;
    } else if (digits > 0) {
      break;
    }
  }
  if (digits == 0 || h[0] == '\0') return false;
  uint32_t sum = 0;
  // The checksum is defined with its own eight bytes counted as spaces, since it cannot include
  // itself.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == stored;
}

// An ARJ main header: its mark, a header size within ARJ's limit and its CRC-32.
bool ArjHeader(const Sample& s) {
  if (!Starts(s, "\x60\xEA", 2) || s.headLength < 4) return false;
  uint16_t size = Le16(s.head + 2);
  if (size < 30 || size > 2600) return false;
  // The size counts neither the four bytes before the header nor the CRC after it. With a 512-byte
  // head, headers up to 504 bytes get their CRC checked.
  if (s.headLength < 4u + size + 4u) return true;  // too long to check here: the mark decides
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 4; i < 4u + size; ++i) {
    crc ^= s.head[i];
    // Bitwise reflected CRC-32: the subtraction gives an all-ones mask when the low bit is set,
    // else zero, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc == Le32(s.head + 4 + size);
}

// An ARC (or PAK) file header: the mark, a method, a name of printable characters within its
// 13 bytes, and a compressed size within the file.
bool ArcHeader(const Sample& s, bool* pak) {
  if (s.headLength < 29 || s.head[0] != 0x1A) return false;
  uint8_t method = s.head[1];
  if (method < 1 || method > 11) return false;
  size_t n = 0;
  while (n < 13 && s.head[2 + n] != '\0') {
    uint8_t c = s.head[2 + n];
    if (c <= ' ' || c >= 0x7F) return false;
    ++n;
  }
  // An empty name is refused, and so is one that fills all 13 bytes, as it has no terminating NUL.
  if (n == 0 || n == 13) return false;
  uint32_t packed = Le32(s.head + 15);
  // A negative length means a stream, where there is nothing to compare the size with.
  if (s.fileLength >= 0 && packed > s.fileLength) return false;
  *pak = method >= 10;
  return true;
}

bool EndOfZipDirectory(const Sample& s) {
  if (s.tail == nullptr || s.tailLength < 22) return false;
  // Goes backwards from the last place where a 22-byte record still fits. The decrement sits in
  // the condition so that offset 0 is tried and the unsigned index ends the loop: a 22-byte tail
  // gives exactly one try.
  for (size_t i = s.tailLength - 22 + 1; i-- > 0;) {
    if (memcmp(s.tail + i, "PK\x05\x06", 4) == 0) return true;
  }
  return false;
}

}  // namespace

Kind Sniff(const Sample& s) {
  if (Starts(s, "PK\x03\x04", 4) || Starts(s, "PK\x05\x06", 4) || Starts(s, "PK\x07\x08", 4) ||
      Starts(s, "PK00PK", 6)) {
    return Kind::kZip;
  }
  if (Starts(s, "7z\xBC\xAF\x27\x1C", 6)) return Kind::kSevenZip;
  if (Starts(s, "Rar!\x1A\x07", 6)) return Kind::kRar;
  // The length is passed because the magic holds NULs, where strlen would stop after four bytes.
  if (Starts(s, "MSCF\0\0\0\0", 8)) return Kind::kCab;
  if (s.headLength >= 7 && s.head[2] == '-' && s.head[3] == 'l' &&
      (s.head[4] == 'h' || s.head[4] == 'z') && s.head[6] == '-') {
    return Kind::kLha;
  }
  if (Starts(s, "\x1F\x8B", 2)) return Kind::kGzip;
  if (Starts(s, "BZh", 3) && s.headLength >= 4 && s.head[3] >= '1' && s.head[3] <= '9') {
    return Kind::kBzip2;
  }
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the 7 would
  // become part of \xFD.
  if (Starts(s,
             "\xFD"
             "7zXZ\0",
             6))
    return Kind::kXz;
  if (Starts(s, "\x1F\x9D", 2)) return Kind::kCompress;
  if (Starts(s, "\x28\xB5\x2F\xFD", 4)) return Kind::kZstd;
  if (Starts(s, "LZIP", 4)) return Kind::kLzip;
  if (Starts(s, "\x04\x22\x4D\x18", 4)) return Kind::kLz4;
  // The magic lies at offset 257, so it needs 262 bytes of head; the checksum then catches headers
  // without it.
  if (Starts(s, "ustar", 5, 257) || TarChecksum(s)) return Kind::kTar;
  if (s.iso != nullptr && s.isoLength >= 6 && memcmp(s.iso + 1, "CD001", 5) == 0) {
    return Kind::kIso;
  }
  if (ArjHeader(s)) return Kind::kArj;
  if (Starts(s, "ZOO ", 4) && s.headLength >= 24 && Le32(s.head + 20) == 0xFDC4A7DCu) {
    return Kind::kZoo;
  }
  bool pak = false;
  // One mark byte is weak evidence, so this comes after the stronger marks.
  if (ArcHeader(s, &pak)) {
    const char* extension = s.name != nullptr ? Extension(s.name) : nullptr;
    // The name can only turn ARC into PAK; a method of 10 or 11 stays PAK whatever the name.
    if (extension != nullptr && SameNoCase(extension, strlen(extension), "PAK")) pak = true;
    return pak ? Kind::kPak : Kind::kArc;
  }
  // A self-extracting ZIP: a program with the archive behind it.
  if (EndOfZipDirectory(s)) return Kind::kZip;
  return Kind::kNone;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNone:
      break;
    case Kind::kZip:
      return "ZIP";
    case Kind::kSevenZip:
      return "7-Zip";
    case Kind::kRar:
      return "RAR";
    case Kind::kCab:
      return "CAB";
    case Kind::kLha:
      return "LHA";
    case Kind::kTar:
      return "tar";
    case Kind::kIso:
      return "ISO 9660";
    case Kind::kGzip:
      return "gzip";
    case Kind::kBzip2:
      return "bzip2";
    case Kind::kXz:
      return "xz";
    case Kind::kCompress:
      return "compress";
    case Kind::kZstd:
      return "zstd";
    case Kind::kLzip:
      return "lzip";
    case Kind::kLz4:
      return "lz4";
    case Kind::kArj:
      return "ARJ";
    case Kind::kZoo:
      return "ZOO";
    case Kind::kArc:
      return "ARC";
    case Kind::kPak:
      return "PAK";
  }
  // Reached for kNone, and for a value outside the enum. With no default case, compilers can warn
  // when a new Kind lacks a name.
  return "unknown";
}

bool Unreadable(Kind kind) {
  return kind == Kind::kArj || kind == Kind::kZoo || kind == Kind::kArc || kind == Kind::kPak;
}

namespace {

constexpr const char* kContainerExtensions[] = {
    "ZIP", "LZH", "LHA", "ARJ", "ARC", "ZOO", "PAK", "7Z", "CAB",
    "RAR", "ISO", "TAR", "TGZ", "TAZ", "GZ",  "BZ2", "XZ",
};

struct Compression {
  const char* extension;
  const char* replacement;  // what the name ends with instead, or null
};
// Extensions must be upper case for SameNoCase. A replacement carries its own point, because the
// stripped length leaves the old one out.
constexpr Compression kCompressions[] = {
    {"GZ", nullptr},  {"BZ2", nullptr}, {"XZ", nullptr},  {"Z", nullptr},
    {"ZST", nullptr}, {"LZ", nullptr},  {"LZ4", nullptr}, {"TGZ", ".TAR"},
    {"TAZ", ".TAR"},  {"TBZ", ".TAR"},  {"TBZ2", ".TAR"}, {"TXZ", ".TAR"},
};

// The containers' extensions, each packed into a word (PackedName): a name's extension of at
// most four characters is one of them when its word is.
struct ExtensionKeys {
  uint32_t keys[sizeof kContainerExtensions / sizeof kContainerExtensions[0]];
};
constexpr ExtensionKeys MakeExtensionKeys() {
  ExtensionKeys table{};
  size_t n = 0;
  for (const char* e : kContainerExtensions) {
    size_t length = 0;
    while (e[length] != '\0') ++length;
    table.keys[n++] = PackedName(e, length);
  }
  return table;
}
constexpr PackedNameSet<32> kExtensionKeys = PackedNameSet<32>::Of(MakeExtensionKeys().keys);
// IsContainerExtensionKey refuses lengths above four, so a longer entry in the list could never
// match; this stops the build instead.
static_assert([] {
  for (const char* e : kContainerExtensions) {
    size_t length = 0;
    while (e[length] != '\0') ++length;
    if (length > 4) return false;
  }
  return true;
}());

}  // namespace

bool IsContainerExtension(const char* name) {
  const char* extension = Extension(name);
  if (extension == nullptr) return false;
  // Counting to five is enough to tell "too long" from a valid length of one to four.
  const size_t length = strnlen(extension, 5);
  return IsContainerExtensionKey(length, PackedNameAt(extension, length));
}

bool IsContainerExtensionKey(size_t length, uint32_t key) {
  return length > 0 && length <= 4 && kExtensionKeys.Has(key);
}

// The outputs are written only on success. GAMES.TGZ gives length 5 and ".TAR", PAC.COM.GZ gives 7
// and null. The name itself is not changed or terminated, so the caller must use the length.
bool StrippedName(const char* name, size_t* length, const char** replacement) {
  const char* extension = Extension(name);
  if (extension == nullptr) return false;
  size_t extensionLength = strlen(extension);
  for (const Compression& c : kCompressions) {
    if (SameNoCase(extension, extensionLength, c.extension)) {
      *length = static_cast<size_t>(extension - 1 - name);
      *replacement = c.replacement;
      return true;
    }
  }
  return false;
}

}  // namespace host::containers
