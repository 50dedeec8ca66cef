// bench_images [--dir BASE] [--files N] [--seed S]
//
// kestrum-scan on disk images against the same files in a folder.  A generated tree of N files
// (50 000 unless told, kept in BASE, /tmp by default) is copied by mtools into a FAT32 image of
// 2 GB (a sparse file, kept beside the tree); the figures are the best of three runs of
// kestrum-scan -j 1 and of kestrum-scan with its default jobs, with masks *.COM,*.EXE, over the
// folder and over the image, and their ratio (the goal: at most 1.5).  Then the time for a full
// 1.44 MB floppy image.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tree_gen.h"

namespace {

int Shell(const std::string& command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command).c_str());
}

// Seconds one run of kestrum-scan takes, its output thrown away; -1 when it failed (status 2).
double RunScan(const std::vector<std::string>& arguments) {
  fflush(stdout);
  pid_t pid = fork();
  double start = treegen::MonotonicSeconds();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTRUM_SCAN_BIN));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KESTRUM_SCAN_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = treegen::MonotonicSeconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) < 2 ? seconds : -1;
}

// The best of three runs, after an untimed one.
double Best(const std::vector<std::string>& arguments) {
  RunScan(arguments);
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    double t = RunScan(arguments);
    if (t < 0) return -1;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  treegen::BenchArgs args;
  args.files = 50000;
  if (!treegen::ParseBenchArgs(argc, argv, "bench_images", &args)) return 2;
  std::string root =
      args.base + "/kestrum-bench-" + std::to_string(args.files) + "-s" + std::to_string(args.seed);
  treegen::TreeOptions options;
  options.files = args.files;
  options.seed = args.seed;
  treegen::TreeStats stats;
  std::string error;
  if (treegen::EnsureTree(root, options, &stats, &error) != 0) {
    fprintf(stderr, "bench_images: %s\n", error.c_str());
    return 1;
  }
  // The image beside the tree, made once (mcopy keeps its work when it is complete).
  std::string image = root + ".fat32.img";
  if (!Exists(image + ".done")) {
    printf("copying %s into a FAT32 image of 2 GB...\n", root.c_str());
    fflush(stdout);
    unlink(image.c_str());
    if (Shell("mkfs.fat -F 32 -C '" + image + "' 2097152 >/dev/null") != 0 ||
        Shell("mcopy -s -Q -i '" + image + "' '" + root + "'/* ::/") != 0 ||
        Shell("touch '" + image + ".done'") != 0) {
      fprintf(stderr, "bench_images: cannot make the image (mkfs.fat, mcopy)\n");
      return 1;
    }
  }
  printf("%s\n", treegen::Summary(stats).c_str());
  const std::vector<std::string> masks = {"--masks", "*.COM,*.EXE"};
  for (const char* jobs : {"1", ""}) {
    std::vector<std::string> folder = masks, inImage = masks;
    if (jobs[0] != '\0') {
      folder.insert(folder.begin(), {"-j", jobs});
      inImage.insert(inImage.begin(), {"-j", jobs});
    }
    folder.push_back(root);
    inImage.push_back(image);
    double a = Best(folder);
    double b = Best(inImage);
    printf(
        "kestrum-scan %s: folder %.3f s, FAT32 image %.3f s, image / folder %.2f (goal: at most "
        "1.5)\n",
        jobs[0] != '\0' ? "-j 1" : "(default jobs)", a, b, a > 0 ? b / a : 0.0);
  }

  // A 1.44 MB floppy, full of the tree's first files.
  std::string floppy = root + ".floppy.img";
  if (!Exists(floppy + ".done")) {
    unlink(floppy.c_str());
    Shell("mkfs.fat -C '" + floppy + "' 1440 >/dev/null");
    // As many of the tree's top files as fit; mcopy stops at the first that does not.
    Shell("mcopy -s -Q -i '" + floppy + "' '" + root + "'/* ::/ >/dev/null 2>&1");
    Shell("touch '" + floppy + ".done'");
  }
  double t = Best({"--masks", "*.COM,*.EXE", floppy});
  printf("kestrum-scan on a full 1.44 MB floppy image: %.1f ms\n", t * 1000);
  return 0;
}
