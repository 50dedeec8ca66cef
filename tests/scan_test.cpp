// kestrum-scan as a script sees it: its lines, its JSON, its exit status and the files it
// leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/batch_scan.h"
#include "scanner/json_text.h"
#include "scanner/virus.h"
#include "tests/disk_images.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"
#include "tests/support/tree_gen.h"

namespace {

using testsupport::ReadFile;
using testsupport::Run;
using testsupport::RunResult;
using testsupport::ScratchDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What a program writes to standard output when that is a terminal (the terminal turns each
// line feed into a carriage return and a line feed).
std::string OnTerminal(const std::vector<std::string>& argv, bool withStderr = false) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (!withStderr) dup2(devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  return text;
}

RunResult Scan(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  RunResult r = Run(args);
  testsupport::ExpectValidScanOutput(args, r);
  return r;
}

TEST(KestrumScan, HelpVersionAndUsageErrors) {
  RunResult help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kestrum-scan [OPTION]... [PATH]...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  RunResult version = Scan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kestrum-scan (Kestrum) ", 0), 0u);
  EXPECT_NE(version.out.find("\nCopyright (C) "), std::string::npos);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus", "/tmp"},
                                             {},
                                             {"--masks"},
                                             {"--masks", ",", "/tmp"},
                                             {"/tmp", ""},
                                             {"--masks", "*.EXE,sub/*.COM", "/tmp"}}) {
    RunResult r = Scan(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Try 'kestrum-scan --help' for more information.\n"), std::string::npos);
  }
  // A mask names files, not directories: one with a separator would search sub/ and report
  // its files as if they lay in the directory above.
  EXPECT_EQ(Scan({"--masks", "*.EXE,sub/*.COM", "/tmp"})
                .err.rfind("kestrum-scan: a mask is a file name pattern, without a directory "
                           "'*.EXE,sub/*.COM'\n",
                           0),
            0u);
  // What the user typed is echoed on a terminal as a path is shown there.
  EXPECT_EQ(OnTerminal({KESTRUM_SCAN_BIN, "--b\x1B]0;x\x07og\xC2\x9Bus\xC3\xA9", "/tmp"}, true),
            "kestrum-scan: unrecognized option '--b?]0;x?og?us\xC3\xA9'\r\n"
            "Try 'kestrum-scan --help' for more information.\r\n");
}

TEST(KestrumScan, ExitStatusAndErrorLines) {
  ScratchDir dir;
  std::string clean = dir.WriteFile("tree/A.COM", infected::CleanCom(2000));
  RunResult r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kestrum-scan: 1 files tested, 0 infected, 0 disinfected, 0 errors, "),
            std::string::npos)
      << r.err;

  // A path that is not there, or whose directory is not one, is an error, not an empty walk.
  std::string plain = dir.WriteFile("plain", "not a directory");
  r = Scan({dir.Path("missing"), plain + "/", dir.Path("missing/*.COM")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, dir.Path("missing") + ": error: cannot walk: No such file or directory\n" +
                       plain + "/: error: cannot walk: Not a directory\n" +
                       dir.Path("missing/*.COM") +
                       ": error: cannot walk: No such file or directory\n");

  // So is a file named without wildcards that is not there or is a directory; a pattern that
  // matches nothing is not.
  dir.MakeDir("tree/old.dir");
  r = Scan({dir.Path("tree/NOPE.COM"), dir.Path("tree/old.dir"), dir.Path("tree/*.EXE"), clean});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, dir.Path("tree/NOPE.COM") + ": error: cannot test: No such file or directory\n" +
                       dir.Path("tree/old.dir") +
                       ": error: cannot test: a directory (end it with / to walk it)\n");
  EXPECT_NE(r.err.find("1 files tested, 0 infected, 0 disinfected, 2 errors, "), std::string::npos);

