// Looking into containers on a host.  libarchive reads them; each member to test, and each
// container inside a container, is read into a memory file (a memfd: one for each depth, used
// again for every member at that depth), which the DOS services open by a name of its own
// (host::ShowMemoryFile), so that the entry-point locator and the signature test read it as
// a file on disk.  What the program's own memory holds does not grow with what an archive
// holds: libarchive's blocks, one member's name, and the memory files at most the member limit
// each.  The expanded bytes of a file and everything in it are counted against their limit as
// they are produced, skipped members that have to be expanded to be skipped included, so that
// a bomb ends as an error line within the limit's time.
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/containers.h"
#include "platform/dos.h"
#include "platform/host/containers/archive_library.h"
#include "platform/host/containers/sniff.h"
#include "platform/host/dos/fat_drives.h"
#include "platform/host/dos/fat_volume.h"
#include "platform/host/dos/wildcard.h"
#include "platform/host/host.h"
#include "platform/path.h"

namespace host::containers {

namespace {

using platform::ContainerMode;
using platform::ContainerScan;
using platform::kMaxContainerDepth;

constexpr size_t kBlock = 64 * 1024;
// What a read of a file takes at a time: a ZIP file is read member by member, each after a
// seek, and a larger read would mostly fetch what the next seek passes over.
constexpr size_t kFileRead = 16 * 1024;
// The name a member's memory file is opened by: never a path the walk yields.
constexpr char kOpenPrefix[] = "\x01member/";

// Where libarchive reads a container from: a file (the one named, or a member's memory file)
// read at positions of its own, or standard input as a stream whose first bytes were read
// ahead to recognise it.
struct Source {
  const ArchiveLibrary* lib;
  int fd;
  bool seekable;
  int64_t position;
  int64_t length;  // seekable only
  const uint8_t* pending;
  size_t pendingLength;
  uint8_t* buffer;  // kBlock bytes
};

la_ssize_t ReadBlock(struct archive* a, void* client, const void** block) {
  Source* s = static_cast<Source*>(client);
  if (s->pendingLength > 0) {
    *block = s->pending;
    size_t n = s->pendingLength;
    s->pendingLength = 0;
    return static_cast<la_ssize_t>(n);
  }
  for (;;) {
    ssize_t n = s->seekable ? pread(s->fd, s->buffer, kFileRead, static_cast<off_t>(s->position))
                            : read(s->fd, s->buffer, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s->lib->archive_set_error(a, errno, "%s", dos::ErrorText(errno));
      return -1;
    }
    s->position += n;
    *block = s->buffer;
    return n;
  }
}

la_int64_t SkipBytes(struct archive*, void* client, la_int64_t request) {
  Source* s = static_cast<Source*>(client);
  if (!s->seekable || request <= 0) return 0;
  int64_t left = s->length - s->position;
  if (left < 0) left = 0;
  if (request > left) request = left;
  s->position += request;
  return request;
}

la_int64_t SeekTo(struct archive*, void* client, la_int64_t offset, int whence) {
  Source* s = static_cast<Source*>(client);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->length;
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
    return ARCHIVE_FATAL;
  }
  s->position = base + offset;
  return s->position;
}

// What the whole examination of one file shares: the limits' count, the memory files and the
// blocks of each depth.
struct Session {
  const ArchiveLibrary* lib;
  const ContainerScan* scan;
  std::string top;  // the file's name in reports
  uint64_t expanded;
  bool overBudget;  // the expanded limit was passed: nothing more is read
};

int memberFiles[kMaxContainerDepth] = {-1, -1, -1, -1, -1, -1, -1, -1};
uint8_t* blocks[kMaxContainerDepth];

// The memory file for the members of a container at depth (1 for the file itself); -1 with
// errno set when there is none.  A member is written over the one before it, whose pages are
// so used again, and the file is cut to the member's length once it is written.
int MemberFile(int depth) {
  int& fd = memberFiles[depth - 1];
  if (fd < 0) fd = memfd_create("kestrum-member", MFD_CLOEXEC);
  return fd;
}

// Writes count bytes at position; false (errno set) when the memory file takes no more.
bool WriteAt(int fd, const char* bytes, size_t count, off_t position) {
  while (count > 0) {
    ssize_t n = pwrite(fd, bytes, count, position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
    position += n;
  }
  return true;
}

uint8_t* Block(int depth) {
  uint8_t*& block = blocks[depth - 1];
  if (block == nullptr) block = static_cast<uint8_t*>(malloc(kBlock));
  return block;
}

// A size as the options give it: in the largest binary unit that holds it whole.
std::string SizeText(uint64_t bytes) {
  static constexpr struct {
    uint64_t size;
    const char* name;
  } kUnits[] = {{uint64_t{1} << 40, "TiB"},
                {uint64_t{1} << 30, "GiB"},
                {uint64_t{1} << 20, "MiB"},
                {uint64_t{1} << 10, "KiB"}};
  char text[48];
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size && bytes % unit.size == 0) {
      snprintf(text, sizeof text, "%" PRIu64 " %s", bytes / unit.size, unit.name);
      return text;
    }
  }
  snprintf(text, sizeof text, "%" PRIu64 " bytes", bytes);
  return text;
}

