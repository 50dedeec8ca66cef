// kestrum-scan as a Linux command-line tool: options read as getopt_long reads them, --quiet,
// --exclude-dir and --one-file-system, and lists of files from find -type f tested as listed.
// (Its progress line, which needs a terminal, is tested in tests/e2e.)
#ifdef KESTRUM_SCAN_BIN

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/name_match.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::RunResult;
using testsupport::ScratchDir;

RunResult Scan(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  RunResult r = testsupport::Run(args, cwd);
  testsupport::ExpectValidScanOutput(args, r);
  return r;
}

// A shell command line, for pipes from find.
RunResult Shell(const std::string& line, const std::string& cwd) {
  return testsupport::Run({"/bin/sh", "-c", line}, cwd);
}

const std::string kScan = KESTRUM_SCAN_BIN;

// The lines of a text in byte order: the walk takes a directory's entries in the order the
// system lists them.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start + 1));
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted + text.substr(start);
}

TEST(KestrumScanOptions, AreReadAsGetoptLongReadsThem) {
  ScratchDir dir;
  dir.WriteFile("tree/SICK.COM", infected::Infect(infected::CleanCom(2000)));
  dir.WriteFile("tree/SICK.EXE", infected::Infect(infected::CleanExe(3000)));
  const std::string tree = dir.Path("tree");
  const std::string found = tree + "/SICK.COM: TarnVirus.1303 FOUND\n";
  const std::string both = found + tree + "/SICK.EXE: TarnVirus.1303 FOUND\n";
  const std::string hint = "Try 'kestrum-scan --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output begins with it
    std::string err;  // standard error begins with it
  } cases[] = {
      // Long options shortened to a beginning no other option shares, values after '=' or in
      // the next argument.
      {{"--mask=*.COM,*.EXE", tree}, 1, both, "kestrum-scan: 2 files tested"},
      {{"--mas", "*.COM,*.EXE", tree}, 1, both, "kestrum-scan: 2 files tested"},
      {{"--js", tree}, 1, "{\"type\":\"file\"", ""},
      {{"--jobs=2", tree}, 1, found, ""},
      {{"-j2", tree}, 1, found, ""},
      {{"-j", "2", tree}, 1, found, ""},
      {{"--no-p", tree}, 1, found, "kestrum-scan: 1 files tested"},
      // -h and -V, alone or grouped (the first decides).
      {{"-h"}, 0, "Usage: kestrum-scan [OPTION]... [PATH]...\n", ""},
      {{"--he"}, 0, "Usage: kestrum-scan [OPTION]... [PATH]...\n", ""},
      {{"-hV"}, 0, "Usage: kestrum-scan", ""},
      {{"-V"}, 0, "kestrum-scan (Kestrum) ", ""},
      {{"--vers"}, 0, "kestrum-scan (Kestrum) ", ""},
      // What getopt_long says of what it refuses.
      {{"--json=yes", tree}, 2, "", "kestrum-scan: option '--json' doesn't allow an argument\n"},
      {{"--mask"}, 2, "", "kestrum-scan: option '--masks' requires an argument\n" + hint},
      {{tree, "--files-from"}, 2, "", "kestrum-scan: option '--files-from' requires an argument\n"},
      {{"--n", tree}, 2, "", "kestrum-scan: option '--n' is ambiguous; possibilities:"},
      {{"--bogus=1", tree}, 2, "", "kestrum-scan: unrecognized option '--bogus=1'\n" + hint},
      {{"-x", tree}, 2, "", "kestrum-scan: invalid option -- 'x'\n" + hint},
      {{"-hx"}, 0, "Usage:", ""},
      {{"-j"}, 2, "", "kestrum-scan: option requires an argument -- 'j'\n"},
      {{"-j0", tree}, 2, "", "kestrum-scan: invalid number of jobs '0'\n"},
      // After "--" every argument is a PATH.
      {{"--", "-V"}, 2, "-V: error: cannot walk: No such file or directory\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = Scan(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // An ambiguous beginning names every option it could be.
  RunResult r = Scan({"--n", tree});
  EXPECT_NE(r.err.find(" '--null'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" '--no-progress'"), std::string::npos) << r.err;
  // The version names the licence.
  r = Scan({"--version"});
  EXPECT_NE(r.out.find("\nCopyright (C) 2026 The Kestrum Developers.\nLicense MIT"),
            std::string::npos)
      << r.out;
}

TEST(KestrumScanOptions, QuietLeavesOutOnlyTheSummaryLine) {
  ScratchDir dir;
  dir.WriteFile("tree/SICK.COM", infected::Infect(infected::CleanCom(2000)));
  dir.WriteFile("tree/CLEAN.COM", infected::CleanCom(2000));
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--json"}}) {
    args.push_back(dir.Path("tree"));
    RunResult loud = Scan(args);
    args.insert(args.begin(), "--quiet");
    RunResult quiet = Scan(args);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.status, loud.status);
    EXPECT_EQ(quiet.out, loud.out);  // the JSON summary record included
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(loud.err.find("kestrum-scan: 2 files tested, 1 infected"), std::string::npos);
  }
}

// The shell's rules (kestrum-scan's) and DOS's (KSCAN.EXE's) on directory names.
TEST(ExcludePatterns, MatchByTheShellsRulesOrByDos) {
  const struct {
    const char* pattern;
    const char* name;
    int shell;
    int dos;
  } cases[] = {
      {"node_modules", "node_modules", 1, 1},
      {"*cache*", "Pip-cache-2", 1, 1},
      {"*cache*", "cache.old", 1, 0},
      {"Cache[0-9]", "Cache7", 1, 0},
      {"Cache[!0-9]", "Cache7", 0, 0},
      {"[^.]*", ".git", 0, 0},
      {".git", ".git", 1, 1},
      {"?", "a", 1, 1},
      {"?", "", 0, 0},
      {"a\\*", "a*", 1, 0},
      {"a\\*", "ab", 0, 0},
      {"[ab", "[ab", 1, 1},
      {"temp.*", "TEMP.OLD", 0, 1},
      {"TEMP*", "TEMP.OLD", 1, 0},
      {"*.*", "noext", 0, 1},
      {"*", "noext", 1, 1},
      {"*", "with.ext", 1, 0},
      {"*.OLD", "A.B.OLD", 1, 1},
      {"tmp", "TMP", 0, 1},
      {"a*b*c", "abxbxc", 1, 1},
      {"a*b*c", "abxbx", 0, 1},
      {"[a-c]?", "b1", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellNameMatch(c.pattern, c.name), c.shell) << c.pattern << " " << c.name;
    EXPECT_EQ(DosNameMatch(c.pattern, c.name), c.dos) << c.pattern << " " << c.name;
  }
}

// The tree of the exclusion tests: an infected file at the top and in each directory.
std::string ExcludeTree(const ScratchDir& dir) {
  const std::string sick = infected::Infect(infected::CleanCom(2000));
  for (const char* name :
       {"TOP.COM", "keep/A.COM", ".git/A.COM", "node_modules/A.COM", "TEMP.OLD/A.COM",
        "Cache2/A.COM", "keep/tmp/A.COM", "keep/tmp/sub/A.COM"}) {
    dir.WriteFile(std::string("tree/") + name, sick);
  }
  return dir.Path("tree");
}

TEST(KestrumScanOptions, ExcludedDirectoriesAreNotEntered) {
  ScratchDir dir;
  const std::string tree = ExcludeTree(dir);
  const struct {
    std::vector<std::string> patterns;
    std::vector<std::string> found;  // below the tree, sorted
  } cases[] = {
      {{},
       {".git/A.COM", "Cache2/A.COM", "TEMP.OLD/A.COM", "TOP.COM", "keep/A.COM", "keep/tmp/A.COM",
        "keep/tmp/sub/A.COM", "node_modules/A.COM"}},
      {{".git", "node_*"},
       {"Cache2/A.COM", "TEMP.OLD/A.COM", "TOP.COM", "keep/A.COM", "keep/tmp/A.COM",
        "keep/tmp/sub/A.COM"}},
      // Below any level, with everything under it.
      {{"tmp"},
       {".git/A.COM", "Cache2/A.COM", "TEMP.OLD/A.COM", "TOP.COM", "keep/A.COM",
        "node_modules/A.COM"}},
      // A set; a point like any other character; case counts, as for find -name.
      {{"TEMP.*", "Cache[0-9]", "KEEP"},
       {".git/A.COM", "TOP.COM", "keep/A.COM", "keep/tmp/A.COM", "keep/tmp/sub/A.COM",
        "node_modules/A.COM"}},
      // Every directory: the files at the top are still tested.
      {{"*"}, {"TOP.COM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.patterns));
    std::vector<std::string> args;
    for (const std::string& p : c.patterns) {
      args.push_back("--exclude-dir");
      args.push_back(p);
    }
    args.push_back(tree);
    RunResult r = Scan(args);
    std::string expected;
    for (const std::string& f : c.found) expected += tree + "/" + f + ": TarnVirus.1303 FOUND\n";
    EXPECT_EQ(SortedLines(r.out), expected);
    EXPECT_EQ(r.status, 1);
  }
  // The PATH itself is walked whatever its name; a list's names are PATHs too.
  RunResult r = Scan({"--exclude-dir", "keep", "--exclude-dir=tmp", tree + "/keep"});
  EXPECT_EQ(r.out, tree + "/keep/A.COM: TarnVirus.1303 FOUND\n");
  RunResult bad = Scan({"--exclude-dir", "", tree});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("kestrum-scan: option '--exclude-dir' requires an argument\n", 0), 0u);
}

// A tmpfs mounted inside the tree, in a mount namespace of the scan's own: with
// --one-file-system the walk stays out of it, as find -xdev does.
TEST(KestrumScanOptions, OneFileSystemStaysOffOtherFileSystems) {
  ScratchDir dir;
  const std::string sick = infected::Infect(infected::CleanCom(2000));
  dir.WriteFile("tree/TOP.COM", sick);
  dir.WriteFile("tree/same/A.COM", sick);
  dir.MakeDir("tree/mnt");
  const std::string tree = dir.Path("tree");
  std::string script = "mount -t tmpfs kestrum-test " + tree + "/mnt || exit 99\n" + "mkdir " +
                       tree + "/mnt/deep && cp " + tree + "/TOP.COM " + tree +
                       "/mnt/deep/B.COM || exit 99\n" + kScan + " \"$@\" " + tree + "\n";
  auto run = [&](const std::string& option) {
    std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
    if (geteuid() != 0) argv.insert(argv.begin() + 1, "--map-root-user");
    argv.insert(argv.end(), {"/bin/sh", "-c", script, "sh"});
    if (!option.empty()) argv.push_back(option);
    return testsupport::Run(argv);
  };
  RunResult all = run("");
  if (all.status == 99 || access("/usr/bin/unshare", X_OK) != 0 ||
      all.err.find("unshare:") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace with a tmpfs here (" << all.err
                 << "): --one-file-system is not tested";
  }
  EXPECT_EQ(SortedLines(all.out), tree + "/TOP.COM: TarnVirus.1303 FOUND\n" + tree +
                                      "/mnt/deep/B.COM: TarnVirus.1303 FOUND\n" + tree +
                                      "/same/A.COM: TarnVirus.1303 FOUND\n");
  RunResult one = run("--one-file-system");
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(SortedLines(one.out), tree + "/TOP.COM: TarnVirus.1303 FOUND\n" + tree +
                                      "/same/A.COM: TarnVirus.1303 FOUND\n");
  EXPECT_NE(one.err.find(" 2 files tested, 2 infected,"), std::string::npos) << one.err;
}

// find -type f lists every regular file; each is tested as listed, whatever its name: one
// without a point, one whose directory has a point, one named like a pattern.
TEST(KestrumScanOptions, ListsFromFindTypeFAreTestedAsListed) {
  ScratchDir dir;
  const std::string sick = infected::Infect(infected::CleanCom(2000));
  dir.WriteFile("w/data/README", "plain text, no point in the name");
  dir.WriteFile("w/data/v1.2/PAC.COM", sick);
  dir.WriteFile("w/data/v1.2/notes", "more text");
  dir.WriteFile("w/data/odd*name.com", sick);
  dir.WriteFile("w/data/Makefile", "all:\n");
  const std::string cwd = dir.Path("w");
  const std::string expected =
      "data/odd*name.com: TarnVirus.1303 FOUND\ndata/v1.2/PAC.COM: TarnVirus.1303 FOUND\n";
  const struct {
    std::string line;
    int status;
  } runs[] = {
      {"find data -type f | sort | " + kScan + " --files-from -", 1},
      {"find data -type f -print0 | sort -z | " + kScan + " --null --files-from=-", 1},
      // xargs says 123 for every status from 1 to 125 of its command.
      {"find data -type f | sort | xargs " + kScan + " -j 1", 123},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.line);
    RunResult r = Shell(run.line, cwd);
    EXPECT_EQ(r.status, run.status) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.err.find("kestrum-scan: 5 files tested, 2 infected, 0 disinfected, 0 errors, "),
              std::string::npos)
        << r.err;
  }
  // A symbolic link named is followed, as find -H follows one, whatever its name.
  ASSERT_EQ(symlink("data/v1.2/PAC.COM", dir.Path("w/link").c_str()), 0);
  RunResult r = Scan({"link", "data/README"}, cwd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "link: TarnVirus.1303 FOUND\n");
  EXPECT_NE(r.err.find(" 2 files tested, 1 infected, 0 disinfected, 0 errors"), std::string::npos)
      << r.err;
}

}  // namespace

#endif