  // Results that cannot be written are an error too.
  r = testsupport::Run(
      {"/bin/sh", "-c", std::string(KESTRUM_SCAN_BIN) + " --json '" + clean + "' >/dev/full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("kestrum-scan: write error: No space left on device\n"), std::string::npos)
      << r.err;

  std::string sick = dir.WriteFile("tree/sub/B.COM", infected::Infect(infected::CleanCom(2000)));
  r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sick + ": TarnVirus.1303 FOUND\n");

  // An object module that ends without its end record has no entry point, so nothing there
  // can carry the virus: it is clean, and the JSON says why.
  std::string obj = dir.WriteFile("tree/C.OBJ", "\x80\x20\x05" + std::string(0x520, 'o'));
  r = Scan({"--masks", "*.OBJ,*.COM", dir.Path("tree")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sick + ": TarnVirus.1303 FOUND\n");
  EXPECT_NE(r.err.find("3 files tested, 1 infected, 0 disinfected, 0 errors, "), std::string::npos);
  r = Scan({"--json", "--masks", "*.OBJ", dir.Path("tree/C.OBJ")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"type\":\"file\",\"schema\":1,\"path\":\"" + obj +
                       "\",\"result\":\"clean\",\"reason\":\"no entry point: GetOBJep -> "
                       "READFIELD: structure runs past the end of the file\"}\n"
                       "{\"type\":\"summary\",\"schema\":1,\"tested\":1,\"infected\":0,"
                       "\"disinfected\":0,\"errors\":0}\n");
}

// One rule for symbolic links, as find -H has it: a link named as a PATH (or in --files-from)
// is followed, a link to a file tested and repaired as the file it leads to, under the name
// given, a link to a directory walked through its name; links met in a tree never are.
TEST(KestrumScan, LinksNamedAreFollowedLinksInATreeNeverAre) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(2500, 3);
  const std::string sick = infected::Infect(clean, 3);
  std::string target = dir.WriteFile("outside/SICK.COM", sick);
  dir.WriteFile("outside/sub/DEEP.COM", sick);
  dir.WriteFile("tree/OWN.COM", clean);
  std::string link = dir.Path("tree/LINK.COM");
  std::string dirLink = dir.Path("tree/DIRLINK");
  std::string dangling = dir.Path("DANGLE.COM");
  ASSERT_EQ(symlink("../outside/SICK.COM", link.c_str()), 0);
  ASSERT_EQ(symlink("../outside/sub", dirLink.c_str()), 0);
  ASSERT_EQ(symlink("MISSING.COM", dangling.c_str()), 0);

  RunResult r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string found = link + ": TarnVirus.1303 FOUND\n";
  for (const char* jobs : {"1", "8"}) {
    r = Scan({"-j", jobs, link, dirLink, dangling});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, found + dirLink + "/DEEP.COM: TarnVirus.1303 FOUND\n" + dangling +
                         ": error: cannot test: No such file or directory\n");
  }
  dir.WriteFile("list", link + "\n");
  r = Scan({"--files-from", dir.Path("list")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, found);

  r = Scan({"--disinfect", link});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, found + link + ": disinfected\n");
  EXPECT_TRUE(ReadFile(target) == clean);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Runs kestrum-scan's core in this process with one argument and ends with its status.
[[noreturn]] void BatchScanAndExit(std::string a1, std::string a2) {
  std::string a0 = "kestrum-scan";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  _exit(BatchScan(3, argv, "test"));
}

// A read that the system refuses while an object module is located stays an error.
TEST(KestrumScanDeathTest, RefusedReadOfAnObjectModuleIsAnError) {
  ScratchDir dir;
  std::string obj = dir.WriteFile("C.OBJ", "\x80\x20\x05" + std::string(0x520, 'o'));
  std::string outPath = dir.Path("stdout");
  EXPECT_EXIT(
      {
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        testsupport::FailSystemCall(SYS_read, 0, 2, true);
        BatchScanAndExit("--masks=*.OBJ", obj);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(
      ReadFile(outPath),
      obj + ": error: cannot locate entry point: GetOBJep -> READFIELD: Input/output error\n");
}

// Runs kestrum-scan as a user who is not root, so that permissions hold.
RunResult ScanAsNobody(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  RunResult r = testsupport::RunWith(args, [] {
    if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
        setuid(testsupport::kNobody) != 0) {
      _exit(126);
    }
  });
  testsupport::ExpectValidScanOutput(args, r);
  return r;
}

// Part of a tree that was never looked at is an error line and status 2, never a quiet 0.
TEST(KestrumScan, EveryDirectoryItCannotSearchIsAnError) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  std::string root = dir.Path("tree");
  std::string sick = dir.WriteFile("tree/open/B.COM", infected::Infect(infected::CleanCom(2000)));
  dir.WriteFile("tree/locked/C.COM", infected::Infect(infected::CleanCom(2000)));
  chmod(dir.Path("tree/locked").c_str(), 0);
  // A directory that may be read but not searched: its names are found, its files not opened.
  dir.WriteFile("tree/listed/D.COM", infected::Infect(infected::CleanCom(2000)));
  chmod(dir.Path("tree/listed").c_str(), 0644);
  RunResult r = ScanAsNobody({root});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(Lines(r.out), Lines(sick + ": TarnVirus.1303 FOUND\n" + root +
                                "/locked/: error: cannot read directory: Permission denied\n" +
                                root + "/listed/D.COM: error: cannot open: Permission denied\n"));
  EXPECT_NE(r.err.find("2 files tested, 1 infected, 0 disinfected, 2 errors, "), std::string::npos)
      << r.err;
  r = ScanAsNobody({"--json", root + "/locked"});
  EXPECT_EQ(r.out, "{\"type\":\"error\",\"schema\":1,\"path\":\"" + root +
                       "/locked/\",\"result\":\"error\",\"reason\":"
                       "\"cannot read directory: Permission denied\"}\n"
                       "{\"type\":\"summary\",\"schema\":1,\"tested\":0,\"infected\":0,"
                       "\"disinfected\":0,\"errors\":1}\n");
  EXPECT_EQ(r.status, 2);

  // A directory whose search fails with an I/O error.
  r = testsupport::RunWith({KESTRUM_SCAN_BIN, root + "/open"},
                           [] { testsupport::FailSystemCall(SYS_getdents64, 0, 2, true); });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, root + "/open/: error: cannot read directory: Input/output error\n");
}

// A chain of directories deeper than the walker follows, searched with few handles allowed:
// the program raises its own limit as far as the system lets it, and reports what it could not
// search.
TEST(KestrumScan, DeepTreesAndTheOpenFileLimit) {
  ScratchDir dir;
  std::string rel = "tree/";
  for (int level = 0; level < 258; ++level) {
    dir.WriteFile(rel + "F.COM", "x");
    rel += "d/";
  }
  std::string tooDeep = dir.Path("tree/");
  for (int level = 0; level < 256; ++level) tooDeep += "d/";
  auto limit = [](rlim_t soft, rlim_t hard) {
    return [soft, hard] {
      struct rlimit l = {soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(126);
    };
  };
  // With room to raise the soft limit, and with a low hard limit too: the walk holds no
  // directory open for the levels above the one it searches, so a low hard limit does not cut
  // a deep tree short.
  for (rlim_t hard : {rlim_t{1024}, rlim_t{32}}) {
    RunResult r = testsupport::RunWith({KESTRUM_SCAN_BIN, dir.Path("tree")}, limit(32, hard));
    EXPECT_EQ(r.status, 2) << hard;
    EXPECT_EQ(r.out,
              tooDeep + ": error: not searched: more than 255 directory levels below the start\n")
        << hard;
    EXPECT_NE(r.err.find("256 files tested, 0 infected, 0 disinfected, 1 errors, "),
              std::string::npos)
        << hard << ": " << r.err;
  }
}

// A generated tree with infected COM and EXE files among clean ones of every kind, under
// mixed-case names and directories with points in their names.
struct Tree {
  std::map<std::string, std::string> infected;  // path -> clean original
  std::map<std::string, std::string> others;    // path -> content, every other file
};

Tree MakeTree(const std::string& root) {
  treegen::TreeOptions options;
  options.files = 600;
  options.seed = 7;
  options.weights[treegen::kComInfected] = 8;
  options.weights[treegen::kExeInfected] = 8;
  Tree tree;
  options.infectedOriginals = &tree.infected;
  treegen::TreeStats stats;
  std::string error;
  EXPECT_EQ(treegen::GenerateTree(root, options, &stats, &error), 0) << error;
  EXPECT_GT(stats.kinds[treegen::kComInfected], 10u);
  EXPECT_GT(stats.kinds[treegen::kExeInfected], 10u);
  for (const auto& [below, content] : testsupport::ReadTree(root)) {
    std::string path = root + "/" + below;
    if (tree.infected.count(path) == 0) tree.others[path] = content;
  }
  return tree;
}

TEST(KestrumScan, FindsExactlyTheInfectedFilesAndRepairsThem) {
  ScratchDir dir;
  std::string root = dir.Path("tree");
  Tree tree = MakeTree(root);
  // Some of them read-only: the repair keeps their permissions.
  int n = 0;
  for (const auto& [path, clean] : tree.infected) {
    if (++n % 3 == 0) chmod(path.c_str(), 0444);
  }
  std::string expectFound, expectRepaired;
  for (const auto& [path, clean] : tree.infected) {
    expectFound += path + ": TarnVirus.1303 FOUND\n";
    expectRepaired += path + ": TarnVirus.1303 FOUND\n" + path + ": disinfected\n";
  }
  RunResult r = Scan({"--masks", "*.COM,*.EXE", root});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Lines(r.out), Lines(expectFound));

  // The default mask finds the infected COM files only (in any case of their extension).
  r = Scan({root});
  std::string expectCom;
  for (const auto& [path, clean] : tree.infected) {
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (ext == ".COM") expectCom += path + ": TarnVirus.1303 FOUND\n";
  }
  EXPECT_EQ(Lines(r.out), Lines(expectCom));

  r = Scan({"--masks=*.COM,*.EXE", "--disinfect", root});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Lines(r.out), Lines(expectRepaired));
  n = 0;
  for (const auto& [path, clean] : tree.infected) {
    EXPECT_EQ(ReadFile(path), clean) << path;
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, ++n % 3 == 0 ? 0444u : 0644u) << path;
  }
  for (const auto& [path, content] : tree.others) EXPECT_EQ(ReadFile(path), content) << path;

  r = Scan({"--masks", "*.COM,*.EXE", root});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(KestrumScan, JsonKeepsEveryByteOfAPath) {
  ScratchDir dir;
  // Invalid UTF-8, a control byte, a quote, a backslash, valid UTF-8 and an encoded surrogate.
  std::string odd = "bad\xFF\x01\"\\\xC3\xA9\xED\xA0\x80.COM";
  std::string sick = dir.WriteFile("tree/" + odd, infected::Infect(infected::CleanCom(500)));
  RunResult r = Scan({"--json", "--disinfect", dir.Path("tree")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"type\":\"file\",\"schema\":1,\"path\":\"" + dir.Path("tree/") +
                       "bad\\udcff\\u0001\\\"\\\\\xC3\xA9\\udced\\udca0\\udc80.COM\","
                       "\"result\":\"infected\",\"virus\":\"TarnVirus.1303\","
                       "\"disinfected\":true}\n"
                       "{\"type\":\"summary\",\"schema\":1,\"tested\":1,\"infected\":1,"
                       "\"disinfected\":1,\"errors\":0}\n");
  // In text, the path is the host's own bytes.
  sick = dir.WriteFile("tree/" + odd, infected::Infect(infected::CleanCom(500)));
  r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.out, sick + ": TarnVirus.1303 FOUND\n");

  // On a terminal, control bytes show as '?', and nothing else changes; the stray 80h is a C1
  // control as the terminal would take it.
  std::string shown = dir.Path("tree/") + "bad\xFF?\"\\\xC3\xA9\xED\xA0?.COM";
  EXPECT_EQ(OnTerminal({KESTRUM_SCAN_BIN, dir.Path("tree")}), shown + ": TarnVirus.1303 FOUND\r\n");
}

