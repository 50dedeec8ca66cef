// Small helpers shared by the tests: a scratch directory, files in it, and running a program.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Path(const std::string& relative) const;
  // Creates the directory (and its parents) below the scratch directory.
  std::string MakeDir(const std::string& relative) const;
  // Writes a file (parents created), with the given permission bits; returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& bytes,
                        mode_t mode = 0644) const;

 private:
  std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Every file below dir with its bytes, by its path below dir ("a/B.COM").
std::map<std::string, std::string> ReadTree(const std::string& dir);

// A file's permission bits and modification time, to the nanosecond.
struct Meta {
  mode_t mode;
  struct timespec mtime;
};
// The file's (a test failure when it has none).
Meta MetaOf(const std::string& path);
// Sets the file's modification time (a test failure when it cannot).
void SetTime(const std::string& path, time_t seconds, long nanos);
// Test failures unless the two are the same.
void ExpectSameMeta(const Meta& a, const Meta& b);

// How many file descriptors the test process holds open now.
int OpenDescriptors();

// Makes every later call of the system call nr whose argument number arg is equal to (or,
// with greater, above) value fail with error (EIO unless told) in this process: for death
// tests and children.
void FailSystemCall(int nr, int arg, uint32_t value, bool greater, int error = EIO);

struct RunResult {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;  // everything it wrote to standard output
  std::string err;  // everything it wrote to standard error
};

// Runs a program with arguments (argv[0] included) and no standard input, in directory cwd
// when it is not empty, and waits for it.
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "");
// The same, with inChild run in the child just before the program starts (to lower its
// limits, change its user, make a system call fail...).
RunResult RunWith(const std::vector<std::string>& argv, const std::function<void()>& inChild);

// Test failures for each line of text (JSON lines, as kestrum-scan writes them) that is not
// valid against the project's schema of its records (doc/kestrum-scan.schema.json).
void ExpectValidRecords(const std::string& text);
// The same for what a run of kestrum-scan with argv wrote to standard output, when argv holds
// --json.
void ExpectValidScanOutput(const std::vector<std::string>& argv, const RunResult& result);

// The user id of "nobody", for running a program as a user who is not root.
inline constexpr uid_t kNobody = 65534;

}  // namespace testsupport
