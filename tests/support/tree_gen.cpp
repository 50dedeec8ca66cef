/*
 * Builds a pseudo-random file tree from a seed and can keep it on disk between runs. One Generator
 * carries the random stream, the name counter and the count of files still owed, and FillDir and
 * MakeSubdir call each other to walk down the levels until that count reaches zero. Names, kinds,
 * sizes and contents come from the same stream, so adding or removing one draw changes what
 * follows it. EnsureTree wraps GenerateTree with a marker file, written last, that records the
 * options and the resulting stats.
 */
#include "tests/support/tree_gen.h"

#include "tests/support/infected_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace treegen {

namespace {

// Indexed by ContentKind, so the rows must stay in the enumerators' order. The default weights add
// up to 100 and read as percentages; a weight of 0 is never picked.
const KindInfo kKinds[kContentKindCount] = {
    {"com-e9", "COM", 30},
    {"com-e8", "COM", 6},
    {"com-eb", "COM", 8},
    {"com-mz", "COM", 3},
    {"com-other", "COM", 8},
    {"exe", "EXE", 20},
    {"txt", "TXT", 15},
    {"noext", "", 10},
    // Infected programs only where a tree asks for them.
    {"com-infected", "COM", 0},
    {"exe-infected", "EXE", 0},
};

const char* const kStems[] = {"game",   "PAC",    "Tool",   "edit",    "setup", "Mouse",
                              "chkdsk", "FORMAT", "tetris", "Util",    "x",     "command",
                              "KEYB",   "doom",   "Run me", "Start-up"};
const char* const kDirStems[] = {"DOS", "games",   "Util", "bin",      "Old.Dir",
                                 "src", "WINDOWS", "tmp",  "My Files", ".hidden"};

// The extension in one of four spellings.
std::string MixCase(const char* text, Rng& rng) {
  std::string s = text;
  // One draw whatever the text. "FORMAT" becomes "FORMAT", "format", "Format" or "fORMAT".
  switch (rng.Below(4)) {
    case 0:
      break;  // upper case
    case 1:
      for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      break;
    case 2:
      for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
      }
      break;
    default:
      if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
      break;
  }
  return s;
}

// Tops s up to size with one draw per byte; bytes already there stay.
void Fill(std::string& s, size_t size, Rng& rng) {
  while (s.size() < size) s.push_back(static_cast<char>(rng.Below(256)));
}

