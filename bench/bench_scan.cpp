// bench_scan [--dir BASE] [--files N] [--seed S] [--disinfect-only]
//
// Scans a generated tree of N files (100 000 by default, kept in BASE, /tmp by default, and
// reused by later runs) that holds infected COM and EXE files among clean ones, with
// kestrum-scan --masks "*.COM,*.EXE", with yara -r and the equivalent rule bench/tarnvirus.yar,
// and with a minimal C walk that makes only the system calls a test needs.  Prints the files
// per second of each and its ratio to kestrum-scan, from one run each after one untimed
// warm-up run, checks that each finds as many files as the tree holds infected ones and that
// kestrum-scan and yara find the same files, and prints kestrum-scan's peak memory on a tree
// of N / 10 files and on the tree of N files.  Then, against the minimal walk on one thread:
// kestrum-scan -j 1 with the default mask and with all five masks against the minimal walk
// making the same reads (the end of the file included), and the -j curve (1, 2, 4, 8, 15)
// against the minimal walk on as many threads (warm: the medians of seven runs of each, the
// two taken in turn, so that a machine whose speed drifts weighs on both alike) and,
// where the system lets the page cache be emptied of the tree (posix_fadvise), on evicted data.
// Last, --disinfect on N / 10 infected COM files at -j 1 and -j 8 (a fresh tree each run, written
// through to the disk before the run), in microseconds a repair; --disinfect-only prints that
// figure alone, without the other runs.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tree_gen.h"

namespace {

struct Tree {
  std::string root;
  uint64_t files = 0;
  uint64_t matching = 0;  // COM and EXE files, infected ones included
  uint64_t infected = 0;
};

// One in twenty programs infected.
treegen::TreeOptions Options(uint64_t files, uint64_t seed) {
  treegen::TreeOptions options;
  options.files = files;
  options.seed = seed;
  unsigned programs = 0;
  for (int k = 0; k < treegen::kContentKindCount; ++k) {
    const char* ext = treegen::Kind(static_cast<treegen::ContentKind>(k)).extension;
    if (strcmp(ext, "COM") == 0 || strcmp(ext, "EXE") == 0) programs += options.weights[k];
  }
  options.weights[treegen::kComInfected] = programs / 40 + 1;
  options.weights[treegen::kExeInfected] = programs / 40 + 1;
  return options;
}

// The tree for (files, seed) under base, reused when a complete one is there.
bool EnsureTree(const std::string& base, uint64_t files, uint64_t seed, Tree* tree) {
  tree->root = base + "/kestrum-scan-bench-" + std::to_string(files) + "-s" + std::to_string(seed);
  treegen::TreeStats stats;
  std::string error;
  if (treegen::EnsureTree(tree->root, Options(files, seed), &stats, &error) != 0) {
    fprintf(stderr, "bench_scan: %s\n", error.c_str());
    return false;
  }
  tree->files = stats.files;
  tree->matching = 0;
  for (int k = 0; k < treegen::kContentKindCount; ++k) {
    const char* ext = treegen::Kind(static_cast<treegen::ContentKind>(k)).extension;
    if (strcmp(ext, "COM") == 0 || strcmp(ext, "EXE") == 0) tree->matching += stats.kinds[k];
  }
  tree->infected = stats.kinds[treegen::kComInfected] + stats.kinds[treegen::kExeInfected];
  return true;
}

struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
  std::string out;
};

// Runs a program under peak_rss, with its standard output read through a pipe and its standard
// error thrown away.
Outcome RunProgram(const std::vector<std::string>& argv) {
  Outcome o;
  char peakFile[] = "/tmp/kestrum-bench-peak-XXXXXX";
  int peakFd = mkstemp(peakFile);
  if (peakFd < 0) return o;
  close(peakFd);
  int fds[2];
  if (pipe(fds) != 0) return o;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> full = {PEAK_RSS_BIN, peakFile};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  double start = treegen::MonotonicSeconds();
  pid_t pid;
  int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    unlink(peakFile);
    fprintf(stderr, "bench_scan: cannot run %s\n", args[0]);
    return o;
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.seconds = treegen::MonotonicSeconds() - start;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* f = fopen(peakFile, "r")) {
    if (fscanf(f, "%ld", &o.peakKb) != 1) o.peakKb = 0;
    fclose(f);
  }
  unlink(peakFile);
  return o;
}

