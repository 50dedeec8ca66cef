// Deterministic test trees: nested directories holding COM files with various first bytes,
// EXE and text files and files without an extension, under mixed-case names.  The same seed
// and options always give the same tree (names, contents and directory structure).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace treegen {

// What a generated file holds.  To add a kind: an enumerator before kContentKindCount, its
// row in the table of tree_gen.cpp (name, extension, default weight) and its case in
// MakeContent.
enum ContentKind : uint8_t {
  kComNearJump,   // a COM file starting with a near jump (E9h, displacement inside the file)
  kComNearCall,   // a COM file starting with a near call (E8h)
  kComShortJump,  // a COM file starting with a short jump (EBh)
  kComMzHeader,   // a file named .COM that holds an EXE ("MZ") header
  kComOtherCode,  // a COM file starting with some other instruction
  kExeProgram,    // an .EXE file with an "MZ" header
  kTextFile,      // a .TXT file
  kNoExtension,   // a file whose name has no extension
  kComInfected,   // a COM file infected by TarnVirus.1303 (tests/support/infected_file.h)
  kExeInfected,   // an EXE file infected the same way, so it no longer starts with "MZ"
  kContentKindCount
};

struct KindInfo {
  const char* name;       // for summaries: "com-e9", "exe", ...
  const char* extension;  // "COM", "EXE", "TXT" or "" (written in mixed case)
  unsigned weight;        // default share among the files
};
const KindInfo& Kind(ContentKind kind);

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, bound); bound > 0.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

 private:
  uint64_t state_;
};

// The bytes of a file of the kind.  For an infected kind, *cleanOriginal (when given)
// receives the file as it was before the infection, which is what a repair must give back.
std::string MakeContent(ContentKind kind, Rng& rng, std::string* cleanOriginal = nullptr);

struct TreeOptions {
  TreeOptions();
  uint64_t files = 1000;  // files in the whole tree
  uint64_t seed = 1;
  unsigned maxFilesPerDir = 60;         // each directory holds 0 to this many
  unsigned maxSubdirs = 5;              // each directory has 0 to this many subdirectories
  unsigned maxDepth = 8;                // directory levels below the root
  unsigned weights[kContentKindCount];  // the kinds' shares, from the table by default
  // When set, receives the path and the clean original of every infected file written.
  std::map<std::string, std::string>* infectedOriginals = nullptr;
};

struct TreeStats {
  uint64_t files = 0;
  uint64_t directories = 0;  // the root not counted
  uint64_t bytes = 0;
  uint64_t kinds[kContentKindCount] = {};
  // Files whose name has the extension COM in any case.
  uint64_t ComFiles() const;
};

// Writes the tree into root, which must not exist or be empty.  0, or -1 with a message in
// *error.
int GenerateTree(const std::string& root, const TreeOptions& options, TreeStats* stats,
                 std::string* error);

// A tree that benchmarks keep between runs: when root holds a complete tree written with the
// same options (its marker file says so), its stats are read back; otherwise whatever is at
// root is removed and the tree written anew, with progress on standard output.  0, or -1 with
// a message in *error.
int EnsureTree(const std::string& root, const TreeOptions& options, TreeStats* stats,
               std::string* error);

// The arguments of the benchmarks that run over kept trees: [--dir BASE] [--files N]
// [--seed S], BASE /tmp, N 100 000 and S 1 when not given.
struct BenchArgs {
  std::string base = "/tmp";
  uint64_t files = 100000;
  uint64_t seed = 1;
};

// Reads argv into *args; false, after a usage line naming program on standard error, for an
// argument it does not know or an option without its value.
bool ParseBenchArgs(int argc, char** argv, const char* program, BenchArgs* args);

// Seconds on the monotonic clock, for timing benchmark runs.
double MonotonicSeconds();

// A one-line summary of the stats ("100000 files in 4321 directories, ...").
std::string Summary(const TreeStats& stats);

}  // namespace treegen