// A minimal EXE header: "MZ", sizes that agree with the file, no relocations, two header
// paragraphs, and the entry point at the start of the load module.
std::string ExeImage(size_t size, Rng& rng) {
  // The 32-byte header must fit and leave a load module behind it, so smaller requests are raised
  // before the size fields are computed.
  if (size < 64) size = 64;
  std::string s(32, '\0');
  // Stores a 16-bit value low byte first, as the EXE header wants it.
  auto word = [&s](size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  s[0] = 'M';
  s[1] = 'Z';
  // Bytes in the last 512-byte page, then pages rounded up: 600 bytes give 88 and 2. An exact 512
  // gives 0 and 1, where 0 means a full last page.
  word(2, static_cast<unsigned>(size % 512));
  word(4, static_cast<unsigned>((size + 511) / 512));
  // Must agree with the 32 zero bytes s starts with: two paragraphs of 16.
  word(8, 2);        // header paragraphs
  word(10, 0x10);    // minimum extra paragraphs
  word(12, 0xFFFF);  // maximum
  word(16, 0x100);   // SP
  word(20, 0);       // IP
  word(22, 0);       // CS
  word(24, 0x1C);    // relocation table offset
  Fill(s, size, rng);
  return s;
}

// The first five members are set by position in GenerateTree, so their order matters. Files and
// directories share serial, which keeps every generated name unique.
struct Generator {
  const TreeOptions& options;
  TreeStats* stats;
  std::string* error;
  Rng rng;
  uint64_t remaining;
  uint64_t serial = 0;
  unsigned totalWeight = 0;

  // Walks the weights, taking each off r until r falls inside one. With the default weights r = 37
  // leaves 7 after com-e9 and 1 after com-e8, which is below 8, so com-eb is chosen. The last
  // return is reached only if totalWeight is not the sum of the weights.
  ContentKind PickKind() {
    uint32_t r = rng.Below(totalWeight);
    for (int k = 0; k < kContentKindCount; ++k) {
      if (r < options.weights[k]) return static_cast<ContentKind>(k);
      r -= options.weights[k];
    }
    return kNoExtension;
  }

  // About one name in forty gets a leading dot. The number goes before the extension, as in
  // "Tool17.com".
  std::string FileName(ContentKind kind) {
    const char* stem = kStems[rng.Below(sizeof kStems / sizeof kStems[0])];
    char number[24];
    snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(serial++));
    std::string name = (rng.Below(40) == 0 ? "." : "") + MixCase(stem, rng) + number;
    if (*Kind(kind).extension) name += "." + MixCase(Kind(kind).extension, rng);
    return name;
  }

  bool WriteFile(const std::string& dir, ContentKind kind) {
    std::string path = dir + "/" + FileName(kind);
    std::string clean;
    std::string bytes = MakeContent(kind, rng, &clean);
    // MakeContent leaves this string empty for kinds that are not infected, so only infected files
    // enter the map.
    if (options.infectedOriginals != nullptr && !clean.empty()) {
      (*options.infectedOriginals)[path] = clean;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(path);
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close is tested first so that the descriptor is released after a failed write too.
    if (close(fd) != 0 || !ok) return Fail(path);
    ++stats->files;
    stats->bytes += bytes.size();
    ++stats->kinds[kind];
    --remaining;
    return true;
  }

  bool MakeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) return Fail(path);
    ++stats->directories;
    return true;
  }

  // Reads errno, so call it before anything else can change it. Returning false lets callers pass
  // the failure straight up.
  bool Fail(const std::string& path) {
    *error = path + ": " + strerror(errno);
    return false;
  }

  // A directory's files, then its subdirectories, each filled before the next is made.
  bool FillDir(const std::string& dir, unsigned depth) {
    // One directory in eight holds no files; the others get 1 to maxFilesPerDir, or fewer when the
    // tree's quota runs out.
    unsigned count = rng.Below(8) == 0 ? 0 : 1 + rng.Below(options.maxFilesPerDir);
    for (unsigned i = 0; i < count && remaining > 0; ++i) {
      if (!WriteFile(dir, PickKind())) return false;
    }
    // The root is depth 0, so a directory at maxDepth still gets files but no subdirectories.
    if (depth >= options.maxDepth) return true;
    unsigned subdirs = rng.Below(options.maxSubdirs + 1);
    for (unsigned i = 0; i < subdirs && remaining > 0; ++i) {
      if (!MakeSubdir(dir, depth)) return false;
    }
    return true;
  }

  bool MakeSubdir(const std::string& dir, unsigned depth) {
    const char* stem = kDirStems[rng.Below(sizeof kDirStems / sizeof kDirStems[0])];
    char number[24];
    snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(serial++));
    std::string sub = dir + "/" + stem + number;
    return MakeDir(sub) && FillDir(sub, depth + 1);
  }
};

}  // namespace