uint64_t CountLines(const std::string& text) {
  uint64_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The paths of the lines of text that have the prefix and the suffix, sorted.
std::vector<std::string> FoundPaths(const std::string& text, const std::string& prefix,
                                    const std::string& suffix) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() >= prefix.size() + suffix.size() &&
        line.compare(0, prefix.size(), prefix) == 0 &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.push_back(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> KestrumScan(const std::string& root) {
  return {KESTRUM_SCAN_BIN, "--masks", "*.COM,*.EXE", root};
}

// The shortest of runs runs (after one untimed one).
double Best(const std::vector<std::string>& argv, int runs) {
  RunProgram(argv);
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    double t = RunProgram(argv).seconds;
    if (i == 0 || t < best) best = t;
  }
  return best;
}

// The medians of runs runs of a and of b taken in turn (after one untimed run of each), so that
// a machine whose speed drifts weighs on both alike.
struct Pair {
  double a, b;
};
Pair MediansInTurn(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs) {
  RunProgram(a);
  RunProgram(b);
  std::vector<double> as, bs;
  for (int i = 0; i < runs; ++i) {
    as.push_back(RunProgram(a).seconds);
    bs.push_back(RunProgram(b).seconds);
  }
  std::sort(as.begin(), as.end());
  std::sort(bs.begin(), bs.end());
  return {as[as.size() / 2], bs[bs.size() / 2]};
}

int EvictOne(const char* path, const struct stat*, int type, struct FTW*) {
  int fd = open(path, O_RDONLY | (type == FTW_D ? O_DIRECTORY : 0));
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

// Whether the first page of a file is in the page cache.
bool Resident(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return true;
  void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return true;
  unsigned char in = 1;
  bool resident = mincore(map, 4096, &in) != 0 || (in & 1) != 0;
  munmap(map, 4096);
  return resident;
}

// Asks the system to drop the tree's files and directories from the page cache; false when a
// file read just before is still there afterwards.
bool Evict(const std::string& root, const std::string& probe) {
  RunProgram({MINIMAL_WALK_BIN, root});
  nftw(root.c_str(), EvictOne, 64, FTW_PHYS);
  return !Resident(probe);
}

// Any COM file below root, to see whether eviction works.
std::string SomeFile(const std::string& dir) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR && found.empty()) found = SomeFile(dir + "/" + name);
      if (e->d_type == DT_REG && name.size() > 4 && name.substr(name.size() - 4) == ".COM") {
        found = dir + "/" + name;
      }
      if (!found.empty()) break;
    }
    closedir(d);
  }
  return found;
}

