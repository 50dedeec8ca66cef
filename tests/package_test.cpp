// The manual pages and the Debian packages, as a user meets them: the pages render cleanly from
// the source tree and say what --help says; the packages hold the programs, pages and documents
// with the right owners, modes and dependencies, the programs hardened; a second build
// elsewhere, without the DOS compiler, gives the same main package byte for byte; installed
// into a scratch root they work, upgrade and go away without a trace.
#if defined(KESTRUM_BIN) && defined(KESTRUM_SCAN_BIN)

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/selfcheck_texts.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScratchDir;

const std::string kManDir = KESTRUM_SOURCE_DIR "/man";

// The full path of a program found on PATH, "" when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The roff source of one section of a page: from its .SH line to the next.
std::string Section(const std::string& page, const std::string& name) {
  std::string out;
  bool in = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH ", 0) == 0) {
      std::string title = line.substr(4);
      if (title.size() >= 2 && title.front() == '"') title = title.substr(1, title.size() - 2);
      in = title == name;
      continue;
    }
    if (in) out += line + "\n";
  }
  return out;
}

// Roff to plain words: font escapes and \- go, \e is a backslash.
std::string Unroff(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[i + 1];
      if (c == 'f' && i + 2 < text.size()) {
        i += 2;
      } else if (c == '-') {
        out += '-', ++i;
      } else if (c == 'e') {
        out += '\\', ++i;
      } else if (c == '&' || c == 'c') {
        ++i;
      } else {
        out += text[i];
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// --name of every option line of the help text ("  --masks LIST   ...").
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : Lines(help)) {
    // "  --json ..." or, with a short form, "  -j, --jobs N ...".
    size_t start = line.rfind("  --", 0) == 0 ? 2
                   : line.size() > 8 && line.compare(0, 3, "  -") == 0 && line[3] != '-' &&
                           line.compare(4, 4, ", --") == 0
                       ? 6
                       : 0;
    if (start == 0) continue;
    size_t end = line.find_first_of(" =", start);
    options.insert(line.substr(start, end - start));
  }
  return options;
}

// --name of every tagged paragraph of the page's OPTIONS section (".TP" then ".B \-\-json").
std::set<std::string> PageOptions(const std::string& page) {
  std::set<std::string> options;
  std::vector<std::string> lines = Lines(Section(page, "OPTIONS"));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = Unroff(lines[i + 1]);
    size_t start = tag.find("--");
    if (start == std::string::npos) continue;
    size_t end = tag.find_first_of(" =\"", start);
    options.insert(tag.substr(start, end - start));
  }
  return options;
}

// The short name of each option that has one, by its long name: "  -j, --jobs N ..." in the
// help text, ".BI \-j " N\fR, \fP" \-\-jobs " N" or ".BR \-h ", " \-\-help" in the page.
std::map<std::string, std::string> HelpShortOptions(const std::string& help) {
  std::map<std::string, std::string> shorts;
  for (const std::string& line : Lines(help)) {
    if (line.size() > 8 && line.compare(0, 3, "  -") == 0 && line[3] != '-' &&
        line.compare(4, 4, ", --") == 0) {
      size_t end = line.find_first_of(" =", 6);
      shorts[line.substr(6, end - 6)] = line.substr(2, 2);
    }
  }
  return shorts;
}

std::map<std::string, std::string> PageShortOptions(const std::string& page) {
  std::map<std::string, std::string> shorts;
  std::vector<std::string> lines = Lines(Section(page, "OPTIONS"));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = Unroff(lines[i + 1]);
    size_t start = tag.find("--");
    if (start == std::string::npos) continue;
    std::string name = tag.substr(start, tag.find_first_of(" =\"", start) - start);
    for (size_t at = tag.find('-'); at != std::string::npos && at < start;
         at = tag.find('-', at + 1)) {
      if (at + 1 < tag.size() && std::isalpha(static_cast<unsigned char>(tag[at + 1])) &&
          (at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '"')) {
        shorts[name] = tag.substr(at, 2);
      }
    }
  }
  return shorts;
}

