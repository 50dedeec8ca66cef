/*
 * Gives the tests throwaway directories, whole files and trees as strings, file metadata, forced
 * system call errors, and child programs with their output captured. Run and the record checks all
 * go through RunWith, which forks, lets a callback prepare the child, and then starts the program.
 * That callback is the place for a forced error meant for the program alone, because a filter
 * cannot be taken off again and carries over into the program started.
 */
#include "tests/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// mkdtemp writes the final name over the Xs, so the template must be a writable array. When it
// fails path_ stays empty, and the destructor then removes nothing.
ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/kestrum-test-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  // Read-only directories would stop rm; give the owner write permission back first.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::string ScratchDir::Path(const std::string& relative) const {
  return path_ + "/" + relative;
}

std::string ScratchDir::MakeDir(const std::string& relative) const {
  std::string full = Path(relative);
  // Makes one directory for each prefix that ends at a slash or at the end: "a/b" makes a, then
  // a/b. Results are ignored, so directories already there do no harm.
  for (size_t i = path_.size() + 1; i <= full.size(); ++i) {
    if (i == full.size() || full[i] == '/') mkdir(full.substr(0, i).c_str(), 0755);
  }
  return full;
}

std::string ScratchDir::WriteFile(const std::string& relative, const std::string& bytes,
                                  mode_t mode) const {
  size_t slash = relative.rfind('/');
  if (slash != std::string::npos) MakeDir(relative.substr(0, slash));
  std::string full = Path(relative);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    // Set by chmod at the end because the umask would cut the bits given to open.
    chmod(full.c_str(), mode);
  }
  return full;
}

std::string ReadFile(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

namespace {

// dir is the path to open and prefix the same place as seen from the top, which forms the key.
// Empty directories leave no entry, and a symbolic link is read as a file, not descended into.
void ReadTreeBelow(const std::string& dir, const std::string& prefix,
                   std::map<std::string, std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_DIR) {
      ReadTreeBelow(dir + "/" + name, prefix + name + "/", files);
    } else {
      (*files)[prefix + name] = ReadFile(dir + "/" + name);
    }
  }
  closedir(d);
}

}  // namespace

std::map<std::string, std::string> ReadTree(const std::string& dir) {
  std::map<std::string, std::string> files;
  ReadTreeBelow(dir, "", &files);
  return files;
}

Meta MetaOf(const std::string& path) {
  struct stat st = {};
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
  // zeroed st gives an all-zero Meta.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return Meta{st.st_mode & 07777, st.st_mtim};
}

void SetTime(const std::string& path, time_t seconds, long nanos) {
  // The first entry is the access time, which is left as it is.
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void ExpectSameMeta(const Meta& a, const Meta& b) {
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec);
  EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec);
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

namespace {

// The filter loads the call number, then the low 32 bits of the argument; each failed comparison
// jumps to the final ALLOW. Arguments are 8 bytes apart, so argument 2 lies 16 bytes into args.
// The comparison is unsigned.
void InstallFilter(int nr, int arg, uint32_t value, bool greater, int error) {
  const uint16_t compare = greater ? BPF_JGT : BPF_JEQ;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<uint32_t>(offsetof(struct seccomp_data, args) + 8 * size_t(arg))),
      BPF_JUMP(static_cast<uint16_t>(BPF_JMP | compare | BPF_K), value, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  // Without this the kernel refuses a filter from an unprivileged process.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

}  // namespace

// Filters add up: a later call refuses more and lifts nothing.
void FailSystemCall(int nr, int arg, uint32_t value, bool greater, int error) {
  InstallFilter(nr, arg, value, greater, error);
  // The services read and write files at an offset: a refused read or write is refused in
  // either form (the handle is the first argument of both).
  if (nr == SYS_read) InstallFilter(SYS_pread64, arg, value, greater, error);
  if (nr == SYS_write) InstallFilter(SYS_pwrite64, arg, value, greater, error);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd) {
  return RunWith(argv, [&cwd] {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  });
}

RunResult RunWith(const std::vector<std::string>& argv, const std::function<void()>& inChild) {
  RunResult result;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    inChild();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit keeps the child from flushing the test process's
    // buffers a second time.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are served together, because a child blocked on a full error pipe would never
  // finish its standard output.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

void ExpectValidRecords(const std::string& text) {
  // Must live until the validator has finished, since its destructor deletes the records file.
  ScratchDir dir;
  std::string lines = dir.WriteFile("records.jsonl", text);
  RunResult r = Run({"/usr/bin/python3", KESTRUM_SOURCE_DIR "/tests/validate_json.py",
                     KESTRUM_SOURCE_DIR "/doc/kestrum-scan.schema.json", lines});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

void ExpectValidScanOutput(const std::vector<std::string>& argv, const RunResult& result) {
  for (const std::string& a : argv) {
    if (a == "--json") {
      ExpectValidRecords(result.out);
      return;
    }
  }
}

}  // namespace testsupport