// libarchive's message for the last failure, with anything but printable ASCII as '?' (it may
// quote names out of the archive).
std::string Message(const ArchiveLibrary* lib, struct archive* a) {
  const char* text = lib->archive_error_string(a);
  std::string out = text != nullptr && text[0] != '\0' ? text : "no detail given";
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) c = '?';
  }
  return out;
}

// The container at one depth: its names, and its expanded bytes as charged so far.
struct Level {
  Session* session;
  int depth;
  const std::string* shown;  // its name in reports
  const char* container;     // its own two parts, for its errors (null container: the file)
  const char* inside;
  const char* lastName;  // its last name part
  uint64_t filterOut;    // bytes its compression filters produced
  uint64_t data;         // bytes of members read (or expanded to be skipped)
  uint64_t charged;
};

void Error(Level& level, const std::string& shown, const char* container, const char* inside,
           const std::string& reason) {
  const ContainerScan* scan = level.session->scan;
  scan->error(scan->context, shown.c_str(), container, inside, reason.c_str());
}

void LevelError(Level& level, const std::string& reason) {
  Error(level, *level.shown, level.container, level.inside, reason);
}

// Charges the level's newly expanded bytes to the file's limit; false once it is passed (the
// file's error is then reported, once).
bool Charge(Level& level, struct archive* a) {
  Session& session = *level.session;
  if (a != nullptr && session.lib->archive_filter_count(a) > 1) {
    la_int64_t out = session.lib->archive_filter_bytes(a, 0);
    if (out > 0) level.filterOut = static_cast<uint64_t>(out);
  }
  uint64_t usage = level.filterOut > level.data ? level.filterOut : level.data;
  if (usage > level.charged) {
    session.expanded += usage - level.charged;
    level.charged = usage;
  }
  if (session.overBudget) return false;
  if (session.expanded <= session.scan->maxExpanded) return true;
  session.overBudget = true;
  const ContainerScan* scan = session.scan;
  std::string reason = "not looked into further: more than " + SizeText(scan->maxExpanded) +
                       " expanded (--max-expanded)";
  scan->error(scan->context, session.top.c_str(), nullptr, nullptr, reason.c_str());
  return false;
}

bool MaskMatches(const ContainerScan& scan, const char* name) {
  for (int16_t i = 0; i < scan.maskCount; ++i) {
    if (host::WildcardMatch(scan.masks[i], name)) return true;
  }
  return false;
}