// The codes and their meanings in "Exit status: 0 nothing found, 1 an infection found, ...".
std::map<std::string, std::string> HelpExitStatus(const std::string& help) {
  std::map<std::string, std::string> codes;
  size_t at = help.find("Exit status: ");
  if (at == std::string::npos) return codes;
  std::string text = help.substr(at + 13, help.find('\n', at) - at - 13);
  if (!text.empty() && text.back() == '.') text.pop_back();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    size_t space = item.find(' ');
    codes[item.substr(0, space)] = item.substr(space + 1);
  }
  return codes;
}

// The codes of the page's EXIT STATUS section and the first line of each one's paragraph.
std::map<std::string, std::string> PageExitStatus(const std::string& page) {
  std::map<std::string, std::string> codes;
  std::vector<std::string> lines = Lines(Section(page, "EXIT STATUS"));
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] == ".TP" && lines[i + 1].rfind(".B ", 0) == 0) {
      codes[lines[i + 1].substr(3)] = Unroff(lines[i + 2]);
    }
  }
  return codes;
}

TEST(ManualPages, RenderWithoutWarningsWithinEightyColumns) {
  std::string man = FindOnPath("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  // "kestrum-scan (Kestrum) 0.1.0": the pages' footer names the same version.
  RunResult version = testsupport::Run({KESTRUM_SCAN_BIN, "--version"});
  const std::string footer =
      "Kestrum " + version.out.substr(0, version.out.find('\n')).substr(version.out.find(") ") + 2);
  for (const char* page : {"kestrum.1", "kestrum-scan.1"}) {
    for (const char* locale : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(std::string(page) + " in " + locale);
      RunResult r =
          testsupport::Run({"/usr/bin/env", "MANWIDTH=80", std::string("LC_ALL=") + locale, man,
                            "--warnings", "-l", kManDir + "/" + page});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos);
      EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
      EXPECT_NE(r.out.find(footer), std::string::npos) << "no \"" << footer << "\" in the footer";
      for (const char* section :
           {"\nENVIRONMENT\n", "\nBUGS\n", "\nREPORTING BUGS\n", "\nCOPYRIGHT\n", "\nSEE ALSO\n"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << "no section" << section;
      }
      const std::string copyright = std::string("Copyright ") +
                                    (std::string(locale) == "C" ? "(C)" : "©") +
                                    " 2026 The Kestrum Developers";
      std::string words;  // the text with every run of blanks one blank
      for (char c : r.out) {
        if (c != ' ' || words.empty() || words.back() != ' ') words += c;
      }
      EXPECT_NE(words.find(copyright), std::string::npos) << r.out;
      EXPECT_NE(words.find("find(1), xargs(1), parallel(1), dosbox(1), mcopy(1)"),
                std::string::npos)
          << r.out;
      for (const std::string& line : Lines(r.out)) {
        size_t columns = 0;
        for (char c : line) columns += (uint8_t(c) & 0xC0) != 0x80 ? 1 : 0;
        EXPECT_LE(columns, 80u) << line;
      }
    }
  }
}

TEST(ManualPages, ScanPageListsTheOptionsAndExitStatusOfHelp) {
  RunResult help = testsupport::Run({KESTRUM_SCAN_BIN, "--help"});
  ASSERT_EQ(help.status, 0);
  const std::string page = ReadFile(kManDir + "/kestrum-scan.1");
  ASSERT_FALSE(page.empty());

  std::set<std::string> helpOptions = HelpOptions(help.out);
  EXPECT_TRUE(helpOptions.count("--masks")) << help.out;
  EXPECT_EQ(PageOptions(page), helpOptions);
  std::map<std::string, std::string> shorts = HelpShortOptions(help.out);
  EXPECT_EQ(shorts["--help"], "-h");
  EXPECT_EQ(shorts["--version"], "-V");
  EXPECT_EQ(PageShortOptions(page), shorts);

  std::map<std::string, std::string> helpCodes = HelpExitStatus(help.out);
  std::map<std::string, std::string> pageCodes = PageExitStatus(page);
  ASSERT_FALSE(helpCodes.empty()) << help.out;
  EXPECT_EQ(pageCodes.size(), helpCodes.size());
  for (const auto& [code, meaning] : helpCodes) {
    ASSERT_TRUE(pageCodes.count(code)) << "exit status " << code << " is not in the page";
    EXPECT_EQ(pageCodes[code].rfind(meaning, 0), 0u)
        << "status " << code << ": help says \"" << meaning << "\", the page \"" << pageCodes[code]
        << "\"";
  }
}

// A page as man shows it, every run of white space one blank.
std::string RenderedWords(const std::string& page) {
  std::string man = FindOnPath("man");
  if (man.empty()) return "";
  RunResult r = testsupport::Run(
      {"/usr/bin/env", "MANWIDTH=200", "LC_ALL=C.UTF-8", man, "-l", kManDir + "/" + page});
  std::string words;
  for (char c : r.out) {
    bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank)
      words += c;
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  }
  return words;
}

