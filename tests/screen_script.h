// Keys that answer what the screen shows: each step waits until a text is on the screen
// whenever the program looks at the keyboard, keeps the screen as it is then, and types its
// key.  So a test drives a whole run of dialogs without knowing how long each part takes, and
// sees the screen of each moment the program asked for a key.
//
//   screenscript::Script script({{"About Kestrum", "Enter"}, {"continue...", "x"}});
//   RunScan(...);
//   script.Shot(0)   // the screen when the About window waited for its key
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/rig.h"

namespace screenscript {

struct Step {
  const char* waitFor;  // code page 437 text somewhere on one row of the screen
  const char* key;      // a key name (tests/rig.h), or null to keep the screen only
};

struct Shot {
  std::vector<uint8_t> cells;    // 80 x 25 cells, character then attribute
  std::vector<rig::Tone> tones;  // what the speaker had played by then
};

class Script {
 public:
  // watch, when given, sees the screen at every look at the keyboard.
  explicit Script(std::vector<Step> steps, std::function<void(const Shot&)> watch = nullptr);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // How many steps were taken, and the screen at step i.
  size_t Done() const { return shots_.size(); }
  const Shot& ShotAt(size_t i) const;

 private:
  static bool Readable();
  std::vector<Step> steps_;
  std::function<void(const Shot&)> watch_;
  std::vector<Shot> shots_;
  int fds_[2];
  uint64_t idleLooks_ = 0;
};

// The screen now.
Shot Now();
// Whether text is on one of the screen's rows.
bool OnScreen(const Shot& shot, const char* text);
// The screen's characters, one line a row, as UTF-8 (for failure messages).
std::string Text(const Shot& shot);

}  // namespace screenscript