// Tests the memory file fd as a member called name (null: content without a name, tested
// under the rule of every extension the masks select).
void TestMember(Level& level, int fd, const char* name, const std::string& shown,
                const char* container, const char* inside) {
  const ContainerScan* scan = level.session->scan;
  std::string names[4];
  int count = 0;
  if (name != nullptr) {
    // The locator needs only the extension: a long name keeps its end.
    size_t length = strlen(name);
    const char* tail = length > 200 ? name + length - 200 : name;
    names[count++] = std::string(kOpenPrefix) + tail;
  } else {
    static constexpr const char* kRules[][2] = {
        {"COM", "BIN"}, {"EXE", nullptr}, {"SYS", nullptr}, {"OBJ", nullptr}};
    for (const auto& rule : kRules) {
      bool selected = false;
      for (int16_t i = 0; i < scan->maskCount && !selected; ++i) {
        const char* point = strrchr(scan->masks[i], '.');
        if (point == nullptr) continue;
        std::string pattern = std::string("X") + point;
        for (const char* extension : rule) {
          if (extension != nullptr &&
              host::WildcardMatch(pattern.c_str(), (std::string("X.") + extension).c_str())) {
            selected = true;
          }
        }
      }
      if (selected) names[count++] = std::string(kOpenPrefix) + "-." + rule[0];
    }
    if (count == 0) names[count++] = std::string(kOpenPrefix) + "-";
  }
  const char* openNames[4];
  for (int i = 0; i < count; ++i) openNames[i] = names[i].c_str();
  host::ShowMemoryFile(kOpenPrefix, fd);
  scan->test(scan->context, openNames, count, shown.c_str(), container, inside);
  host::HideMemoryFile();
}

enum class Read : uint8_t { kDone, kTooLarge, kFailed, kFatal, kOverBudget };

// Reads the current entry's data into fd (nullptr fd: drains it); *message holds libarchive's
// words after a failure.
Read ReadData(Level& level, struct archive* a, struct archive_entry* entry, int fd,
              std::string* message) {
  const ArchiveLibrary* lib = level.session->lib;
  const uint64_t limit = level.session->scan->maxMember;
  uint64_t end = 0;
  bool tooLarge = false;
  for (;;) {
    const void* data = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = lib->archive_read_data_block(a, &data, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      *message = Message(lib, a);
      return r == ARCHIVE_FATAL ? Read::kFatal : Read::kFailed;
    }
    uint64_t at = offset >= 0 ? static_cast<uint64_t>(offset) : end;
    level.data += size;
    if (!Charge(level, a)) return Read::kOverBudget;
    if (fd < 0 || tooLarge) continue;
    if (at > limit || size > limit - at) {
      tooLarge = true;
      // What the archive would expand to skip it is expanded here, against the limit.
      bool skipExpands = lib->archive_filter_count(a) > 1;
      int format = lib->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
      skipExpands = skipExpands || format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_CAB ||
                    format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
      if (!skipExpands || (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
        return Read::kTooLarge;
      }
      continue;
    }
    // A hole in a sparse member reads as zeros, whatever the member before it held there.
    static const char kZeros[4096] = {};
    bool written = true;
    for (uint64_t hole = end; written && hole < at; hole += sizeof kZeros) {
      size_t part = at - hole < sizeof kZeros ? static_cast<size_t>(at - hole) : sizeof kZeros;
      written = WriteAt(fd, kZeros, part, static_cast<off_t>(hole));
    }
    if (!written || !WriteAt(fd, static_cast<const char*>(data), size, static_cast<off_t>(at))) {
      *message = std::string("cannot hold the member in memory: ") + dos::ErrorText(errno);
      return Read::kFailed;
    }
    if (at + size > end) end = at + size;
  }
  if (tooLarge) return Read::kTooLarge;
  if (fd < 0) return Read::kDone;
  // Cut to the member's length: what the member before it left beyond is gone, and a sparse
  // member's hole at its end reads as zeros.
  uint64_t length = end;
  if (entry != nullptr && lib->archive_entry_size_is_set(entry)) {
    la_int64_t size = lib->archive_entry_size(entry);
    if (size > 0 && static_cast<uint64_t>(size) > end && static_cast<uint64_t>(size) <= limit) {
      length = static_cast<uint64_t>(size);
    }
  }
  if (ftruncate(fd, static_cast<off_t>(end)) != 0 ||
      (length > end && ftruncate(fd, static_cast<off_t>(length)) != 0)) {
    *message = std::string("cannot hold the member in memory: ") + dos::ErrorText(errno);
    return Read::kFailed;
  }
  return Read::kDone;
}

bool LookInto(Session& session, int fd, Source* stream, int depth, const std::string& shown,
              const char* container, const char* inside, const char* lastName, ContainerMode mode);

// The member in the memory file fd, named like a disk image: when it is one, it is mounted
// read-only under its name and its drives are walked by the caller.  A volume whose structure
// is damaged is an error line of its own (what of it can be read is still tested): a damaged
// image inside an archive never passes as clean.
void LookIntoImage(Level& level, int fd, const std::string& shown, const char* container,
                   const char* inside) {
  const ContainerScan& scan = *level.session->scan;
  host::image::MountInfo info;
  switch (host::image::MountDescriptor(shown.c_str(), fd, &info)) {
    case host::image::kMountNotImage:
      return;  // a file with an image's name, and nothing more
    case host::image::kMountNotLookedInto:
      Error(level, shown, container, inside,
            std::string("not looked into: ") +
                (info.reason != nullptr ? info.reason : "an image of a kind not read"));
      return;
    case host::image::kMountFailed:
      Error(level, shown, container, inside,
            std::string("not looked into: ") + dos::ErrorText(info.error));
      return;
    case host::image::kMountDone:
      break;
  }
  if (info.count == 0) {
    Error(level, shown, container, inside, "not looked into: no volume of it can be read");
  } else if (info.unreadPartition != nullptr) {
    Error(level, shown, container, inside,
          std::string("not looked into fully: ") + info.unreadPartition);
  }
  for (int i = 0; i < info.count; ++i) {
    const std::string drive = std::string(1, info.letters[i]) + ":";
    const char* what = nullptr;
    if (host::image::VolumeDamage((shown + "//" + drive + "/").c_str(), &what)) {
      // The damage may name a file of the image: its bytes as printable ASCII only.
      std::string damage = what != nullptr ? what : "no detail given";
      for (char& c : damage) {
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) c = '?';
      }
      Error(level, shown, container, inside,
            "not looked into fully: the structure of drive " + drive + " is damaged (" + damage +
                ")");
    }
  }
  if (info.count > 0) {
    Session& session = *level.session;
    scan.drives(scan.context, shown.c_str(), static_cast<int16_t>(level.depth + 1),
                &session.expanded, info.letters, static_cast<int16_t>(info.count));
    // A container on the image that took the count past the limit said so itself; nothing
    // more of this file is read.
    if (session.expanded > scan.maxExpanded) session.overBudget = true;
  }
  host::image::Unmount(shown.c_str());
}

