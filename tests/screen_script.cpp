// Keys that answer what the screen shows.
#include "tests/screen_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/machine/emulator.h"
#include "tests/rig.h"

namespace screenscript {

namespace {

// Readable is a static callback without an object, so it reaches its script through this pointer;
// only one Script may be alive at a time.
Script* current = nullptr;
// Looks at the keyboard after which a step that never comes is given up.
constexpr uint64_t kPatience = 2000000;

}  // namespace

Shot Now() {
  host::emu::Display d = host::emu::PeekDisplay();
  // Copies the cells, two bytes each, so the shot outlives later changes to the screen. OnScreen
  // and Text index 80 x 25 cells, which takes 4000 bytes.
  Shot shot{std::vector<uint8_t>(d.cells, d.cells + d.rows * d.columns * 2), {}};
  for (size_t i = 0; i < host::emu::ToneCount(); ++i) shot.tones.push_back(host::emu::ToneAt(i));
  return shot;
}

// Rows are searched one by one, so a text that wraps onto the next row is not found. Row 1, column
// 2 is read at byte (80 + 2) * 2 = 164, skipping attributes.
bool OnScreen(const Shot& shot, const char* text) {
  size_t n = strlen(text);
  for (size_t row = 0; row < 25; ++row) {
    std::string line;
    for (size_t col = 0; col < 80; ++col) line += char(shot.cells[(row * 80 + col) * 2]);
    if (line.find(std::string(text, n)) != std::string::npos) return true;
  }
  return false;
}

std::string Text(const Shot& shot) {
  std::string text;
  for (size_t row = 0; row < 25; ++row) {
    for (size_t col = 0; col < 80; ++col) {
      char utf8[3];
      text.append(utf8, host::Cp437ToUtf8(shot.cells[(row * 80 + col) * 2], utf8));
    }
    text += '\n';
  }
  return text;
}

Script::Script(std::vector<Step> steps, std::function<void(const Shot&)> watch)
    : steps_(std::move(steps)), watch_(std::move(watch)) {
  // A pipe that always has a byte to read: the machine asks Readable at every look at the
  // keyboard.
  if (pipe(fds_) != 0 || write(fds_[1], "k", 1) != 1) ADD_FAILURE() << "no pipe";
  current = this;
  host::emu::SetKeySource(fds_[0], &Script::Readable);
}

Script::~Script() {
  host::emu::SetKeySource(-1, nullptr);
  current = nullptr;
  close(fds_[0]);
  close(fds_[1]);
  // The message is evaluated only on failure, when a step is left and the index is valid.
  EXPECT_EQ(shots_.size(), steps_.size())
      << "steps left: the screen never showed \"" << steps_[shots_.size()].waitFor << "\"";
}

const Shot& Script::ShotAt(size_t i) const {
  // Static because a reference to it is returned; its full size lets a test go on reading cells
  // after the failure.
  static const Shot none{std::vector<uint8_t>(80 * 25 * 2), {}};
  if (i >= shots_.size()) {
    ADD_FAILURE() << "step " << i << " was never taken";
    return none;
  }
  return shots_[i];
}

bool Script::Readable() {
  Script* s = current;
  // The number of shots is also the index of the step being waited for.
  if (s == nullptr || s->shots_.size() == s->steps_.size()) return false;
  const Step& step = s->steps_[s->shots_.size()];
  Shot shot = Now();
  if (s->watch_) s->watch_(shot);
  if (!OnScreen(shot, step.waitFor)) {
    if (++s->idleLooks_ > kPatience) {
      ADD_FAILURE() << "the screen never showed \"" << step.waitFor << "\"; it shows:\n"
                    << Text(shot);
      return false;
    }
    return true;
  }
  s->idleLooks_ = 0;
  // Storing the shot advances the script, so one look takes at most one step, even when the next
  // waits for the same text.
  s->shots_.push_back(std::move(shot));
  if (step.key != nullptr) host::emu::KeyArrived(rig::Key(step.key));
  return true;
}

}  // namespace screenscript