const KindInfo& Kind(ContentKind kind) {
  // A value past the last kind falls back to the row without an extension rather than reading
  // beyond the table.
  return kKinds[kind < kContentKindCount ? kind : kNoExtension];
}

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string MakeContent(ContentKind kind, Rng& rng, std::string* cleanOriginal) {
  // Cleared first, so an empty result tells the caller that nothing was infected.
  if (cleanOriginal != nullptr) cleanOriginal->clear();
  // The draw of 0 to 4 relies on the five COM kinds standing first and together in the enum. The
  // kind chosen is never an infected one, so the recursion goes one level deep.
  if (kind == kComInfected || kind == kExeInfected) {
    // A clean program of one of the COM kinds, or an EXE, with the body appended.
    ContentKind cleanKind =
        kind == kExeInfected ? kExeProgram : static_cast<ContentKind>(kComNearJump + rng.Below(5));
    std::string clean = MakeContent(cleanKind, rng);
    std::string sick = infected::Infect(clean, static_cast<uint32_t>(rng.Next()));
    if (cleanOriginal != nullptr) *cleanOriginal = clean;
    return sick;
  }
  size_t size = 16 + rng.Below(600);
  std::string s;
  switch (kind) {
    case kComNearJump: {
      // The displacement counts from the end of the 3-byte jump. For size 16 it is 0 to 12,
      // landing on offsets 3 to 15, all inside the file.
      unsigned target = rng.Below(static_cast<uint32_t>(size - 3));
      s.push_back('\xE9');
      s.push_back(static_cast<char>(target & 0xFF));
      s.push_back(static_cast<char>(target >> 8));
      break;
    }
    // Only the opcode is fixed; the displacement comes from the random fill and may point
    // anywhere.
    case kComNearCall:
      s.push_back('\xE8');
      break;
    case kComShortJump:
      s.push_back('\xEB');
      // Stays below 127, so the signed displacement is a forward jump, and below size - 2, so it
      // lands inside the file.
      s.push_back(
          static_cast<char>(rng.Below(static_cast<uint32_t>(size - 2 < 127 ? size - 2 : 127))));
      break;
    // Same content for both; only the extension from the table differs.
    case kComMzHeader:
    case kExeProgram:
      return ExeImage(size, rng);
    case kComOtherCode: {
      // mov ah, 9 / mov ax, ... / push cs / int 20h: anything but a jump, a call or "MZ".
      const char firsts[] = {'\xB4', '\xB8', '\x0E', '\xCD', '\xFA', '\x33', '\x8C'};
      s.push_back(firsts[rng.Below(sizeof firsts)]);
      break;
    }
    case kTextFile:
    case kNoExtension:
      // Adds whole lines, so the file may end a little past size.
      while (s.size() < size) {
        s += "Line ";
        s += std::to_string(rng.Below(100000));
        s += kind == kTextFile ? " of some text.\r\n" : " plain data\n";
      }
      return s;
    case kComInfected:
    case kExeInfected:
    case kContentKindCount:
      break;
  }
  Fill(s, size, rng);
  return s;
}

TreeOptions::TreeOptions() {
  for (int k = 0; k < kContentKindCount; ++k) weights[k] = kKinds[k].weight;
}

uint64_t TreeStats::ComFiles() const {
  uint64_t n = 0;
  for (int k = 0; k < kContentKindCount; ++k) {
    // Compares the table's upper-case spelling, not the names on disk, so MZ-headed and infected
    // COM files count too.
    if (strcmp(Kind(static_cast<ContentKind>(k)).extension, "COM") == 0) n += kinds[k];
  }
  return n;
}

int GenerateTree(const std::string& root, const TreeOptions& options, TreeStats* stats,
                 std::string* error) {
  *stats = TreeStats();
  if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = root + ": " + strerror(errno);
    return -1;
  }
  if (DIR* d = opendir(root.c_str())) {
    int entries = 0;
    while (readdir(d) != nullptr) ++entries;
    closedir(d);
    // readdir also returns "." and "..", so an empty directory gives two entries.
    if (entries > 2) {
      *error = root + ": not empty";
      return -1;
    }
  } else {
    *error = root + ": " + strerror(errno);
    return -1;
  }
  Generator g{options, stats, error, Rng(options.seed), options.files};
  for (int k = 0; k < kContentKindCount; ++k) g.totalWeight += options.weights[k];
  // Either zero would end in Below(0), a division by zero.
  if (g.totalWeight == 0 || options.maxFilesPerDir == 0) {
    *error = "no kinds of file to write";
    return -1;
  }
  if (!g.FillDir(root, 0)) return -1;
  // The first descent may end with files still owed. Further subtrees are hung on the root until
  // none are, so the root can have more than maxSubdirs subdirectories.
  while (g.remaining > 0) {
    if (!g.MakeSubdir(root, 0)) return -1;
  }
  return 0;
}