// One entry of the archive: tested when the masks take its name, looked into when it is a
// container.  False when nothing more of the archive can be read.
bool Entry(Level& level, struct archive* a, struct archive_entry* entry, bool raw) {
  Session& session = *level.session;
  const ArchiveLibrary* lib = session.lib;
  const ContainerScan& scan = *session.scan;
  std::string name;
  bool unnamed = false;
  if (raw) {
    // The one file a compressed file holds is named after it.
    size_t length = 0;
    const char* replacement = nullptr;
    if (StrippedName(level.lastName, &length, &replacement)) {
      name.assign(level.lastName, length);
      if (replacement != nullptr) name += replacement;
    } else {
      name = "-";
      unnamed = true;
    }
  } else {
    if (lib->archive_entry_filetype(entry) != AE_IFREG) return true;
    // A second name of a file already met (its data went with the first).
    if (lib->archive_entry_hardlink(entry) != nullptr) return true;
    const char* path = lib->archive_entry_pathname(entry);
    if (path == nullptr) path = lib->archive_entry_pathname_utf8(entry);
    name = path != nullptr && path[0] != '\0' ? path : "?";
  }
  size_t cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  const bool wanted = unnamed || MaskMatches(scan, last.c_str());
  // A member that is itself a container.
  const bool nested = !unnamed && IsContainerExtension(last.c_str());
  // A member that may be a disk image, whose drives are walked in turn.
  const bool image = !unnamed && scan.drives != nullptr && host::image::HasImageName(last.c_str());

  int format = lib->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  const bool skipExpands = lib->archive_filter_count(a) > 1 || format == ARCHIVE_FORMAT_7ZIP ||
                           format == ARCHIVE_FORMAT_CAB || format == ARCHIVE_FORMAT_RAR ||
                           format == ARCHIVE_FORMAT_RAR_V5;
  std::string message;
  auto skip = [&]() {
    // Skipping expands the member inside libarchive here: it is drained, and counted.
    if (!skipExpands) return true;
    Read r = ReadData(level, a, entry, -1, &message);
    return r != Read::kOverBudget && r != Read::kFatal;
  };
  if (!wanted && !nested && !image) return skip();

  const std::string shown = *level.shown + "//" + name;
  const char* inside = name.c_str();
  const char* container = level.shown->c_str();
  if (!raw && (lib->archive_entry_is_data_encrypted(entry) > 0 ||
               lib->archive_entry_is_metadata_encrypted(entry) > 0)) {
    Error(level, shown, container, inside, "not looked into: encrypted");
    return skip();
  }
  const std::string tooLarge =
      "not looked into: larger than " + SizeText(scan.maxMember) + " (--max-member-size)";
  if (!raw && lib->archive_entry_size_is_set(entry) &&
      static_cast<uint64_t>(lib->archive_entry_size(entry)) > scan.maxMember) {
    Error(level, shown, container, inside, tooLarge);
    return skip();
  }
  const std::string tooDeep = "not looked into: containers nested more than " +
                              std::to_string(kMaxContainerDepth) + " deep";
  if ((nested || image) && !wanted && level.depth >= kMaxContainerDepth) {
    Error(level, shown, container, inside, tooDeep);
    return skip();
  }
  int fd = MemberFile(level.depth);
  if (fd < 0) {
    Error(level, shown, container, inside,
          std::string("not looked into: no memory file: ") + dos::ErrorText(errno));
    return skip();
  }
  switch (ReadData(level, a, entry, fd, &message)) {
    case Read::kDone:
      break;
    case Read::kTooLarge:
      Error(level, shown, container, inside, tooLarge);
      return !raw;
    case Read::kFailed:
      Error(level, shown, container, inside, "cannot read: " + message);
      return true;
    case Read::kFatal:
      Error(level, shown, container, inside, "cannot read: " + message);
      return false;
    case Read::kOverBudget:
      return false;
  }
  if (wanted) TestMember(level, fd, unnamed ? nullptr : last.c_str(), shown, container, inside);
  if (image) {
    if (level.depth >= kMaxContainerDepth) {
      Error(level, shown, container, inside, tooDeep);
    } else {
      LookIntoImage(level, fd, shown, container, inside);
    }
  }
  if (nested) {
    if (level.depth >= kMaxContainerDepth) {
      Error(level, shown, container, inside, tooDeep);
    } else {
      LookInto(session, fd, nullptr, level.depth + 1, shown, container, inside, last.c_str(),
               platform::kContainerByName);
    }
  }
  return !session.overBudget;
}