TEST(ManualPages, ScanPageQuotesWhatHelpQuotes) {
  const std::string words = RenderedWords("kestrum-scan.1");
  if (words.empty()) GTEST_SKIP() << "man is not installed";
  RunResult help = testsupport::Run({KESTRUM_SCAN_BIN, "--help"});
  std::string text = help.out;
  for (char& c : text) c = c == '\n' ? ' ' : c;
  int quoted = 0;
  for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
    size_t close = text.find('"', open + 1);
    ASSERT_NE(close, std::string::npos) << help.out;
    std::string phrase = text.substr(open + 1, close - open - 1);
    EXPECT_NE(words.find(phrase), std::string::npos) << "the page lacks \"" << phrase << "\"";
    ++quoted;
    open = close + 1;
  }
  EXPECT_GT(quoted, 0) << help.out;
}

TEST(ManualPages, KestrumPageShowsTheUsageTextAsTheProgramWritesIt) {
  RunResult r = testsupport::Run({KESTRUM_BIN});
  ASSERT_EQ(r.status, 0);
  size_t at = r.out.find(" Sintaxis:");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string usage = r.out.substr(at, r.out.find("\n\n", at) - at + 1);
  std::string page = Unroff(ReadFile(kManDir + "/kestrum.1"));
  EXPECT_NE(page.find(usage), std::string::npos) << usage;
}

// The packages built from a build tree by its CPack configuration, by package name, with the
// Debian revision given or, when it is empty, the configured one.
std::map<std::string, std::string> BuildPackages(const ScratchDir& dir, const std::string& name,
                                                 const std::string& revision = "",
                                                 const std::string& tree = KESTRUM_BUILD_DIR) {
  std::string out = dir.MakeDir(name);
  std::vector<std::string> argv = {KESTRUM_CPACK_COMMAND, "--config", tree + "/CPackConfig.cmake",
                                   "-B", out};
  if (!revision.empty()) {
    argv.push_back("-D");
    argv.push_back("CPACK_DEBIAN_PACKAGE_RELEASE=" + revision);
  }
  RunResult r = testsupport::Run(argv);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, std::string> debs;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() != ".deb") continue;
    std::string file = entry.path().filename();
    debs[file.substr(0, file.find('_'))] = entry.path();
  }
  if (debs.empty()) ADD_FAILURE() << "no package in " << out << ":\n" << r.out << r.err;
  return debs;
}

