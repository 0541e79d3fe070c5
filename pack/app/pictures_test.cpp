// The pack's q-app.q against the program that draws it: every picture fits the area it is
// drawn into, the menu picture shows the items where the program prints them, and every
// field a form reads lies on a field area of the form's picture, exactly as wide.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/group_app.h"
#include "testkit/harness.h"

namespace {

using groupapp::GroupApp;

constexpr uint8_t kFieldDot = 0xFA;

std::string PackFile(const char* name) {
  std::ifstream f(std::filesystem::path(QPACK_PACK_DIR) / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GroupappPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string config = PackFile("q-app.q");
    ASSERT_FALSE(config.empty()) << "the pack's q-app.q is built first";
    dir.write("q-app.q", config);
    app.ReadConfiguration();
    app.DrawPicture(app.background, 1, 1);
    app.upperStrip = app.con.GetBlock(12, 17, 13, 64);
    app.lowerStrip = app.con.GetBlock(14, 17, 15, 64);
  }
  static int Rows(const std::string& b) { return static_cast<uint8_t>(b[0]) + 1; }
  static int Cols(const std::string& b) { return static_cast<uint8_t>(b[1]) + 1; }

  pc::TempDir dir;
  pc::TestMachine tm;
  GroupApp app{tm.m};
};

TEST_F(GroupappPictures, EachPictureFitsTheAreaItIsDrawnInto) {
  struct Area {
    const char* name;
    const std::string* picture;
    int row, col;        // where the program draws it
    int maxRow, maxCol;  // the last row and column it may cover
    bool wholeScreen = false;
  };
  std::vector<Area> areas;
  // Corner frames stay inside the corner areas the corner flash covers.
  for (int e = 1; e <= 25; ++e) areas.push_back({"corner frame", &app.frameTable[e], 3, 3, 12, 13});
  areas.push_back({"closing corner", &app.closingCorner, 3, 3, 12, 13});
  // Intro pieces, menu and key pictures stay inside the panel the panel flash clears.
  for (int i = 1; i <= 4; ++i) {
    areas.push_back({"intro upper", &app.introUpper[i], 10, 21, 20, 63});
    areas.push_back({"intro lower", &app.introLower[i], 14, 22, 20, 63});
    areas.push_back({"up key", &app.upFrames[i], 16, 25, 20, 63});
    areas.push_back({"down key", &app.downFrames[i], 16, 50, 20, 63});
    areas.push_back({"enter key", &app.enterFrames[i], 16, 34, 20, 63});
  }
  areas.push_back({"menu", &app.menuPicture, 7, 25, 20, 63});
  for (const std::string* full :
       {&app.background, &app.artistPicture, &app.coderPicture, &app.distroPicture, &app.requestPicture})
    areas.push_back({"full screen", full, 1, 1, 25, 80, true});
  for (const auto& a : areas) {
    const std::string& p = *a.picture;
    ASSERT_GE(p.size(), 2u) << a.name;
    EXPECT_EQ(p.size(), 2u + 2u * Rows(p) * Cols(p)) << a.name;
    EXPECT_LE(a.row + Rows(p) - 1, a.maxRow) << a.name;
    EXPECT_LE(a.col + Cols(p) - 1, a.maxCol) << a.name;
    if (a.wholeScreen) {
      EXPECT_EQ(Rows(p), 25) << a.name;
      EXPECT_EQ(Cols(p), 80) << a.name;
    }
  }
}

TEST_F(GroupappPictures, MenuPictureShowsTheItemsWhereTheyArePrinted) {
  app.MenuEntry();
  for (int n = 1; n <= 5; ++n) {
    const std::string& text = app.menuText[n];
    int row = 9 + n;
    EXPECT_EQ(tm.row(row).substr(25, text.size()), text) << "item " << n;
    // First state: the first item white, the others dark grey.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ') continue;
      EXPECT_EQ(tm.attr(row, 26 + static_cast<int>(i)) & 0x0F, n == 1 ? 15 : 8) << "item " << n;
      break;
    }
  }
}

TEST_F(GroupappPictures, FormFieldsLieOnTheFieldAreasOfTheirPictures) {
  struct Form {
    const char* name;
    std::function<void()> run;
    int fields;  // fields read with every yes/no answered Y
  } forms[] = {
      {"artist", [&] { app.ArtistForm(); }, 19},
      {"coder", [&] { app.CoderForm(); }, 25},
      {"distro", [&] { app.DistroForm(); }, 37},
      {"request", [&] { app.RequestForm(); }, 13},
  };
  auto& con = app.con;
  const auto idle = con.formIdle;
  for (const auto& form : forms) {
    int seen = 0, lastRow = 0, lastCol = 0;
    // At the first poll of each field its area still shows the picture: check it, then
    // answer (Y for a yes/no field, so that the fields depending on it are read too).
    con.formIdle = [&] {
      if (con.formRow != lastRow || con.formCol != lastCol) {
        lastRow = con.formRow;
        lastCol = con.formCol;
        ++seen;
        int r = con.formRow, c = con.formCol, max = con.formMax;
        std::string where =
            std::string(form.name) + " field at " + std::to_string(r) + "," + std::to_string(c);
        for (int x = c; x < c + max; ++x) EXPECT_EQ(tm.ch(r, x), kFieldDot) << where << ": column " << x;
        if (c > 1) {
          EXPECT_NE(tm.ch(r, c - 1), kFieldDot) << where << ": the area starts before the field";
        }
        if (c + max <= 80) {
          EXPECT_NE(tm.ch(r, c + max), kFieldDot) << where << ": the area is wider than " << max;
        }
        if (max == 1) tm.m.keyboard.arrive("Y");
        tm.m.keyboard.arrive(pc::key::kEnter);
      }
      idle();
    };
    form.run();
    EXPECT_EQ(seen, form.fields) << form.name;
  }
  con.formIdle = idle;
}

}  // namespace
