// bench_kestrum [--dir BASE] [--files N] [--seed S]
//
// Runs kestrum itself on a generated tree of N files without infected ones (100 000 by
// default, kept in BASE, /tmp by default, and reused by later runs), on a pseudo-terminal of
// 80 x 25 that answers the About window and the closing prompt with a key each, and the
// minimal C walk on the same tree.  Prints the seconds from the About window's key to the
// closing prompt, the minimal walk's seconds and their ratio, and the bytes kestrum sent to the
// terminal during the scan and per file; one untimed warm-up run of each comes first, then five
// runs of each in turn, of which the medians are printed.  The bytes stay bounded by the
// presenter's frame rate, not by the number of files.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/tree_gen.h"

namespace {

// Only programs that kestrum tests (COM files) and files it passes over: no infected file, so
// the run needs no answer but the two keys.
treegen::TreeOptions Options(uint64_t files, uint64_t seed) {
  treegen::TreeOptions options;
  options.files = files;
  options.seed = seed;
  options.weights[treegen::kComInfected] = 0;
  options.weights[treegen::kExeInfected] = 0;
  options.weights[treegen::kExeProgram] = 0;  // the minimal walk would test them, kestrum not
  return options;
}

struct KestrumRun {
  double scanSeconds = -1;  // from the About window's key to the closing prompt
  uint64_t scanBytes = 0;   // sent to the terminal meanwhile
  uint64_t totalBytes = 0;  // sent to the terminal in the whole run
  int status = -1;
};

// Reads what the terminal receives until it has been quiet for quietMs (the program waits for
// a key: the presenter sends nothing while nothing changes) or the child ends.  Answers false
// when the child ended; *last is the time the last bytes came.
bool ReadUntilQuiet(int master, std::string* seen, int quietMs, double* last) {
  *last = treegen::MonotonicSeconds();
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, quietMs);
    if (ready < 0) return false;
    if (ready == 0) return true;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen->append(buf, size_t(n));
    *last = treegen::MonotonicSeconds();
  }
}

KestrumRun RunKestrum(const std::string& root) {
  KestrumRun run;
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("COLORTERM");
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);  // the record; the screen goes to the terminal
    execl(KESTRUM_BIN, KESTRUM_BIN, root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  double last;
  // The About window, then the scan up to the closing prompt, each until the screen is still.
  if (ReadUntilQuiet(master, &seen, 1000, &last) &&
      seen.find("About Kestrum") != std::string::npos) {
    size_t before = seen.size();
    double start = treegen::MonotonicSeconds();
    if (write(master, " ", 1) != 1) return run;
    if (ReadUntilQuiet(master, &seen, 1000, &last) && seen.size() > before) {
      run.scanSeconds = last - start;
      run.scanBytes = seen.size() - before;
      if (write(master, " ", 1) != 1) return run;
    }
  }
  // Whatever comes until the end.
  char buf[65536];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, size_t(n));
  }
  close(master);
  int status = 0;
  if (run.scanSeconds < 0) kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.totalBytes = seen.size();
  return run;
}

double RunMinimalWalk(const std::string& root, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char* args[] = {const_cast<char*>(MINIMAL_WALK_BIN), const_cast<char*>(root.c_str()), nullptr};
  double start = treegen::MonotonicSeconds();
  pid_t pid;
  int failed = posix_spawn(&pid, args[0], &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return treegen::MonotonicSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  treegen::BenchArgs args;
  if (!treegen::ParseBenchArgs(argc, argv, "bench_kestrum", &args)) return 2;
  const std::string& base = args.base;
  uint64_t files = args.files, seed = args.seed;
  std::string root =
      base + "/kestrum-bench-clean-" + std::to_string(files) + "-s" + std::to_string(seed);
  treegen::TreeStats stats;
  std::string error;
  if (treegen::EnsureTree(root, Options(files, seed), &stats, &error) != 0) {
    fprintf(stderr, "bench_kestrum: %s\n", error.c_str());
    return 1;
  }
  printf("tree: %s; %llu COM files\n", treegen::Summary(stats).c_str(),
         static_cast<unsigned long long>(stats.ComFiles()));

  std::string walkOut;
  RunKestrum(root);  // warm-up
  RunMinimalWalk(root, &walkOut);
  // Runs of the two in turn, and the median of each: kestrum's time moves in whole timer ticks
  // (its closing beep ends on one), and a loaded machine moves the walk's.
  constexpr int kRuns = 5;
  KestrumRun runs[kRuns];
  double walks[kRuns];
  for (int i = 0; i < kRuns; ++i) {
    runs[i] = RunKestrum(root);
    walkOut.clear();
    walks[i] = RunMinimalWalk(root, &walkOut);
    if (runs[i].scanSeconds < 0 || walks[i] < 0) {
      fprintf(stderr, "bench_kestrum: a run did not come to its end (kestrum status %d)\n",
              runs[i].status);
      return 1;
    }
  }
  std::sort(runs, runs + kRuns,
            [](const KestrumRun& a, const KestrumRun& b) { return a.scanSeconds < b.scanSeconds; });
  std::sort(walks, walks + kRuns);
  const KestrumRun& run = runs[kRuns / 2];
  const double walkSeconds = walks[kRuns / 2];
  unsigned long long tested = 0, infected = 0;
  sscanf(walkOut.c_str(), "%llu %llu", &tested, &infected);
  printf("%-14s %10s %12s %14s\n", "", "seconds", "files/s", "ratio to walk");
  printf("%-14s %10.3f %12.0f %14.2f\n", "kestrum", run.scanSeconds,
         double(stats.files) / run.scanSeconds, run.scanSeconds / walkSeconds);
  printf("%-14s %10.3f %12.0f %14.2f\n", "minimal walk", walkSeconds,
         double(stats.files) / walkSeconds, 1.0);
  // The closing beep waits for its first two tones, two ticks each, before the prompt shows.
  const double beepSeconds = 4 * 65536.0 / 1193181.0;
  printf("%-14s %10.3f %12s %14.2f\n", "  less beep", run.scanSeconds - beepSeconds, "",
         (run.scanSeconds - beepSeconds) / walkSeconds);
  printf(
      "kestrum sent %llu bytes to the terminal during the scan (%.2f a file, %.0f a second); "
      "%llu in the whole run; exit status %d\n",
      static_cast<unsigned long long>(run.scanBytes), double(run.scanBytes) / double(tested),
      double(run.scanBytes) / run.scanSeconds, static_cast<unsigned long long>(run.totalBytes),
      run.status);
  printf("(the minimal walk tested %llu files)\n", tested);
  return 0;
}