std::string Field(const std::string& deb, const std::string& name) {
  RunResult r = testsupport::Run({FindOnPath("dpkg-deb"), "-f", deb, name});
  std::string value = r.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The packages that provide the shared libraries a program is linked with directly (its NEEDED
// entries), as dpkg knows them; a library that no package owns is left out.
std::set<std::string> LinkedPackages(const std::string& program) {
  std::set<std::string> needed;
  RunResult dynamic = testsupport::Run({FindOnPath("readelf"), "--dynamic", program});
  for (const std::string& line : Lines(dynamic.out)) {
    size_t at = line.find("(NEEDED)");
    size_t open = line.find('[');
    if (at != std::string::npos && open != std::string::npos) {
      needed.insert(line.substr(open + 1, line.find(']', open) - open - 1));
    }
  }
  std::vector<std::string> query = {FindOnPath("dpkg"), "--search"};
  RunResult ldd = testsupport::Run({FindOnPath("ldd"), program});
  for (const std::string& line : Lines(ldd.out)) {
    size_t arrow = line.find(" => /");
    if (arrow == std::string::npos) continue;
    std::string soname = line.substr(line.find_first_not_of(" \t"));
    soname = soname.substr(0, soname.find(' '));
    if (!needed.count(soname)) continue;
    std::string path = line.substr(arrow + 4, line.find(" (", arrow) - arrow - 4);
    query.push_back(path);
    query.push_back(fs::canonical(path).string());
  }
  std::set<std::string> packages;
  for (const std::string& line : Lines(testsupport::Run(query).out)) {
    if (line.find(": /") != std::string::npos) packages.insert(line.substr(0, line.find(':')));
  }
  return packages;
}

// The package names of a Depends field ("libc6 (>= 2.34), libasan8, a | b"), alternatives
// included.
std::set<std::string> PackageNames(std::string field) {
  for (char& c : field) c = (c == ',' || c == '|') ? '\n' : c;
  std::set<std::string> names;
  for (const std::string& item : Lines(field)) {
    size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    names.insert(item.substr(start, item.find_first_of(" (", start) - start));
  }
  return names;
}

// The MS-DOS programs, when this build made them.
bool HaveDosPrograms() {
  const std::string dos = std::string(KESTRUM_BUILD_DIR) + "/dos";
  return fs::exists(dos + "/KESTRUM.EXE") && fs::exists(dos + "/KSCAN.EXE");
}

// path -> mode of every file of a package, checking on the way that every entry is owned by
// root, lies under /usr and that every directory has the mode a package gives it.
std::map<std::string, std::string> PackageFiles(const std::string& deb) {
  std::map<std::string, std::string> files;
  RunResult list = testsupport::Run({FindOnPath("dpkg-deb"), "-c", deb});
  EXPECT_EQ(list.status, 0) << list.err;
  for (const std::string& line : Lines(list.out)) {
    std::stringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    EXPECT_EQ(path.rfind("./usr/", 0), 0u) << line;
    if (mode[0] == 'd') {
      EXPECT_EQ(mode, "drwxr-xr-x") << line;
    } else {
      files[path.substr(1)] = mode;
    }
  }
  return files;
}

// The changelog's newest entry, by dpkg-parsechangelog; "" without it.
std::string ChangelogField(const std::string& name) {
  std::string parse = FindOnPath("dpkg-parsechangelog");
  if (parse.empty()) return "";
  RunResult r =
      testsupport::Run({parse, "-l", KESTRUM_SOURCE_DIR "/packaging/changelog", "-S", name});
  return r.out.substr(0, r.out.find('\n'));
}

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindOnPath("dpkg-deb").empty() || FindOnPath("dpkg").empty()) {
      GTEST_SKIP() << "dpkg-deb is not installed";
    }
  }
  ScratchDir dir_;
};