// A reason can hold a name: the damage of a disk image's volume names the file whose chain is
// broken, as the image stores it.  On a terminal its controls show as '?' too.
TEST(KestrumScan, OnATerminalAReasonThatNamesAFileShowsNoControl) {
  ScratchDir dir;
  std::string image = diskimages::MakeImage(
      dir, "fat12-1440",
      {{"PAC.COM", infected::Infect(infected::CleanCom(3000, 7)), "::/GAMES/PAC.COM", 0}});
  std::string bytes = ReadFile(image);
  size_t entry = bytes.find("PAC     COM");
  ASSERT_NE(entry, std::string::npos);
  bytes.replace(entry, 11, "\x1B]0;X\x07  COM");
  // The second FAT copy ends the file's chain (clusters 3 to 9) at cluster 4.
  bytes[5120 + 6] = char(0xFF);
  bytes[5120 + 7] = char(bytes[5120 + 7] | 0x0F);
  image = dir.WriteFile("hostile.img", bytes);
  const std::string shown = image + "//A:/GAMES/?]0;X?.COM";
  EXPECT_EQ(OnTerminal({KESTRUM_SCAN_BIN, "--disinfect", image}),
            image +
                ": error: not looked into fully: the structure of drive A: is damaged (the FAT "
                "copies disagree on the chain of \\GAMES\\?]0;X?.COM)\r\n" +
                shown + ": TarnVirus.1303 FOUND\r\n" + shown +
                ": not disinfected: the volume's structure is damaged (the FAT copies disagree "
                "on the chain of \\GAMES\\?]0;X?.COM)\r\n");
}

