// The end-to-end harness: a program run in a tmux pane of a private tmux server, keys typed
// into it, and the pane read back with its colours and turned into screen cells (character
// and attribute), for comparison with golden screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/golden.h"

namespace e2e {

// How the terminal in the pane shows attributes, to read them back.
enum class Colours { kMonochrome, k8, k16, k256, kTrueColour };

// A screen as read back: rows of cells, each the character's UTF-8 text and the attribute
// that its colours map back to.
struct Screen {
  int rows = 0, columns = 0;
  std::vector<std::string> text;   // rows x columns characters
  std::vector<uint8_t> attribute;  // rows x columns
  std::string Row(int row) const;  // the row's characters as one UTF-8 line
};

class Tmux {
 public:
  // Whether tmux can be run here (the tests skip when it cannot).
  static bool Available();

  // A private server with one pane of columns x rows running a plain shell with TERM=term, the
  // given locale and environment (NAME=VALUE ...); its prompt is "$ ".  bash puts its own
  // terminal settings back after a program that a signal ended; dash does not.
  Tmux(const std::string& term, int columns = 80, int rows = 25,
       const std::string& locale = "C.UTF-8", const std::string& environment = "",
       const std::string& shell = "bash --norc --noprofile");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Types a command line and Enter.
  void Run(const std::string& line);
  // Sends tmux key names ("Escape", "C-c", "F1", "M-a") or, literally, text.
  void Keys(const std::string& keys);
  void Literal(const std::string& text);
  // Waits until the pane shows text somewhere (polling); false after timeoutMs.
  bool WaitFor(const std::string& text, int timeoutMs = 5000);
  // Waits until the pane no longer shows text.
  bool WaitGone(const std::string& text, int timeoutMs = 5000);
  // The pane's text, rows joined by newlines.
  std::string Text();
  // The pane with its colours, mapped back to attributes.
  Screen Capture(Colours colours);
  // Waits until the pane shows want (the terminal may still be drawing), compared as
  // CompareScreens does (mono for a monochrome terminal): "" then, else the last difference.
  std::string WaitForScreen(const Screen& want, Colours colours, int timeoutMs = 3000);
  void Resize(int columns, int rows);
  // A tmux format of the pane ("#{cursor_flag}", "#{alternate_on}"), expanded.
  std::string Show(const std::string& format);
  // From now on, a copy of every byte the pane's program sends goes to the file path.
  void RecordOutput(const std::string& path);
  // A scratch directory of this server's own, removed at the end.
  const std::string& Dir() const { return dir_; }

 private:
  std::string Command(const std::string& args);
  std::string socket_;
  std::string dir_;
};

// Parses the output of capture-pane -e -p -N into cells.
Screen ParseCapture(const std::string& captured, int columns, int rows, Colours colours);

// The screen that golden cells show.
Screen FromCells(const golden::Cells& cells);

// The differences between an expected and a seen screen, one line a differing cell (at most a
// few) and the terminal's text, or "" when they are equal.  mono compares attributes as a
// monochrome terminal shows them.
std::string CompareScreens(const Screen& want, const Screen& got, bool mono);

// The attribute a monochrome terminal's rendering stands for: what the monochrome adapter
// shows for attr (normal, reverse, bold, underline, blink), in its plainest attribute.
uint8_t MonochromeLook(uint8_t attr);

// Sleeps ms milliseconds, between two looks at a pane.
void SleepMs(int ms);

}  // namespace e2e