// --disinfect on a fresh tree of files / 10 infected COM files for each run, at -j 1 and -j 8,
// against the scan of the same tree without repairs.  0, or 1 when no tree could be made.
int Repairs(const std::string& base, uint64_t files, uint64_t seed) {
  const uint64_t sick = files / 10;
  treegen::TreeOptions options;
  options.files = sick;
  options.seed = seed;
  for (unsigned& w : options.weights) w = 0;
  options.weights[treegen::kComInfected] = 1;
  const std::string root = base + "/kestrum-scan-bench-repairs";
  auto fresh = [&] {
    nftw(root.c_str(), RemoveOne, 64, FTW_DEPTH | FTW_PHYS);
    treegen::TreeStats stats;
    std::string error;
    if (treegen::GenerateTree(root, options, &stats, &error) != 0) {
      fprintf(stderr, "bench_scan: %s\n", error.c_str());
      return false;
    }
    // On the disk, so that a run's flushes write its repairs, not the tree just made, and in
    // the page cache, as the other figures.
    sync();
    RunProgram({MINIMAL_WALK_BIN, root});
    return true;
  };
  printf("\n--disinfect on %llu infected files (a fresh tree each run, best of 5):\n",
         static_cast<unsigned long long>(sick));
  if (!fresh()) return 1;
  double scan = Best({KESTRUM_SCAN_BIN, "-j", "1", root}, 3);
  for (const char* j : {"1", "8"}) {
    double best = 0;
    for (int run = 0; run < 5 && fresh(); ++run) {
      double t = RunProgram({KESTRUM_SCAN_BIN, "-j", j, "--disinfect", root}).seconds;
      if (run == 0 || t < best) best = t;
    }
    printf(
        "  -j %s %.3f s, %.1f microseconds a repair (the scan alone, -j 1: %.3f s, %.1f a "
        "file)\n",
        j, best, best * 1e6 / static_cast<double>(sick), scan,
        scan * 1e6 / static_cast<double>(sick));
  }
  nftw(root.c_str(), RemoveOne, 64, FTW_DEPTH | FTW_PHYS);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --disinfect-only is this program's own; the rest are every benchmark's.
  bool disinfectOnly = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && strcmp(argv[i], "--disinfect-only") == 0) {
      disinfectOnly = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  treegen::BenchArgs args;
  if (!treegen::ParseBenchArgs(static_cast<int>(rest.size()), rest.data(), "bench_scan", &args)) {
    return 2;
  }
  const std::string& base = args.base;
  uint64_t files = args.files, seed = args.seed;
  if (disinfectOnly) return Repairs(base, files, seed);
  Tree small, tree;
  if (!EnsureTree(base, files / 10, seed, &small) || !EnsureTree(base, files, seed, &tree)) {
    return 1;
  }
  printf("tree: %llu files, %llu COM/EXE, %llu infected\n",
         static_cast<unsigned long long>(tree.files),
         static_cast<unsigned long long>(tree.matching),
         static_cast<unsigned long long>(tree.infected));

  struct Contender {
    const char* name;
    std::vector<std::string> argv;
    Outcome outcome;
    uint64_t found = 0;
  };
  Contender contenders[] = {
      {"kestrum-scan", KestrumScan(tree.root), {}, 0},
      {"yara -r", {"yara", "-r", KESTRUM_SOURCE_DIR "/bench/tarnvirus.yar", tree.root}, {}, 0},
      {"minimal walk", {MINIMAL_WALK_BIN, tree.root}, {}, 0},
  };
  for (Contender& c : contenders) RunProgram(c.argv);  // warm-up
  for (Contender& c : contenders) c.outcome = RunProgram(c.argv);

  contenders[0].found = CountLines(contenders[0].outcome.out);
  contenders[1].found = CountLines(contenders[1].outcome.out);
  unsigned long long tested = 0, infected = 0;
  sscanf(contenders[2].outcome.out.c_str(), "%llu %llu", &tested, &infected);
  contenders[2].found = infected;

  const double reference = contenders[0].outcome.seconds;
  bool agree = true;
  printf("%-14s %12s %10s %14s %10s %8s\n", "", "files/s", "seconds", "ratio to scan", "found",
         "peak kB");
  for (const Contender& c : contenders) {
    printf("%-14s %12.0f %10.3f %14.2f %10llu %8ld\n", c.name,
           static_cast<double>(tree.files) / c.outcome.seconds, c.outcome.seconds,
           c.outcome.seconds / reference, static_cast<unsigned long long>(c.found),
           c.outcome.peakKb);
    if (c.found != tree.infected) agree = false;
  }
  printf(
      "(files/s counts every file of the tree; yara reads them all, the others only the "
      "%llu COM/EXE files)\n",
      static_cast<unsigned long long>(tree.matching));

  Outcome smallRun = RunProgram(KestrumScan(small.root));
  printf("kestrum-scan peak memory: %ld kB on %llu files, %ld kB on %llu files\n", smallRun.peakKb,
         static_cast<unsigned long long>(small.files), contenders[0].outcome.peakKb,
         static_cast<unsigned long long>(tree.files));
  {
    std::vector<std::string> one = KestrumScan(small.root);
    one.insert(one.begin() + 1, {"-j", "1"});
    Outcome smallOne = RunProgram(one);
    one.back() = tree.root;
    Outcome bigOne = RunProgram(one);
    printf("kestrum-scan -j 1 peak memory: %ld kB on %llu files, %ld kB on %llu files\n",
           smallOne.peakKb, static_cast<unsigned long long>(small.files), bigOne.peakKb,
           static_cast<unsigned long long>(tree.files));
  }

  printf(
      "\nkestrum-scan -j 1 against the minimal walk with the same reads (--tail: the end of the "
      "file too; warm, medians of 7 runs of each in turn):\n");
  struct MaskSet {
    const char* masks;
    const char* extensions;
  };
  for (const MaskSet& m :
       {MaskSet{"*.COM", "COM"}, MaskSet{"*.COM,*.EXE,*.SYS,*.BIN,*.OBJ", "COM,EXE,SYS,BIN,OBJ"}}) {
    const Pair p = MediansInTurn({KESTRUM_SCAN_BIN, "-j", "1", "--masks", m.masks, tree.root},
                                 {MINIMAL_WALK_BIN, "--tail", tree.root, m.extensions}, 7);
    const double scan = p.a, walk = p.b;
    printf("  %-30s kestrum-scan %.3f s, minimal walk %.3f s, ratio %.2f\n", m.masks, scan, walk,
           scan / walk);
  }

  // Each -j N against the minimal parallel walk at N threads (threads that walk directories
  // themselves and open files relative to them), with the same reads.
  const char* curve[] = {"1", "2", "4", "8", "15"};
  auto floorWalk = [&](const char* j) {
    return std::vector<std::string>{MINIMAL_WALK_BIN, "--tail", "--threads", j, tree.root};
  };
  auto scanWith = [&](const char* j) {
    return std::vector<std::string>{KESTRUM_SCAN_BIN, "-j", j, "--masks", "*.COM,*.EXE", tree.root};
  };
  printf(
      "\n-j curve, --masks *.COM,*.EXE, against the minimal parallel walk at N threads "
      "(warm, medians of 7 runs of each in turn):\n");
  double single = 0;
  for (const char* j : curve) {
    const Pair p = MediansInTurn(scanWith(j), floorWalk(j), 7);
    const double t = p.a, floor = p.b;
    if (single == 0) single = t;
    printf("  -j %-2s %.3f s, %.2f of -j 1; minimal walk on %2s threads %.3f s, ratio %.2f\n", j, t,
           t / single, j, floor, t / floor);
  }
  std::string probe = SomeFile(tree.root);
  if (!probe.empty() && Evict(tree.root, probe)) {
    printf(
        "\n-j curve, --masks *.COM,*.EXE (evicted from the page cache before each run), against "
        "the minimal parallel walk at N threads:\n");
    single = 0;
    for (const char* j : curve) {
      Evict(tree.root, probe);
      double floor = RunProgram(floorWalk(j)).seconds;
      Evict(tree.root, probe);
      double t = RunProgram(scanWith(j)).seconds;
      if (single == 0) single = t;
      printf("  -j %-2s %.3f s, %.2f of -j 1; minimal walk on %2s threads %.3f s, ratio %.2f\n", j,
             t, t / single, j, floor, t / floor);
    }
  } else {
    printf("\n(the page cache keeps the tree's files here: no evicted figures)\n");
  }
  Repairs(base, files, seed);

  // Not only as many: the same files.
  if (FoundPaths(contenders[0].outcome.out, "", ": TarnVirus.1303 FOUND") !=
      FoundPaths(contenders[1].outcome.out, "TarnVirus_1303 ", "")) {
    printf("MISMATCH: kestrum-scan and yara found different files\n");
    agree = false;
  }
  if (!agree) {
    printf("MISMATCH: the tree holds %llu infected files\n",
           static_cast<unsigned long long>(tree.infected));
    return 1;
  }
  return 0;
}
