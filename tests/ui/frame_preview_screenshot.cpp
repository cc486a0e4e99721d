// Takes the preview frame's screenshot for the documentation: a generated clip playing through
// an overlay-text filter, with a start and an end mark set on the time bar.
//
//   zembra_preview_screenshot OUTPUT.png CLIP FONT_FILE
//
// Its texts are in the language of the environment's locale, as the program's are.
// Run it on a display of its own (scripts/screenshot-preview.sh uses xvfb-run).
#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "filters/av_filter.h"
#include "preview/av_player.h"
#include "ui/desktop_integration.h"
#include "ui/frame_preview.h"
#include "ui/time_bar.h"

namespace {

using namespace zembra;

bool WaitFor(const std::function<bool()>& done, const char* what) {
  if (QTest::qWaitFor(done, 20000)) return true;
  std::fprintf(stderr, "Timed out waiting for %s\n", what);
  return false;
}

int Run(const std::string& output, const std::string& clip, const std::string& font) {
  std::string program = "zembra";
  std::vector<char*> argv = {program.data(), nullptr};
  int argc = 1;
  QApplication application(argc, argv.data());
  const bool english = ui::InstallTranslation(QLocale::system());

  ui::TFramePreview frame;
  frame.setWindowTitle("Zembra");
  frame.resize(480, 440);
  frame.show();

  // The text a conversion would burn in, shown by the preview before converting.
  filters::TOverlayTextFilter text;
  text.SetText(english ? "Zembra Preview" : "Zembra 预览");
  text.SetFontFile(font);
  text.SetFontSize(36);
  text.SetX(40);
  text.SetY(290);
  text.SetFontColor(0x00FFFFFF);
  frame.SetVideoFilters(QString::fromStdString(text.GetFilterText()));
  if (!frame.OpenVideoFile(QString::fromStdString(clip))) return 1;

  preview::TAVPlayer& player = *frame.Player();
  auto* play = frame.findChild<QAction*>("actPlay");
  auto* bar = frame.findChild<ui::TTimeBar*>("tbTime");
  const auto move_to = [&](int seconds) {
    bar->setValue(seconds);
    return WaitFor(
        [&] { return player.Stats().shown > 0 && std::abs(player.Position() - seconds) < 0.05; },
        "a seek");
  };
  play->trigger();
  if (!WaitFor([&] { return player.Position() > 0.5; }, "playing")) return 1;
  if (!move_to(4)) return 1;
  frame.findChild<QAction*>("actSetStart")->trigger();
  if (!move_to(14)) return 1;
  frame.findChild<QAction*>("actSetEnd")->trigger();
  if (!move_to(8)) return 1;
  if (!WaitFor([&] { return player.Position() > 9.4; }, "the picture at 9.4 s")) return 1;
  const bool saved = frame.grab().save(QString::fromStdString(output));
  if (!saved) std::fprintf(stderr, "Cannot write %s\n", output.c_str());
  frame.StopVideo();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.png CLIP FONT_FILE\n", argv[0]);
    return 2;
  }
  return Run(argv[1], argv[2], argv[3]);
}
