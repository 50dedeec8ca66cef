// bench_archive [--dir BASE]
//
// kestrum-scan on a ZIP file of about 100 MB holding 10 000 programs (20 KB each, half of
// every one compressible, so that most of the file is deflated data; one in a hundred
// infected), against bsdtar -xOf ARCHIVE > /dev/null on the same file, which expands every
// member and does nothing else.  The file is made with zip under BASE (/tmp by default) on the
// first run and kept.  Prints the best of three warm runs of each, their ratio (the goal: at
// most 1.3), the members per second, and kestrum-scan's peak memory; checks that kestrum-scan
// finds every infected member.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/infected_file.h"

extern char** environ;

namespace {

constexpr int kMembers = 10000;
constexpr size_t kMemberSize = 20000;

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
  std::string out;
};

// Runs argv with standard output into a file (or /dev/null), and times it.
Outcome RunTimed(const std::vector<std::string>& argv, bool keepOutput) {
  char outPath[] = "/tmp/bench-archive-out-XXXXXX";
  int out = keepOutput ? mkstemp(outPath) : open("/dev/null", O_WRONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Outcome o;
  double start = Now();
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return o;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  o.seconds = Now() - start;
  o.peakKb = usage.ru_maxrss;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  if (keepOutput) {
    lseek(out, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0) o.out.append(buffer, static_cast<size_t>(n));
    unlink(outPath);
  }
  close(out);
  return o;
}

// The archive under base, made when it is not there yet.
bool EnsureArchive(const std::string& base, std::string* archive, int* infectedCount) {
  *archive = base + "/kestrum-archive-bench.zip";
  *infectedCount = kMembers / 100;
  struct stat st;
  if (stat(archive->c_str(), &st) == 0) return true;
  std::string dir = base + "/kestrum-archive-bench-src";
  std::string text;
  while (text.size() < kMemberSize / 2) text += "MOV AX,4C00h INT 21h ; the program ends here\r\n";
  text.resize(kMemberSize / 2);
  for (int i = 0; i < kMembers; ++i) {
    std::string sub = dir + "/D" + std::to_string(i / 500);
    mkdir(dir.c_str(), 0755);
    mkdir(sub.c_str(), 0755);
    std::string clean = infected::CleanCom(kMemberSize / 2, static_cast<uint32_t>(i)) + text;
    std::string bytes = i % 100 == 0 ? infected::Infect(clean.substr(0, kMemberSize - 1303),
                                                        static_cast<uint32_t>(i))
                                     : clean;
    char name[32];
    snprintf(name, sizeof name, "/P%05d.COM", i);
    FILE* f = fopen((sub + name).c_str(), "wb");
    if (f == nullptr) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string command = "cd '" + dir + "' && zip -q -r '" + *archive + ".part' . && mv '" +
                        *archive + ".part' '" + *archive + "' && cd / && rm -rf '" + dir + "'";
  return system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = "/tmp";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      base = argv[++i];
    } else {
      fprintf(stderr, "usage: bench_archive [--dir BASE]\n");
      return 2;
    }
  }
  std::string archive;
  int infectedCount = 0;
  if (!EnsureArchive(base, &archive, &infectedCount)) {
    fprintf(stderr, "bench_archive: cannot make the archive under %s (zip installed?)\n",
            base.c_str());
    return 1;
  }
  struct stat st;
  stat(archive.c_str(), &st);
  printf("archive: %s, %.1f MB, %d members of %zu bytes, %d infected\n", archive.c_str(),
         static_cast<double>(st.st_size) / 1e6, kMembers, kMemberSize, infectedCount);

  const std::vector<std::string> scan = {KESTRUM_SCAN_BIN, archive};
  const std::vector<std::string> bsdtar = {"/usr/bin/bsdtar", "-xOf", archive};
  Outcome warm = RunTimed(scan, true);
  size_t found = 0;
  for (size_t at = 0; (at = warm.out.find("TarnVirus.1303 FOUND", at)) != std::string::npos; ++at) {
    ++found;
  }
  if (warm.status != 1 || found != static_cast<size_t>(infectedCount)) {
    fprintf(stderr, "bench_archive: kestrum-scan found %zu of %d infected members (status %d)\n",
            found, infectedCount, warm.status);
    return 1;
  }
  RunTimed(bsdtar, false);
  Outcome bestScan, bestTar;
  for (int run = 0; run < 3; ++run) {
    Outcome s = RunTimed(scan, false);
    Outcome t = RunTimed(bsdtar, false);
    if (run == 0 || s.seconds < bestScan.seconds) bestScan = s;
    if (run == 0 || t.seconds < bestTar.seconds) bestTar = t;
  }
  printf("kestrum-scan ARCHIVE:            %7.3f s  %8.0f members/s  peak %ld KB\n",
         bestScan.seconds, kMembers / bestScan.seconds, bestScan.peakKb);
  printf("bsdtar -xOf ARCHIVE > /dev/null: %7.3f s  %8.0f members/s  peak %ld KB\n",
         bestTar.seconds, kMembers / bestTar.seconds, bestTar.peakKb);
  printf("ratio kestrum-scan / bsdtar:     %7.2f  (goal: at most 1.30)\n",
         bestScan.seconds / bestTar.seconds);
  return 0;
}