// Reads the container at one depth with libarchive.  False when its content is no container
// (only by content; by name that is an error).
bool ReadArchive(Session& session, Source& source, int depth, const std::string& shown,
                 const char* container, const char* inside, const char* lastName,
                 ContainerMode mode, Kind sniffed) {
  const ArchiveLibrary* lib = session.lib;
  Level level{&session, depth, &shown, container, inside, lastName, 0, 0, 0};
  struct archive* a = lib->archive_read_new();
  if (a == nullptr) {
    LevelError(level, "not looked into: out of memory");
    return true;
  }
  lib->archive_read_support_filter_gzip(a);
  lib->archive_read_support_filter_bzip2(a);
  lib->archive_read_support_filter_compress(a);
  lib->archive_read_support_filter_xz(a);
  lib->archive_read_support_filter_lzip(a);
  lib->archive_read_support_filter_zstd(a);
  lib->archive_read_support_filter_lz4(a);
  lib->archive_read_support_format_7zip(a);
  lib->archive_read_support_format_cab(a);
  lib->archive_read_support_format_iso9660(a);
  lib->archive_read_support_format_lha(a);
  lib->archive_read_support_format_rar(a);
  lib->archive_read_support_format_rar5(a);
  lib->archive_read_support_format_tar(a);
  // A ZIP file is read by its central directory, as unzip reads it (one cut short is then an
  // error, never a partial read that looks complete); a stream by its local headers.
  if (source.seekable) {
    lib->archive_read_support_format_zip_seekable(a);
  } else {
    lib->archive_read_support_format_zip_streamable(a);
  }
  lib->archive_read_support_format_empty(a);
  // Whatever no format takes: a compressed file's one file, or no container at all.
  lib->archive_read_support_format_raw(a);
  lib->archive_read_set_read_callback(a, ReadBlock);
  lib->archive_read_set_skip_callback(a, SkipBytes);
  if (source.seekable) lib->archive_read_set_seek_callback(a, SeekTo);
  lib->archive_read_set_callback_data(a, &source);

  const std::string damaged =
      sniffed != Kind::kNone
          ? std::string("not looked into: damaged or unsupported ") + KindName(sniffed) + " archive"
          : std::string("not looked into: no archive format recognised");
  if (lib->archive_read_open1(a) < ARCHIVE_WARN) {
    if (mode == platform::kContainerByContent && sniffed == Kind::kNone) {
      lib->archive_read_free(a);
      return false;
    }
    LevelError(level, damaged + ": " + Message(lib, a));
    lib->archive_read_free(a);
    return true;
  }
  bool first = true;
  bool raw = false;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = lib->archive_read_next_header(a, &entry);
    if (!Charge(level, a)) break;
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      // An archive whose directory is encrypted (7-Zip's -mhe) cannot be read without the key.
      if (first && lib->archive_read_has_encrypted_entries(a) > 0) {
        LevelError(level, "not looked into: encrypted");
      } else {
        LevelError(level, "damaged archive: " + Message(lib, a));
      }
      break;
    }
    if (first && (lib->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
      if (lib->archive_filter_count(a) <= 1) {
        // Neither an archive nor a compressed file.
        lib->archive_read_free(a);
        if (mode == platform::kContainerByContent && sniffed == Kind::kNone) return false;
        LevelError(level, damaged);
        return true;
      }
      raw = true;
    }
    first = false;
    if (!Entry(level, a, entry, raw) || raw) break;
  }
  lib->archive_read_free(a);
  return true;
}

