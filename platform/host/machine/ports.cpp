// The emulated PC's I/O ports: the interval timer (8253: channel 0 gives interrupt 08h,
// channel 2 the speaker's tone), the speaker gate at port 61h, the interrupt controller (8259)
// at ports 20h and 21h, and the keyboard controller's data and status ports.
#include "platform/host/machine/machine.h"
#include "platform/host/sound/audio.h"

namespace host::emu {

namespace {

constexpr size_t kMaxTones = size_t{1} << 16;

// Whether the speaker sounds: both gate bits of port 61h set and channel 2 counting in mode 3.
void UpdateSpeaker() {
  Machine& m = M();
  const TimerChannel& c = m.timer[2];
  bool on = (m.port61 & 0x03) == 0x03 && c.counting && c.mode == 3;
  uint32_t divisor = c.divisor;
  if (on == m.sounding && (!on || divisor == m.soundDivisor)) return;
  if (m.sounding && !m.tones.empty() && m.tones.back().end == kStillSounding) {
    if (m.tones.back().start == m.now) {
      m.tones.pop_back();  // a change of no length
    } else {
      m.tones.back().end = m.now;
    }
  }
  m.sounding = on;
  m.soundDivisor = divisor;
  if (on) {
    if (!m.tones.empty() && m.tones.back().end == m.now && m.tones.back().divisor == divisor) {
      m.tones.back().end = kStillSounding;  // the same tone goes on
    } else if (m.tones.size() < kMaxTones) {
      m.tones.push_back(Tone{m.now, kStillSounding, divisor});
    }
  }
  audio::SpeakerChanged(m.now, divisor, on);
}

uint16_t CurrentCount(int channel) {
  Machine& m = M();
  const TimerChannel& c = m.timer[channel];
  if (!c.counting) return uint16_t(c.divisor);
  uint64_t left;
  if (channel == 0 && m.nextTick != kNever && m.nextTick > m.now) {
    left = m.nextTick - m.now;
  } else {
    left = c.divisor - (m.now - c.loadedAt) % c.divisor;
  }
  return uint16_t(left);  // 65536 reads as 0
}

void LoadCount(int channel, uint16_t count) {
  Machine& m = M();
  TimerChannel& c = m.timer[channel];
  c.divisor = count == 0 ? 65536 : count;
  c.counting = true;
  c.loadedAt = m.now;
  if (channel == 0) m.nextTick = m.now + c.divisor;
  if (channel == 2) UpdateSpeaker();
}

void WriteTimerControl(uint8_t value) {
  Machine& m = M();
  int channel = value >> 6;
  if (channel == 3) return;  // read-back command: not kept
  TimerChannel& c = m.timer[channel];
  uint8_t access = (value >> 4) & 0x03;
  if (access == 0) {  // counter latch
    c.latched = true;
    c.latchValue = CurrentCount(channel);
    c.readHighNext = false;
    return;
  }
  c.access = access;
  c.mode = (value >> 1) & 0x07;
  if (c.mode > 5) c.mode = uint8_t(c.mode - 4);
  c.highNext = false;
  c.readHighNext = false;
  c.latched = false;
  // A control word stops the channel until its new count is written.
  c.counting = false;
  if (channel == 0) m.nextTick = kNever;
  if (channel == 2) UpdateSpeaker();
}

void WriteTimerData(int channel, uint8_t value) {
  TimerChannel& c = M().timer[channel];
  switch (c.access) {
    case 1:
      LoadCount(channel, value);
      break;
    case 2:
      LoadCount(channel, uint16_t(value << 8));
      break;
    default:
      if (!c.highNext) {
        c.lowByte = value;
        c.highNext = true;
      } else {
        c.highNext = false;
        LoadCount(channel, uint16_t(c.lowByte | (value << 8)));
      }
      break;
  }
}

uint8_t ReadTimerData(int channel) {
  TimerChannel& c = M().timer[channel];
  uint16_t value = c.latched ? c.latchValue : CurrentCount(channel);
  bool high;
  if (c.access == 1) {
    high = false;
  } else if (c.access == 2) {
    high = true;
  } else {
    high = c.readHighNext;
    c.readHighNext = !c.readHighNext;
  }
  if (c.access != 3 || high) c.latched = false;  // a latched value goes once it is read
  return high ? uint8_t(value >> 8) : uint8_t(value);
}

}  // namespace

void ResetPorts() {
  Machine& m = M();
  m.port61 = 0x30;
  m.imr = 0xB8;  // IRQ 0, 1, 2 and 6 open, as the BIOS leaves them
  m.irr = 0;
  m.isr = 0;
  // Channel 0 at the standard rate, channel 1 refreshing memory, channel 2 as the BIOS's beep
  // left it; the speaker off.
  m.timer[0] = TimerChannel{3, 3, false, 0, true, 65536, 0, false, 0, false};
  m.timer[1] = TimerChannel{1, 2, false, 0, true, 18, 0, false, 0, false};
  m.timer[2] = TimerChannel{3, 3, false, 0, true, 1331, 0, false, 0, false};
  m.nextTick = m.now + 65536;
  m.sounding = false;
  m.soundDivisor = 0;
  m.tones.clear();
}

uint8_t PortRead(uint16_t port) {
  Machine& m = M();
  switch (port) {
    case pc::kPortPicCommand:
      return m.irr;
    case pc::kPortPicMask:
      return m.imr;
    case pc::kPortTimer0:
    case pc::kPortTimer0 + 1:
    case pc::kPortTimer2:
      return ReadTimerData(port - pc::kPortTimer0);
    case pc::kPortKeyboardData:
      return m.lastScanCode;
    case pc::kPortSpeaker:
      return m.port61;
    case pc::kPortKeyboardStatus:
      return m.keyLatched ? 0x1D : 0x1C;
    default:
      return 0xFF;
  }
}

void PortWrite(uint16_t port, uint8_t value) {
  Machine& m = M();
  switch (port) {
    case pc::kPortPicCommand:
      if (value == pc::kEndOfInterrupt) {
        if (m.isr != 0) m.isr &= uint8_t(m.isr - 1);  // the highest priority in service
      } else if ((value & 0xF8) == 0x60) {
        m.isr &= uint8_t(~(1u << (value & 7)));  // a specific end of interrupt
      }
      DeliverPending();
      break;
    case pc::kPortPicMask:
      m.imr = value;
      DeliverPending();
      break;
    case pc::kPortTimer0:
    case pc::kPortTimer0 + 1:
    case pc::kPortTimer2:
      WriteTimerData(port - pc::kPortTimer0, value);
      break;
    case pc::kPortTimerControl:
      WriteTimerControl(value);
      break;
    case pc::kPortSpeaker:
      m.port61 = value;
      UpdateSpeaker();
      break;
    default:
      break;
  }
}

void SilenceSpeaker() {
  Machine& m = M();
  m.port61 &= uint8_t(~0x03);
  UpdateSpeaker();
}

}  // namespace host::emu

namespace pc {

uint8_t InPort(uint16_t port) {
  host::emu::ServiceNow();
  return host::emu::PortRead(port);
}

void OutPort(uint16_t port, uint8_t value) {
  host::emu::ServiceNow();
  host::emu::PortWrite(port, value);
}

}  // namespace pc