TEST_F(DebianPackage, HoldsTheProgramsPagesAndDocumentsAndDeclaresWhatTheyNeed) {
  std::map<std::string, std::string> debs = BuildPackages(dir_, "debs");
  const bool haveDos = HaveDosPrograms();
  ASSERT_TRUE(debs.count("kestrum"));
  ASSERT_EQ(debs.count("kestrum-dos"), haveDos ? 1u : 0u);
  const std::string deb = debs["kestrum"];

  EXPECT_EQ(Field(deb, "Package"), "kestrum");
  const std::string version = ChangelogField("Version");
  if (!version.empty()) {
    for (const auto& [name, file] : debs) {
      EXPECT_EQ(version, Field(file, "Version"))
          << "packaging/changelog needs an entry for this version of " << name;
    }
  }
  RunResult arch = testsupport::Run({FindOnPath("dpkg"), "--print-architecture"});
  EXPECT_EQ(Field(deb, "Architecture") + "\n", arch.out);
  EXPECT_NE(Field(deb, "Maintainer"), "");
  EXPECT_NE(Field(deb, "Description").find("TarnVirus.1303"), std::string::npos);
  const std::string depends = Field(deb, "Depends");
  // Sound is loaded only when a tone sounds: recommended, never required.
  EXPECT_EQ(Field(deb, "Recommends"), "libsdl2-2.0-0");
  EXPECT_EQ(depends.find("libsdl2"), std::string::npos) << depends;
  // The DOS programs are suggested wherever they can be installed: everywhere.
  EXPECT_EQ(Field(deb, "Suggests"), "kestrum-dos");
  // kestrum-scan loads libarchive at run time: the package depends on it by name.
  EXPECT_TRUE(PackageNames(depends).count("libarchive13")) << depends;
  // Both load nettle when a backup makes its first hash: the same.
  EXPECT_TRUE(PackageNames(depends).count("libnettle8")) << depends;
  EXPECT_TRUE(LinkedPackages(KESTRUM_BIN).count("libc6")) << "the linked libraries were not found";
  const std::set<std::string> depended = PackageNames(depends);
  for (const char* program : {KESTRUM_BIN, KESTRUM_SCAN_BIN}) {
    for (const std::string& package : LinkedPackages(program)) {
      EXPECT_TRUE(depended.count(package))
          << program << " is linked with a library of " << package << "; Depends: " << depends;
    }
  }
  if (haveDos) {
    const std::string dos = debs["kestrum-dos"];
    EXPECT_EQ(Field(dos, "Architecture"), "all");
    EXPECT_EQ(Field(dos, "Depends"), "");
    EXPECT_EQ(Field(dos, "Suggests"), "dosbox");
    EXPECT_EQ(Field(dos, "Maintainer"), Field(deb, "Maintainer"));
    EXPECT_NE(Field(dos, "Description").find("KSCAN.EXE"), std::string::npos);
  }

  // Debian's own checks, where they are installed: lintian at its most pedantic, the overrides
  // each package carries aside.
  std::string lintian = FindOnPath("lintian");
  if (!lintian.empty()) {
    for (const auto& [name, file] : debs) {
      RunResult r = testsupport::Run({lintian, "--pedantic", "--info", "--display-experimental",
                                      "--fail-on", "error,warning,info,pedantic", file});
      EXPECT_EQ(r.status, 0) << name << ":\n" << r.out << r.err;
      EXPECT_EQ(r.out, "") << name;
    }
  }

  std::map<std::string, std::string> expected = {
      {"/usr/bin/kestrum", "-rwxr-xr-x"},
      {"/usr/bin/kestrum-scan", "-rwxr-xr-x"},
      {"/usr/share/man/man1/kestrum.1.gz", "-rw-r--r--"},
      {"/usr/share/man/man1/kestrum-scan.1.gz", "-rw-r--r--"},
      {"/usr/share/doc/kestrum/README.md.gz", "-rw-r--r--"},
      {"/usr/share/doc/kestrum/README.Debian", "-rw-r--r--"},
      {"/usr/share/doc/kestrum/copyright", "-rw-r--r--"},
      {"/usr/share/doc/kestrum/kestrum-scan.schema.json.gz", "-rw-r--r--"},
      {"/usr/share/doc/kestrum/changelog.Debian.gz", "-rw-r--r--"},
      {"/usr/share/lintian/overrides/kestrum", "-rw-r--r--"},
  };
  EXPECT_EQ(PackageFiles(deb), expected);
  if (haveDos) {
    std::map<std::string, std::string> dosFiles = {
        {"/usr/share/kestrum/dos/KESTRUM.EXE", "-rw-r--r--"},
        {"/usr/share/kestrum/dos/KSCAN.EXE", "-rw-r--r--"},
        {"/usr/share/doc/kestrum-dos/copyright", "-rw-r--r--"},
        {"/usr/share/doc/kestrum-dos/changelog.Debian.gz", "-rw-r--r--"},
        {"/usr/share/lintian/overrides/kestrum-dos", "-rw-r--r--"},
    };
    EXPECT_EQ(PackageFiles(debs["kestrum-dos"]), dosFiles);
  }

  // Unpacked: the files are the build's own, the pages and large documents compressed.
  std::string root = dir_.MakeDir("root");
  for (const auto& [name, file] : debs) {
    RunResult x = testsupport::Run({FindOnPath("dpkg-deb"), "-x", file, root});
    ASSERT_EQ(x.status, 0) << x.err;
  }
  // kestrum is the copy stripped before it was sealed, when the build could make one.
  const std::string packaged = std::string(KESTRUM_BUILD_DIR) + "/packaging/kestrum";
  const bool stripped = fs::exists(packaged);
  EXPECT_TRUE(ReadFile(root + "/usr/bin/kestrum") == ReadFile(stripped ? packaged : KESTRUM_BIN))
      << "the installed kestrum is not the sealed file";
  for (const char* program : {"kestrum", "kestrum-scan"}) {
    if (!stripped && std::string(program) == "kestrum") continue;
    RunResult sections = testsupport::Run(
        {FindOnPath("readelf"), "--section-headers", root + "/usr/bin/" + program});
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program << " is not stripped";
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << program << " is not stripped";
  }
  auto gunzip = [&](const std::string& path) {
    return testsupport::Run({FindOnPath("gzip"), "-dc", root + path}).out;
  };
  for (const char* page : {"kestrum.1", "kestrum-scan.1"}) {
    EXPECT_TRUE(gunzip(std::string("/usr/share/man/man1/") + page + ".gz") ==
                ReadFile(kManDir + "/" + page))
        << page;
  }
  EXPECT_TRUE(gunzip("/usr/share/doc/kestrum/README.md.gz") ==
              ReadFile(KESTRUM_SOURCE_DIR "/README.md"));
  for (const auto& entry : fs::recursive_directory_iterator(root + "/usr/share/doc")) {
    if (entry.is_regular_file() && entry.path().extension() != ".gz" &&
        entry.path().filename() != "copyright") {
      EXPECT_LE(entry.file_size(), 4096u) << entry.path() << " is not compressed";
    }
  }
  if (haveDos) {
    for (const char* program : {"KESTRUM.EXE", "KSCAN.EXE"}) {
      EXPECT_TRUE(ReadFile(root + "/usr/share/kestrum/dos/" + program) ==
                  ReadFile(std::string(KESTRUM_BUILD_DIR) + "/dos/" + program))
          << program;
    }
  }

  // The licence: the copyright file's Expat text is LICENSE's.
  const std::string copyright = ReadFile(root + "/usr/share/doc/kestrum/copyright");
  EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos) << copyright;
  std::string expat = copyright.substr(copyright.rfind("License: Expat\n") + 15);
  std::string fromCopyright;
  for (const std::string& line : Lines(expat))
    fromCopyright += (line == " ." ? "" : line.substr(1)) + "\n";
  std::string license = ReadFile(KESTRUM_SOURCE_DIR "/LICENSE");
  EXPECT_NE(license.find("Copyright (c) 2026 The Kestrum Developers\n"), std::string::npos);
  EXPECT_EQ(license.substr(license.find("Permission is hereby granted")), fromCopyright);

  // Hardened as Debian builds its programs.  Debian 12's C library start files carry no
  // control-flow marking, so no program linked there can: its absence is accepted only then,
  // and the programs' own code must still begin its functions with ENDBR64.
  std::string hardening = FindOnPath("hardening-check");
