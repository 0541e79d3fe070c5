/*
 * Lets the user pick a sound device by number and starts a song on it. ChooseDevice initialises
 * the music kit and turns a key into a device number, which the caller hands to StartMusic. The
 * kit belongs to the machine, so later level changes and stops reach the same song.
 */
#include "app/device_menu.h"

#include <algorithm>

namespace music {

namespace {

// The program's last memory byte: the top of the PC's 640 KB.
constexpr uint32_t kTopOfMemory = 0x9FFFF;
constexpr int kMixingRate = 10000;

struct MenuLine {
  const char* text;
  int device;
};
constexpr MenuLine kMenu[] = {
    {"1 - Sound Blaster  (220h)", kDeviceSoundBlaster},
    {"2 - PC speaker", kDevicePcSpeaker},
    {"3 - DAC on         (LPT1)", kDeviceDac},
    {"4 - Disney Snd On  (LPT1)", kDeviceDisney},
    {"5 - No Sound", kDeviceNoSound},
};

// The numeric value of a key's text: a digit key gives its digit, anything else 0.
int KeyValue(const std::string& key) {
  // Keys that arrive as several characters give 0, as "0" itself does, and the menu refuses 0.
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return key[0] - '0';
  return 0;
}

}  // namespace

pc::sound::MusicKit& Kit(pc::Machine& m) {
  if (!m.music) m.music = std::make_unique<pc::sound::MusicKit>();
  return *m.music;
}

void MusicStop(pc::Machine& m) {
  // Tests the pointer directly, since Kit() would create a kit just to stop it.
  if (m.music) m.music->MusicStop();
}

void SetMusicLevels(pc::Machine& m, const MusicLevels& l) { Kit(m).MusicSetLevels(l.a, l.b, l.c, l.d); }

int ChooseDevice(screenlib::Console& con) {
  Kit(con.machine()).MusicInit();
  con.DrawWindow(7, 27, 11, 53, 1, screenlib::Console::MakeAttr(9, 1), 20, 0, 12,
                 "CHOOSE YOUR OUTPUT DEVICE");
  con.SetColor(9, 1);
  for (int i = 0; i < 5; ++i) {
    con.SetCursor(7 + i, 28);
    con.WriteLine(kMenu[i].text);
  }
  for (;;) {
    std::string key;
    while ((key = con.ReadKey()).empty()) {}
    int v = KeyValue(key);
    if (v >= 1 && v <= 5) return kMenu[v - 1].device;
  }
}

int StartMusic(screenlib::Console& con, int device, int32_t budget, const std::string& file, int mode,
               const MusicLevels& levels) {
  pc::sound::MusicKit& kit = Kit(con.machine());
  kit.MusicStop();
  // A negative budget becomes 0; cast as it stands, it would turn into a huge length.
  uint32_t length = static_cast<uint32_t>(std::max<int32_t>(budget, 0));
  // The block ends at the top of memory: a budget of 53000 starts it at 655359 - 53000 = 602359.
  // The min keeps the subtraction from wrapping below zero.
  kit.MusicSetMemory(kTopOfMemory - std::min(length, kTopOfMemory), length);
  if ((device & 0xFFFF) == kDeviceNoSound) return pc::sound::status::kNoDevice;
  kit.MusicSetLevels(levels.a, levels.b, levels.c, levels.d);
  int16_t status = -1;
  kit.MusicPlay(status, static_cast<uint16_t>(device), kMixingRate, 0, static_cast<uint16_t>(mode), file);
  if (status == pc::sound::status::kNoMemory) {
    con.WriteLine("Not enough memory to load SOUND, select (No sound)");
    throw pc::ProgramEnd{1};
  }
  return status;
}

}  // namespace music
