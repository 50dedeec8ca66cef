// The tmux end-to-end harness.
#include "tests/e2e/tmux.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/host/terminal/colours.h"

namespace e2e {

namespace {

// Wraps s in single quotes so a shell takes it as one word. A quote inside closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'. Text that passes through two shells
// has to be quoted twice, as the constructor and RecordOutput do.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Returns what the command wrote to standard output. The exit status is dropped, and a popen that
// fails gives the same empty string as a command that prints nothing.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The CGA colour number whose VGA colour is rgb, -1 for none.
int CgaOfRgb(int r, int g, int b) {
  for (int c = 0; c < 16; ++c) {
    if (host::term::VgaColour(uint8_t(c)) == uint32_t(r << 16 | g << 8 | b)) return c;
  }
  return -1;
}

// The CGA colour number that a terminal colour stands for, -1 for none.
int CgaOf256(int n) {
  for (int c = 0; c < 16; ++c) {
    if (host::term::Xterm256Colour(uint8_t(c)) == n) return c;
  }
  return -1;
}

}  // namespace

void SleepMs(int ms) {
  // nanosleep wants the nanoseconds below one thousand million, so 1500 ms is split into 1 s and
  // 500000000 ns.
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Each cell is a string that may hold several UTF-8 bytes, so a byte offset in the result equals
// the column just when the cells before it are ASCII.
std::string Screen::Row(int row) const {
  std::string out;
  for (int c = 0; c < columns; ++c) out += text[size_t(row) * size_t(columns) + size_t(c)];
  return out;
}

bool Tmux::Available() {
  return system("tmux -V >/dev/null 2>&1") == 0;
}

Tmux::Tmux(const std::string& term, int columns, int rows, const std::string& locale,
           const std::string& environment, const std::string& shellCommand) {
  static std::atomic<int> counter{0};
  // The process id and the counter give each object its own socket, and so its own tmux server:
  // tests running side by side do not meet, and kill-server in the destructor ends this one alone.
  socket_ = "kestrum-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // mkdtemp writes the name it chose into the array, which therefore cannot be a string constant.
  // If it fails, dir_ stays empty.
  char dir[] = "/tmp/kestrum-e2e-XXXXXX";
  if (mkdtemp(dir) != nullptr) dir_ = dir;
  // env -i drops the caller's environment, so the pane's programs start from the values listed
  // here. environment and shellCommand go in unquoted: they may be empty or hold several words.
  // The PS1 prompt is what the wait at the end looks for.
  std::string shell = "env -i PATH=" + Quote(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin") +
                      " HOME=" + Quote(dir_) + " TERM=" + Quote(term) + " LANG=" + Quote(locale) +
                      " " + environment + " PS1='$ ' " + shellCommand;
  // The shell starts in the scratch directory, so a core dump lands there and goes with it.
  Command("new-session -d -c " + Quote(dir_) + " -x " + std::to_string(columns) + " -y " +
          std::to_string(rows) + " " + Quote(shell));
  // With manual sizing the window keeps the size that Resize gives it.
  Command("set-option -g window-size manual");
  WaitFor("$");  // the prompt; the pane's text has no trailing blanks
}

Tmux::~Tmux() {
  // The server goes first, so that the pane's programs are told to end before their directory is
  // removed.
  Command("kill-server");
  if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
}

std::string Tmux::Command(const std::string& args) {
  // An empty configuration keeps the user's own tmux settings out. args reaches the shell as it
  // is, so callers quote whatever needs it; error messages are discarded, and a failed command
  // shows just as missing output.
  return Shell("tmux -L " + Quote(socket_) + " -f /dev/null " + args + " 2>/dev/null");
}

void Tmux::Run(const std::string& line) {
  // With -l the line is typed letter by letter, even if it spells a key name; Enter is then sent
  // as a key. Nothing here waits for the command to finish.
  Command("send-keys -l " + Quote(line));
  Command("send-keys Enter");
}

void Tmux::Keys(const std::string& keys) {
  // Left unquoted, so that keys may name several keys separated by spaces.
  Command("send-keys " + keys);
}

void Tmux::Literal(const std::string& text) {
  Command("send-keys -l " + Quote(text));
}

std::string Tmux::Text() {
  return Command("capture-pane -p");
}

bool Tmux::WaitFor(const std::string& text, int timeoutMs) {
  // The pane is read before the time is checked, so a timeout of 0 still looks once. Just the
  // sleeps are counted; the time tmux itself takes comes on top.
  for (int waited = 0;; waited += 20) {
    if (Text().find(text) != std::string::npos) return true;
    if (waited >= timeoutMs) return false;
    SleepMs(20);
  }
}

bool Tmux::WaitGone(const std::string& text, int timeoutMs) {
  // Text that was not there to begin with counts as gone at once.
  for (int waited = 0;; waited += 20) {
    if (Text().find(text) == std::string::npos) return true;
    if (waited >= timeoutMs) return false;
    SleepMs(20);
  }
}

std::string Tmux::WaitForScreen(const Screen& want, Colours colours, int timeoutMs) {
  std::string difference;
  for (int waited = 0;; waited += 50) {
    difference = CompareScreens(want, Capture(colours), colours == Colours::kMonochrome);
    // Returns the last difference seen, empty once the screens match.
    if (difference.empty() || waited >= timeoutMs) return difference;
    SleepMs(50);
  }
}

Screen Tmux::Capture(Colours colours) {
  // The captured text does not tell its own dimensions, so they are asked for first; 80 x 25
  // stands if the answer cannot be read.
  std::string size = Command("display -p '#{pane_width} #{pane_height}'");
  int columns = 80, rows = 25;
  sscanf(size.c_str(), "%d %d", &columns, &rows);
  // -e keeps the colour sequences and -N the trailing blanks, whose background colours matter to
  // the comparison.
  return ParseCapture(Command("capture-pane -p -e -N"), columns, rows, colours);
}

void Tmux::Resize(int columns, int rows) {
  Command("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string Tmux::Show(const std::string& format) {
  std::string out = Command("display -p " + Quote(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Tmux::RecordOutput(const std::string& path) {
  Command("pipe-pane -o " + Quote("cat > " + Quote(path)));
}

// Reduces a colour attribute to normal, reverse or underlined, plus bright and blinking. For
// example 0x1F becomes 0x0F, 0x9F becomes 0x8F, and 0x70 stays as it is.
uint8_t MonochromeLook(uint8_t attr) {
  uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 7;
  uint8_t look = 0x07;
  if (bg == 7 && (fg & 7) == 0) {
    look = 0x70;
  } else if (bg == 0 && (fg & 7) == 1) {
    look = 0x01;
  }
  if (fg & 8) look |= 0x08;
  if (attr & 0x80) look |= 0x80;
  return look;
}

Screen FromCells(const golden::Cells& cells) {
  Screen s;
  s.rows = golden::kRows;
  s.columns = golden::kColumns;
  for (int i = 0; i < s.rows * s.columns; ++i) {
    // A cell is two bytes, the character and then its attribute.
    s.text.push_back(golden::Glyph(cells[2 * size_t(i)]));
    s.attribute.push_back(cells[2 * size_t(i) + 1]);
  }
  return s;
}

std::string CompareScreens(const Screen& want, const Screen& got, bool mono) {
  if (want.rows > got.rows || want.columns > got.columns) {
    return "the terminal is " + std::to_string(got.columns) + " x " + std::to_string(got.rows);
  }
  std::string out;
  int differences = 0;
  for (int r = 0; r < want.rows; ++r) {
    for (int c = 0; c < want.columns; ++c) {
      // The terminal may be larger than the wanted screen, so each side is indexed by its own
      // width and the top left part is compared.
      size_t w = size_t(r) * size_t(want.columns) + size_t(c);
      size_t g = size_t(r) * size_t(got.columns) + size_t(c);
      uint8_t wa = want.attribute[w], ga = got.attribute[g];
      // got needs no such step, since ParseCapture already builds monochrome attributes in this
      // form.
      if (mono) wa = MonochromeLook(wa);
      if (want.text[w] == got.text[g] && wa == ga) continue;
      if (++differences <= 8) {
        char line[160];
        snprintf(line, sizeof line,
                 "row %d column %d: want \"%s\" %02X, the terminal shows \"%s\" %02X\n", r, c,
                 want.text[w].c_str(), wa, got.text[g].c_str(), ga);
        out += line;
      }
    }
  }
  if (differences > 8) out += std::to_string(differences) + " cells differ\n";
  if (!out.empty()) {
    out += "the terminal shows:\n";
    for (int r = 0; r < got.rows; ++r) out += got.Row(r) + "\n";
  }
  return out;
}

Screen ParseCapture(const std::string& captured, int columns, int rows, Colours colours) {
  Screen s;
  s.rows = rows;
  s.columns = columns;
  // Cells that the capture does not reach count as blanks in grey on black.
  s.text.assign(size_t(rows) * size_t(columns), " ");
  s.attribute.assign(size_t(rows) * size_t(columns), 0x07);
  // The rendition in force; it carries on from one line to the next.
  int fg = -1, bg = -1;  // CGA colour numbers, -1 the terminal's default
  bool bold = false, blink = false, reverse = false, underline = false;
  int row = 0, col = 0;
  for (size_t i = 0; i < captured.size() && row < rows;) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      ++row, col = 0, ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
      size_t end =
          captured.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (captured[end] == 'm') {
        std::vector<int> p;
        std::string params = captured.substr(i + 2, end - i - 2);
        // A sequence without parameters is a reset, the same as 0.
        if (params.empty()) params = "0";
        // Running up to and including the size lets a trailing empty parameter count as 0: "1;"
        // gives 1 and 0.
        for (size_t at = 0; at <= params.size();) {
          size_t semi = params.find_first_of(";:", at);
          if (semi == std::string::npos) semi = params.size();
          p.push_back(atoi(params.substr(at, semi - at).c_str()));
          at = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) {
            fg = bg = -1, bold = blink = reverse = underline = false;
          } else if (v == 1) {
            bold = true;
          } else if (v == 4) {
            underline = true;
          } else if (v == 5) {
            blink = true;
          } else if (v == 7) {
            reverse = true;
          } else if (v == 22) {
            bold = false;
          } else if (v == 24) {
            underline = false;
          } else if (v == 25) {
            blink = false;
          } else if (v == 27) {
            reverse = false;
          } else if (v >= 30 && v <= 37) {
            fg = host::term::AnsiColour(uint8_t(v - 30));
          } else if (v >= 90 && v <= 97) {
            fg = host::term::AnsiColour(uint8_t(v - 90)) + 8;
          } else if (v >= 40 && v <= 47) {
            bg = host::term::AnsiColour(uint8_t(v - 40));
          } else if (v >= 100 && v <= 107) {
            bg = host::term::AnsiColour(uint8_t(v - 100)) + 8;
          } else if (v == 39) {
            fg = -1;
          } else if (v == 49) {
            bg = -1;
          } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? fg : bg) = CgaOf256(p[k + 2]);
            // Steps over the 5 and the colour number, which would otherwise be read as renditions
            // of their own, the 5 as blinking.
            k += 2;
          } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (v == 38 ? fg : bg) = CgaOfRgb(p[k + 2], p[k + 3], p[k + 4]);
            k += 4;
          }
        }
      }
      i = end + 1;
      continue;
    }
    // The first byte tells the length of the UTF-8 character: 0xC3 begins two bytes, 0xE2 three.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (col < columns) {
      size_t at = size_t(row) * size_t(columns) + size_t(col);
      s.text[at] = captured.substr(i, len);
      uint8_t a;
      if (colours == Colours::kMonochrome) {
        a = reverse ? 0x70 : underline ? 0x01 : 0x07;
        if (bold) a |= 0x08;
      } else {
        int f = fg < 0 ? 7 : fg, b = bg < 0 ? 0 : bg;
        if (colours == Colours::k8 && bold) f |= 8;  // bright shows as bold
        // The background has three bits because bit 7 means blinking: foreground 14 on background
        // 1 gives 0x1E, and 0x9E when it blinks.
        a = uint8_t((b & 7) << 4 | (f & 15));
      }
      if (blink) a |= 0x80;
      s.attribute[at] = a;
    }
    ++col;
    i += len;
  }
  return s;
}

}  // namespace e2e