// The file fd (or the stream, for standard input) as a container at depth: recognised by its
// first bytes, then read.  False when it is none (only by content).
bool LookInto(Session& session, int fd, Source* stream, int depth, const std::string& shown,
              const char* container, const char* inside, const char* lastName, ContainerMode mode) {
  Level level{&session, depth, &shown, container, inside, lastName, 0, 0, 0};
  Source source{session.lib, fd, stream == nullptr, 0, -1, nullptr, 0, Block(depth)};
  if (source.buffer == nullptr) {
    LevelError(level, "not looked into: out of memory");
    return true;
  }
  Sample sample{nullptr, 0, nullptr, 0, nullptr, 0, -1, lastName};
  uint8_t head[kHeadBytes];
  uint8_t iso[kIsoBytes];
  uint8_t tail[kTailBytes];
  if (stream != nullptr) {
    source.pending = stream->pending;
    source.pendingLength = stream->pendingLength;
    sample.head = source.pending;
    sample.headLength = source.pendingLength;
    if (source.pendingLength >= kIsoAt + kIsoBytes) {
      sample.iso = source.pending + kIsoAt;
      sample.isoLength = kIsoBytes;
    }
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      LevelError(level, std::string("cannot read: ") + dos::ErrorText(errno));
      return true;
    }
    source.length = static_cast<int64_t>(st.st_size);
    sample.fileLength = source.length;
    sample.head = head;
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 0) {
      if (mode == platform::kContainerByContent) return false;
      LevelError(level, std::string("cannot read: ") + dos::ErrorText(errno));
      return true;
    }
    sample.headLength = static_cast<size_t>(n);
    if (source.length >= kIsoAt + static_cast<int64_t>(kIsoBytes) &&
        pread(fd, iso, sizeof iso, kIsoAt) == static_cast<ssize_t>(sizeof iso)) {
      sample.iso = iso;
      sample.isoLength = sizeof iso;
    }
    int64_t tailAt = source.length > static_cast<int64_t>(kTailBytes)
                         ? source.length - static_cast<int64_t>(kTailBytes)
                         : 0;
    n = pread(fd, tail, sizeof tail, static_cast<off_t>(tailAt));
    if (n > 0) {
      sample.tail = tail;
      sample.tailLength = static_cast<size_t>(n);
    }
  }
  Kind kind = Sniff(sample);
  if (kind == Kind::kNone && mode == platform::kContainerByContent) return false;
  if (Unreadable(kind)) {
    LevelError(level,
               std::string("not looked into: ") + KindName(kind) + " archive; extract it first");
    return true;
  }
  if (session.lib == nullptr) {
    const char* why = nullptr;
    session.lib = LoadArchiveLibrary(&why);
    if (session.lib == nullptr) {
      LevelError(level, std::string("not looked into: libarchive cannot be loaded (") +
                            (why != nullptr ? why : "no reason given") + ")");
      return true;
    }
  }
  source.lib = session.lib;
  // Names in the archive's own character set (UTF-16 in 7-Zip and Joliet, UTF-8 where a ZIP
  // says so) come out in UTF-8; names without one keep their bytes.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t before = utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
  bool was = ReadArchive(session, source, depth, shown, container, inside, lastName, mode, kind);
  if (before != static_cast<locale_t>(0)) uselocale(before);
  return was;
}