namespace {

const char kMarker[] = "/.kestrum-tree";

// Works because EnsureTree walks with FTW_DEPTH, which visits a directory after its contents. A
// nonzero result stops the walk, and GenerateTree then reports the root as not empty.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// Everything that decides the tree's content, as one line.
std::string Fingerprint(const TreeOptions& o) {
  // infectedOriginals is left out because it only receives results.
  std::string s = "files=" + std::to_string(o.files) + " seed=" + std::to_string(o.seed) +
                  " dir=" + std::to_string(o.maxFilesPerDir) + "/" + std::to_string(o.maxSubdirs) +
                  "/" + std::to_string(o.maxDepth) + " weights=";
  for (int k = 0; k < kContentKindCount; ++k) s += std::to_string(o.weights[k]) + ",";
  return s;
}

// ParseStats reads these numbers back in the same order; change both together.
std::string StatsLine(const TreeStats& s) {
  std::string line =
      std::to_string(s.files) + " " + std::to_string(s.directories) + " " + std::to_string(s.bytes);
  for (int k = 0; k < kContentKindCount; ++k) line += " " + std::to_string(s.kinds[k]);
  return line;
}

// May leave *s half filled on failure; GenerateTree resets it before the rebuild.
bool ParseStats(const char* line, TreeStats* s) {
  int used = 0;
  if (sscanf(line, "%" SCNu64 " %" SCNu64 " %" SCNu64 "%n", &s->files, &s->directories, &s->bytes,
             &used) != 3) {
    return false;
  }
  for (int k = 0; k < kContentKindCount; ++k) {
    // Skips what the previous sscanf consumed: after "3 1 90" used is 6, and line then starts at
    // the first kind's count.
    line += used;
    if (sscanf(line, " %" SCNu64 "%n", &s->kinds[k], &used) != 1) return false;
  }
  return true;
}

}  // namespace

bool ParseBenchArgs(int argc, char** argv, const char* program, BenchArgs* args) {
  // Options come in pairs. A last option without a value leaves value null and falls through to
  // the usage line.
  for (int i = 1; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value != nullptr && strcmp(argv[i], "--dir") == 0) {
      args->base = value;
    } else if (value != nullptr && strcmp(argv[i], "--files") == 0) {
      args->files = strtoull(value, nullptr, 10);
    } else if (value != nullptr && strcmp(argv[i], "--seed") == 0) {
      args->seed = strtoull(value, nullptr, 10);
    } else {
      fprintf(stderr, "usage: %s [--dir BASE] [--files N] [--seed S]\n", program);
      return false;
    }
  }
  return true;
}

double MonotonicSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int EnsureTree(const std::string& root, const TreeOptions& options, TreeStats* stats,
               std::string* error) {
  const std::string marker = root + kMarker;
  // fgets keeps the newline, so the expected line needs one to compare equal.
  const std::string fingerprint = Fingerprint(options) + "\n";
  if (FILE* f = fopen(marker.c_str(), "r")) {
    char first[1024] = "", second[1024] = "";
    bool ok = fgets(first, sizeof first, f) != nullptr && fgets(second, sizeof second, f) &&
              fingerprint == first && ParseStats(second, stats);
    fclose(f);
    if (ok) {
      printf("reusing %s\n", root.c_str());
      return 0;
    }
  }
  // Not there, written with other options, or left incomplete by an interrupted run.
  nftw(root.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
  printf("writing %s ...\n", root.c_str());
  // Shows the message before the long write even when standard output is buffered.
  fflush(stdout);
  double start = MonotonicSeconds();
  if (GenerateTree(root, options, stats, error) != 0) return -1;
  printf("  %s (%.1f s)\n", Summary(*stats).c_str(), MonotonicSeconds() - start);
  // Written only after GenerateTree succeeds, so a run cut short leaves no marker and the next
  // call starts over.
  FILE* f = fopen(marker.c_str(), "w");
  if (f == nullptr) {
    *error = marker + ": " + strerror(errno);
    return -1;
  }
  fprintf(f, "%s%s\n", fingerprint.c_str(), StatsLine(*stats).c_str());
  fclose(f);
  return 0;
}

std::string Summary(const TreeStats& stats) {
  std::string s = std::to_string(stats.files) + " files (" + std::to_string(stats.ComFiles()) +
                  " COM) in " + std::to_string(stats.directories) + " directories, " +
                  std::to_string(stats.bytes) + " bytes:";
  for (int k = 0; k < kContentKindCount; ++k) {
    s += " " + std::string(Kind(static_cast<ContentKind>(k)).name) + " " +
         std::to_string(stats.kinds[k]);
  }
  return s;
}

}  // namespace treegen