// Long paths: a character of four bytes followed by a stray continuation byte, at every
// position around the 512th byte of the path, stays whole; only the stray byte is escaped.
TEST(KestrumScan, JsonKeepsUtf8WholeInLongPaths) {
  ScratchDir dir;
  const std::string relative = "tree/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
  const std::string upper = dir.Path(relative);
  ASSERT_LT(upper.size(), 490u);
  std::string expected;
  for (size_t at = 490; at < 530; ++at) {
    std::string name = std::string(at - upper.size(), 'c') + "\xF0\x9F\x98\x80\x80" + "d";
    std::string path =
        dir.WriteFile(relative + name + "/V.COM", infected::Infect(infected::CleanCom(500)));
    std::string json = upper + name.substr(0, name.size() - 2) + "\\udc80d/V.COM";
    expected += "{\"type\":\"file\",\"schema\":1,\"path\":\"" + json +
                "\",\"result\":\"infected\",\"virus\":\"TarnVirus.1303\"}\n";
    ASSERT_EQ(path, upper + name + "/V.COM");
  }
  expected +=
      "{\"type\":\"summary\",\"schema\":1,\"tested\":40,\"infected\":40,\"disinfected\":0,"
      "\"errors\":0}\n";
  RunResult r = Scan({"--json", dir.Path("tree")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Lines(r.out), Lines(expected));
}

// What may reach a terminal: C0 and C1 controls become '?', in UTF-8 or as stray bytes; valid
// characters and bytes that a terminal shows as replacement characters stay.
TEST(TerminalText, ControlsOfBothRangesShowAsQuestionMarks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.COM", "plain.COM"},
      {"a\x1B[2Jb\x07\x7F", "a?[2Jb??"},
      {"\xC2\x80\xC2\x9B"
       "31m\xC2\x9F",
       "??31m?"},  // U+0080, CSI, U+009F
      {"\xC2\xA0\xC2\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC2\xA0\xC2\xBF\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x9B"
       "2J\x80\x9F\xA0\xFF",
       "?2J??\xA0\xFF"},      // stray bytes: 80h-9Fh are C1
      {"\xC2", "\xC2"},       // a sequence cut short
      {"\xC0\x9B", "\xC0?"},  // overlong: no character
      {"\xE2\x80", "\xE2?"},
  };
  for (const auto& c : cases) {
    std::string out(c.in.size(), '\0');
    out.resize(TerminalSafe(c.in.data(), c.in.size(), out.data()));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JsonText, ValidUtf8PassesEverythingElseIsEscaped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain/path.com", "plain/path.com"},
      {"\x7F\x1F\n", "\\u007f\\u001f\\u000a"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},              // U+1F600
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF
      {"\xF4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},  // above U+10FFFF
      {"\xC0\xAF", "\\udcc0\\udcaf"},                        // overlong '/'
      {"\xE0\x80\xAF", "\\udce0\\udc80\\udcaf"},             // overlong '/'
      {"\xC3", "\\udcc3"},                                   // cut at the end
      {"\xC3(", "\\udcc3("},                                 // cut by a plain byte
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC\\udc80"},           // euro sign, stray byte
      // C1 controls (U+0080, CSI, U+009F) are escaped, U+00A0 is not.
      {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u0080\\u009b\\u009f\xC2\xA0"},
  };
  for (const Case& c : cases) {
    std::string out(c.in.size() * kJsonEscapeMax, '\0');
    out.resize(JsonEscape(c.in.data(), c.in.size(), out.data()));
    EXPECT_EQ(out, c.out);
  }
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The yara program on PATH, or "" when there is none.
std::string FindYara() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/yara";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The benchmark's yara rule finds the same files as kestrum-scan --masks "*.COM,*.EXE", by
// every road the COM and EXE rules take to the bytes they compare.
TEST(KestrumScan, BenchYaraRuleFindsTheSameFiles) {
  std::string yara = FindYara();
  if (yara.empty()) GTEST_SKIP() << "yara is not installed";
  const std::string signature(reinterpret_cast<const char*>(VirusSignature), kSignatureLength);
  // length bytes of filler, head at offset 0, the signature at offset at.
  auto file = [&](const std::string& head, size_t at, size_t length) {
    std::string bytes = infected::Filler(length, static_cast<uint32_t>(at));
    bytes.replace(at, kSignatureLength, signature);
    bytes.replace(0, head.size(), head);
    return bytes.substr(0, length);
  };
  auto exe = [](uint16_t paragraphs, uint16_t cs, uint16_t ip) {
    std::string h(28, '\0');
    h[0] = 'M', h[1] = 'Z';
    h[0x08] = static_cast<char>(paragraphs), h[0x09] = static_cast<char>(paragraphs >> 8);
    h[0x14] = static_cast<char>(ip), h[0x15] = static_cast<char>(ip >> 8);
    h[0x16] = static_cast<char>(cs), h[0x17] = static_cast<char>(cs >> 8);
    return h;
  };
  struct Case {
    const char* name;
    std::string content;
    bool infected;
  };
  const Case cases[] = {
      {"NEAR.COM", file(Bytes({0xE9, 0x00, 0x01}), 0x103, 2000), true},
      {"CALL.COM", file(Bytes({0xE8, 0x00, 0x02}), 0x203, 2000), true},
      {"SHORT.COM", file(Bytes({0xEB, 0xF0}), 0xF2, 2000), true},
      {"WRAP.COM", file(Bytes({0xE9, 0xFE, 0xFF}), 0x10001, 0x10001 + 1303), true},
      {"OTHER.COM", file(Bytes({0xB4, 0x09, 0xBA}), 3, 2000),
       true},  // no jump: compared at offset 3
      {"MZ.COM", file(exe(0x20, 0x10, 0x100), 0x400, 2000), true},
      {"PKLITE.EXE", file(exe(0x20, 0xFFF0, 0x100), 0x200, 2000), true},
      {"WIDE.EXE", file(exe(0x20, 0x1000, 0x10), 0x10210, 0x10210 + 1303), true},
      {"NOMZ.exe", file(Bytes({0xE9, 0x00, 0x01}), 0x103, 2000), true},
      {"SHORTFILE.COM", file(Bytes({0xE9, 0x00, 0x01}), 0x103, 1302), false},
      {"CUT.COM", file(Bytes({0xE9, 0x00, 0x01}), 0x103, 0x103 + 45), false},
      {"ASIDE.COM", file(Bytes({0xE9, 0x00, 0x02}), 0x103, 2000), false},
      {"OTHER4.COM", file(Bytes({0xB4, 0x09, 0xBA, 0x00}), 4, 2000), false},
      {"PKLITEIP.EXE", file(exe(0x20, 0xFFF0, 0x100), 0x300, 2000), false},
  };
  ScratchDir dir;
  std::set<std::string> expected;
  for (const Case& c : cases) {
    std::string path = dir.WriteFile(std::string("tree/") + c.name, c.content);
    if (c.infected) expected.insert(path);
  }
  RunResult scan = Scan({"--masks", "*.COM,*.EXE", dir.Path("tree")});
  std::set<std::string> byScan;
  for (const std::string& line : Lines(scan.out)) {
    const std::string suffix = ": TarnVirus.1303 FOUND";
    ASSERT_GT(line.size(), suffix.size()) << line;
    byScan.insert(line.substr(0, line.size() - suffix.size()));
  }
  RunResult r =
      testsupport::Run({yara, "-r", KESTRUM_SOURCE_DIR "/bench/tarnvirus.yar", dir.Path("tree")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> byYara;
  for (const std::string& line : Lines(r.out)) {
    const std::string prefix = "TarnVirus_1303 ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    byYara.insert(line.substr(prefix.size()));
  }
  EXPECT_EQ(byScan, expected);
  EXPECT_EQ(byYara, expected);
}

}  // namespace