// A file that only the DOS services open (one inside a disk image), copied into a memory file
// of its own: the copy, -1 (errno set) when it does not open, -2 when its error was reported.
int CopyThroughServices(const char* path, const ContainerScan& scan) {
  // One for each depth: an image inside an archive on an image holds archives of its own.
  static int copies[kMaxContainerDepth] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int& copy = copies[scan.depth - 1];
  if (copy < 0) copy = memfd_create("kestrum-image-file", MFD_CLOEXEC);
  if (copy < 0 || ftruncate(copy, 0) != 0 || lseek(copy, 0, SEEK_SET) != 0) return -1;
  platform::FileOffset length = 0;
  int fd = dos::OpenWithLength(path, dos::kRead, &length);
  if (fd < 0) {
    errno = dos::LastError();
    return -1;
  }
  std::string reason;
  if (length < 0 || static_cast<uint64_t>(length) > scan.maxMember) {
    reason = "not looked into: larger than " + SizeText(scan.maxMember) + " (--max-member-size)";
  }
  static char buffer[32768];
  while (reason.empty()) {
    int32_t got = dos::Read(fd, buffer, sizeof buffer);
    if (got < 0) reason = std::string("cannot read: ") + dos::ErrorText(dos::LastError());
    if (got <= 0) break;
    if (write(copy, buffer, static_cast<size_t>(got)) != got) {
      reason = std::string("not looked into: cannot hold it in memory: ") + dos::ErrorText(errno);
    }
  }
  dos::Close(fd);
  if (!reason.empty()) {
    scan.error(scan.context, path, nullptr, nullptr, reason.c_str());
    return -2;
  }
  return copy;
}

