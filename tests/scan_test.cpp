// kestrum-scan as a script sees it: its lines, its JSON, its exit status and the files it
// leaves behind.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/infected_file.h"
#include "bench/tree_gen.h"
#include "scanner/json_text.h"
#include "tests/support.h"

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

RunResult Scan(std::vector<std::string> args) {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  return Run(args);
}

TEST(KestrumScan, HelpVersionAndUsageErrors) {
  RunResult help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kestrum-scan [OPTION]... PATH...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  RunResult version = Scan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kestrum-scan (Kestrum) ", 0), 0u);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus", "/tmp"}, {}, {"--masks"}, {"--masks", ",", "/tmp"}, {"/tmp", ""}}) {
    RunResult r = Scan(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Try 'kestrum-scan --help' for more information.\n"), std::string::npos);
  }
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

  // A path that is not there, or not a directory, is an error, not an empty walk.
  std::string plain = dir.WriteFile("plain", "not a directory");
  r = Scan({dir.Path("missing"), plain, dir.Path("missing/*.COM")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, dir.Path("missing") + ": error: cannot walk: No such file or directory\n" +
                       plain + ": error: cannot walk: Not a directory\n" +
                       dir.Path("missing/*.COM") +
                       ": error: cannot walk: No such file or directory\n");

  std::string sick = dir.WriteFile("tree/sub/B.COM", infected::Infect(infected::CleanCom(2000)));
  r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, sick + ": TarnVirus.1303 FOUND\n");

  // An object module that ends without its end record: an error line, and the scan goes on.
  std::string obj = dir.WriteFile("tree/C.OBJ", "\x80\x20\x05" + std::string(0x520, 'o'));
  r = Scan({"--masks", "*.OBJ,*.COM", dir.Path("tree")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      Lines(r.out),
      Lines(obj +
            ": error: cannot locate entry point: GetOBJep -> READFIELD: unexpected end of file\n" +
            sick + ": TarnVirus.1303 FOUND\n"));
  EXPECT_NE(r.err.find("3 files tested, 1 infected, 0 disinfected, 1 errors, "), std::string::npos);
}

// A generated tree with infected COM and EXE files among clean ones of every kind, under
// mixed-case names and directories with points in their names.
struct Tree {
  std::map<std::string, std::string> infected;  // path -> clean original
  std::map<std::string, std::string> others;    // path -> content, every other file
};

void ListFiles(const std::string& dir, std::map<std::string, std::string>* files) {
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) {
      ListFiles(path, files);
    } else {
      (*files)[path] = ReadFile(path);
    }
  }
  closedir(d);
}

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
  std::map<std::string, std::string> all;
  ListFiles(root, &all);
  for (const auto& [path, content] : all) {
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
  EXPECT_EQ(r.out, "{\"path\":\"" + dir.Path("tree/") +
                       "bad\\udcff\\u0001\\\"\\\\\xC3\xA9\\udced\\udca0\\udc80.COM\","
                       "\"result\":\"infected\",\"virus\":\"TarnVirus.1303\","
                       "\"disinfected\":true}\n");
  // In text, the path is the host's own bytes.
  sick = dir.WriteFile("tree/" + odd, infected::Infect(infected::CleanCom(500)));
  r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.out, sick + ": TarnVirus.1303 FOUND\n");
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
  };
  for (const Case& c : cases) {
    std::string out(c.in.size() * kJsonEscapeMax, '\0');
    out.resize(JsonEscape(c.in.data(), c.in.size(), out.data()));
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