#if !defined(KESTRUM_HARDENED)
  hardening = "";  // built without the flags (the sanitizer build)
#endif
  if (!hardening.empty()) {
    std::vector<std::string> argv = {hardening};
    RunResult start = testsupport::Run({FindOnPath("gcc"), "-print-file-name=Scrt1.o"});
    RunResult notes = testsupport::Run(
        {FindOnPath("readelf"), "--notes", start.out.substr(0, start.out.find('\n'))});
    if (notes.out.find("IBT, SHSTK") == std::string::npos) {
      argv.push_back("--nocfprotection");
      for (const char* program : {KESTRUM_BIN, KESTRUM_SCAN_BIN}) {
        RunResult main =
            testsupport::Run({FindOnPath("objdump"), "-d", "--disassemble=main", program});
        EXPECT_NE(main.out.find("endbr64"), std::string::npos) << program << " has no ENDBR64";
      }
    }
    for (const char* program : {"kestrum", "kestrum-scan"})
      argv.push_back(root + "/usr/bin/" + program);
    RunResult r = testsupport::Run(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// Built twice, the packages are the same bytes, dated at the changelog's newest entry; a build
// tree elsewhere whose compiler makes no 16-bit code (as on arm64) builds the package kestrum
// alone, and byte for byte the same.
TEST_F(DebianPackage, IsReproducibleAndNeedsNoDosCompiler) {
  std::map<std::string, std::string> first = BuildPackages(dir_, "first");
  sleep(1);  // CPack installs its staging tree again: every file gets a new time
  std::map<std::string, std::string> second = BuildPackages(dir_, "second");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, file] : first) {
    EXPECT_TRUE(ReadFile(file) == ReadFile(second[name])) << name << " differs between two builds";
  }
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  const std::string timestamp = epoch != nullptr ? epoch : ChangelogField("Timestamp");
  if (!timestamp.empty()) {
    RunResult list = testsupport::Run({FindOnPath("dpkg-deb"), "--fsys-tarfile", first["kestrum"]});
    std::string tar = dir_.WriteFile("kestrum.tar", list.out);
    RunResult times = testsupport::Run(
        {FindOnPath("tar"), "--list", "--verbose", "--full-time", "--utc", "--file", tar});
    RunResult expected = testsupport::Run(
        {FindOnPath("date"), "--utc", "--date=@" + timestamp, "+%Y-%m-%d %H:%M:%S"});
    const std::string when = expected.out.substr(0, expected.out.find('\n'));
    for (const std::string& line : Lines(times.out)) {
      EXPECT_NE(line.find(" " + when + " "), std::string::npos) << line << " is not dated " << when;
    }
  }

#if defined(KESTRUM_SANITIZE_BUILD)
  GTEST_SKIP() << "the second build tree is left to the build without sanitizers";
#else
  std::string tree = dir_.Path("elsewhere");
  std::string compiler = dir_.WriteFile("arm64-g++",
                                        "#!/bin/sh\n"
                                        "echo \"g++: error: unrecognized command-line option "
                                        "'-m16'\" >&2\nexit 1\n",
                                        0755);
  RunResult configure = testsupport::Run(
      {KESTRUM_CMAKE_COMMAND, "-S", KESTRUM_SOURCE_DIR, "-B", tree, "-G", KESTRUM_CMAKE_GENERATOR,
       "-DCMAKE_BUILD_TYPE=" KESTRUM_BUILD_TYPE, "-DCMAKE_CXX_COMPILER=" KESTRUM_CXX_COMPILER,
       "-DCMAKE_C_COMPILER=" KESTRUM_C_COMPILER, "-DKESTRUM_TESTS=OFF", "-DKESTRUM_BENCH=OFF",
       "-DKESTRUM_DOS_CXX=" + compiler});
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  EXPECT_NE(configure.out.find("MS-DOS programs: not built"), std::string::npos) << configure.out;
  RunResult build = testsupport::Run({KESTRUM_CMAKE_COMMAND, "--build", tree, "-j", "2"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::map<std::string, std::string> elsewhere = BuildPackages(dir_, "elsewhere-debs", "", tree);
  ASSERT_EQ(elsewhere.size(), 1u);
  ASSERT_TRUE(elsewhere.count("kestrum"));
  EXPECT_TRUE(ReadFile(elsewhere["kestrum"]) == ReadFile(first["kestrum"]))
      << "the package kestrum differs when built in " << tree;
#endif
}

// dpkg with its database in the scratch root: nothing outside it is read or written but dpkg's
// own configuration.
class ScratchRoot : public DebianPackage {
 protected:
  void SetUp() override {
    DebianPackage::SetUp();
    if (IsSkipped()) return;
    root_ = dir_.MakeDir("root");
    dir_.MakeDir("root/var/lib/dpkg/info");
    dir_.MakeDir("root/var/lib/dpkg/updates");
    dir_.WriteFile("root/var/lib/dpkg/status", "");
    dir_.WriteFile("root/var/lib/dpkg/available", "");
  }
  RunResult Dpkg(std::vector<std::string> args) {
    std::vector<std::string> argv = {FindOnPath("dpkg"), "--root=" + root_,
                                     "--log=" + dir_.Path("dpkg.log")};
    if (geteuid() != 0) argv.push_back("--force-not-root");
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
  }
  std::string InstalledVersion(const std::string& package) {
    RunResult r = Dpkg({"--status", package});
    if (r.status != 0 || r.out.find("Status: install ok installed") == std::string::npos) return "";
    size_t at = r.out.find("\nVersion: ");
    return r.out.substr(at + 10, r.out.find('\n', at + 1) - at - 10);
  }
  std::vector<std::string> FilesUnder(const std::string& relative) {
    std::vector<std::string> files;
    if (!fs::exists(root_ + relative)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ + relative)) {
      if (!entry.is_directory()) files.push_back(entry.path());
    }
    return files;
  }
  // The installed programs work: kestrum passes its self-check and stops at a changed byte;
  // kestrum-scan finds the demo tree's infected samples.
  void CheckInstalledPrograms() {
    using namespace selfchecktexts;
    const std::string kestrum = root_ + "/usr/bin/kestrum";
    RunResult check = testsupport::Run({kestrum});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(std::string(kOpening) + kPassed), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Sintaxis:"), std::string::npos) << check.out;

    // A byte that no loader or instruction reads (the ELF header's padding), so that only the
    // check can see the change, whatever the build put where.
    std::string changed = ReadFile(kestrum);
    changed[9] ^= 0x01;
    std::string copy = dir_.WriteFile("changed/kestrum", changed, 0755);
    RunResult halted = testsupport::Run({copy});
    EXPECT_EQ(halted.status, 2);
    EXPECT_NE(halted.out.find(kChanged), std::string::npos) << halted.out;
    EXPECT_EQ(halted.out.find("Sintaxis:"), std::string::npos) << halted.out;

    std::string demo = dir_.Path("demo");
    fs::remove_all(demo);
    fs::copy(KESTRUM_SOURCE_DIR "/samples/demo", demo, fs::copy_options::recursive);
    RunResult installed = testsupport::Run({root_ + "/usr/bin/kestrum-scan", demo});
    RunResult built = testsupport::Run({KESTRUM_SCAN_BIN, demo});
    EXPECT_EQ(installed.status, 1) << installed.out << installed.err;
    EXPECT_NE(installed.out.find(": TarnVirus.1303 FOUND\n"), std::string::npos) << installed.out;
    EXPECT_EQ(installed.out, built.out);
  }
  std::string root_;
};

TEST_F(ScratchRoot, InstallsReinstallsUpgradesAndRemovesCleanly) {
  std::map<std::string, std::string> first = BuildPackages(dir_, "first");
  std::map<std::string, std::string> second = BuildPackages(dir_, "second", "999");
  ASSERT_TRUE(first.count("kestrum"));
  ASSERT_EQ(first.size(), second.size());
  const std::string version = Field(first["kestrum"], "Version");
  const std::string higher = Field(second["kestrum"], "Version");
  ASSERT_EQ(
      testsupport::Run({FindOnPath("dpkg"), "--compare-versions", higher, "gt", version}).status, 0)
      << higher << " is not above " << version;
  auto install = [&](std::map<std::string, std::string>& debs) {
    std::vector<std::string> args = {"--force-depends", "--install"};
    for (const auto& [name, file] : debs) args.push_back(file);
    return Dpkg(args);
  };

  // The scratch root holds none of the libraries the package depends on.
  RunResult installed = install(first);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const auto& [name, file] : first) {
    EXPECT_EQ(InstalledVersion(name), version) << name;
    RunResult verify = Dpkg({"--verify", name});
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.out, "") << "installed files of " << name << " differ from its md5sums";
  }
  CheckInstalledPrograms();

  RunResult again = install(first);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(InstalledVersion("kestrum"), version);

  RunResult upgrade = install(second);
  ASSERT_EQ(upgrade.status, 0) << upgrade.out << upgrade.err;
  for (const auto& [name, file] : second) {
    EXPECT_EQ(InstalledVersion(name), higher) << name;
    EXPECT_EQ(Dpkg({"--verify", name}).out, "") << name;
  }
  CheckInstalledPrograms();

  for (const auto& [name, file] : first) {
    RunResult remove = Dpkg({"--remove", name});
    ASSERT_EQ(remove.status, 0) << remove.out << remove.err;
    RunResult purge = Dpkg({"--purge", name});
    ASSERT_EQ(purge.status, 0) << purge.out << purge.err;
    EXPECT_EQ(InstalledVersion(name), "");
  }
  EXPECT_EQ(FilesUnder("/usr"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_ + "/usr/bin"));
}

}  // namespace

#endif