// Standard input as one file named "-".
void ExamineInput(bool archives, const ContainerScan& scan) {
  Session session{nullptr, &scan, "-", 0, false};
  Level level{&session, 1, &session.top, nullptr, nullptr, "-", 0, 0, 0};
  // The first bytes, read ahead to recognise a container (an ISO 9660 image's mark included).
  static uint8_t* ahead = static_cast<uint8_t*>(malloc(kBlock));
  if (ahead == nullptr) {
    LevelError(level, "not looked into: out of memory");
    return;
  }
  size_t got = 0;
  bool over = false;
  auto readSome = [&](uint8_t* into, size_t room) -> ssize_t {
    for (;;) {
      ssize_t n = read(STDIN_FILENO, into, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) LevelError(level, std::string("cannot read: ") + dos::ErrorText(errno));
      return n;
    }
  };
  while (got < kBlock && !over) {
    ssize_t n = readSome(ahead + got, kBlock - got);
    if (n < 0) return;
    if (n == 0) over = true;
    got += static_cast<size_t>(n);
  }
  if (archives) {
    Sample sample{ahead, got, nullptr, 0, nullptr, 0, -1, "-"};
    if (got >= kIsoAt + kIsoBytes) {
      sample.iso = ahead + kIsoAt;
      sample.isoLength = kIsoBytes;
    }
    if (Sniff(sample) != Kind::kNone) {
      Source stream{nullptr, STDIN_FILENO, false, 0, -1, ahead, got, nullptr};
      LookInto(session, STDIN_FILENO, &stream, 1, session.top, nullptr, nullptr, "-",
               platform::kContainerByContent);
      return;
    }
  }
  // Anything else is one file, held in memory as a member is and tested without a name.
  int fd = MemberFile(1);
  if (fd >= 0 && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)) fd = -1;
  if (fd < 0) {
    LevelError(level, std::string("not looked into: no memory file: ") + dos::ErrorText(errno));
    return;
  }
  uint8_t* block = Block(1);
  const uint8_t* data = ahead;
  size_t size = got;
  uint64_t total = 0;
  for (;;) {
    if (size > scan.maxMember - total) {
      LevelError(level, "not looked into: larger than " + SizeText(scan.maxMember) +
                            " (--max-member-size)");
      return;
    }
    total += size;
    for (size_t done = 0; done < size;) {
      ssize_t n = write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        LevelError(level, std::string("not looked into: cannot hold it in memory: ") +
                              dos::ErrorText(n < 0 ? errno : ENOSPC));
        return;
      }
      done += static_cast<size_t>(n);
    }
    if (over || block == nullptr) break;
    ssize_t n = readSome(block, kBlock);
    if (n < 0) return;
    if (n == 0) break;
    data = block;
    size = static_cast<size_t>(n);
  }
  TestMember(level, fd, nullptr, session.top, nullptr, nullptr);
}

}  // namespace

}  // namespace host::containers

namespace platform {

int16_t ContainersAvailable() {
  return 1;
}

int16_t IsContainerName(const char* name) {
  return host::containers::IsContainerExtension(FileNamePart(name)) ? 1 : 0;
}

int16_t ExamineContainer(const char* path, ContainerMode mode, const ContainerScan& scan) {
  if (scan.depth > kMaxContainerDepth) {
    std::string reason = "not looked into: containers nested more than " +
                         std::to_string(kMaxContainerDepth) + " deep";
    scan.error(scan.context, path, nullptr, nullptr, reason.c_str());
    return 1;
  }
  // A link named as a PATH is followed, as its test follows it; a walk yields none.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = ENXIO;
  }
  int copy = -1;
  if (fd < 0 && strstr(path, "//") != nullptr) {
    // A file inside a disk image: the DOS services read it, into memory as a member is.
    copy = host::containers::CopyThroughServices(path, scan);
    if (copy == -2) return 1;  // its error is reported
    fd = copy;
  }
  if (fd < 0) {
    // By content the file's own test reports what keeps it from being opened.
    if (mode == kContainerByContent) return 0;
    std::string reason = std::string("cannot open: ") + dos::ErrorText(errno);
    scan.error(scan.context, path, nullptr, nullptr, reason.c_str());
    return 1;
  }
  host::containers::Session session{nullptr, &scan, path,
                                    scan.expanded != nullptr ? *scan.expanded : 0, false};
  bool was = host::containers::LookInto(session, fd, nullptr, scan.depth, session.top, nullptr,
                                        nullptr, FileNamePart(path), mode);
  if (scan.expanded != nullptr) *scan.expanded = session.expanded;
  if (copy < 0) close(fd);
  return was ? 1 : 0;
}

void ExamineStandardInput(bool archives, const ContainerScan& scan) {
  host::containers::ExamineInput(archives, scan);
}

}  // namespace platform
