// --set NAME=VALUE: the conversion's own names, library options, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/settings.h"
#include "support/media_fixtures.h"

namespace zembra::cli {
namespace {

using testing::CliProcess;
using testing::ReadFile;

// Decimal rates map to 1001-based fractions: 29.97 gives 30000/1001 and 23.976 gives 24000/1001.
// Other decimals and fractions are reduced, so 12.5 gives 25/2 and 50/2 gives 25/1. Zero, a zero
// denominator, a negative, an unknown word, a trailing dot and 2000 give nullopt.
TEST(CliSettings, ValuesOfTheOwnNames) {
  using Rate = std::pair<int, int>;
  struct RateCase {
    const char* text;
    std::optional<Rate> rate;
  };
  const RateCase rates[] = {
      {"30", Rate{30, 1}},          {"30000/1001", Rate{30000, 1001}},
      {"29.97", Rate{30000, 1001}}, {"23.976", Rate{24000, 1001}},
      {"12.5", Rate{25, 2}},        {"50/2", Rate{25, 1}},
      {"ntsc", Rate{30000, 1001}},  {"0", std::nullopt},
      {"30/0", std::nullopt},       {"-25", std::nullopt},
      {"fast", std::nullopt},       {"25.", std::nullopt},
      {"2000", std::nullopt},
  };
  for (const RateCase& c : rates) EXPECT_EQ(ParseFrameRate(c.text), c.rate) << c.text;

  struct SizeCase {
    const char* text;
    std::optional<FrameSize> size;
  };
  // Only an "x" separator is accepted. A zero side, a missing height and a side as large as 99999
  // are refused, and "hd720" is a name for 1280x720.
  const SizeCase sizes[] = {
      {"320x240", FrameSize{320, 240}}, {"hd720", FrameSize{1280, 720}}, {"0x240", std::nullopt},
      {"320x", std::nullopt},           {"320*240", std::nullopt},       {"99999x2", std::nullopt},
  };
  for (const SizeCase& c : sizes) EXPECT_EQ(ParseFrameSize(c.text), c.size) << c.text;

  // value_or(0) makes an empty result fail against the ratio. Colon, slash and plain decimal forms
  // are accepted, while a zero denominator or zero is refused.
  EXPECT_FLOAT_EQ(ParseDisplayAspect("16:9").value_or(0), 16.0F / 9);
  EXPECT_FLOAT_EQ(ParseDisplayAspect("4/3").value_or(0), 4.0F / 3);
  EXPECT_FLOAT_EQ(ParseDisplayAspect("2.35").value_or(0), 2.35F);
  EXPECT_FALSE(ParseDisplayAspect("16:0"));
  EXPECT_FALSE(ParseDisplayAspect("0"));
  // Sample rates and channel counts accept plain positive integers only. Units and words are
  // refused.
  EXPECT_EQ(ParseSampleRate("22050"), 22050);
  EXPECT_FALSE(ParseSampleRate("0"));
  EXPECT_FALSE(ParseSampleRate("44.1k"));
  EXPECT_EQ(ParseChannelCount("1"), 1);
  EXPECT_FALSE(ParseChannelCount("0"));
  EXPECT_FALSE(ParseChannelCount("stereo"));
}

class CliSettingsTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::string errors = folder.File("stderr.txt");
};

// What ffprobe reads of `entries` in the first stream of `kind` ("v" or "a"): "320,240".
std::string ProbeEntries(const std::string& file, const std::string& kind,
                         const std::string& entries) {
  // csv=p=0 drops the section name, so the entries come back as comma-joined values, for example
  // "320,240". The exit status is ignored and ffprobe's errors are not captured, so a failure
  // reads as an empty string.
  int status = 0;
  std::string text =
      testing::RunCommand("ffprobe -v error -select_streams " + kind +
                              ":0 -show_entries stream=" + entries + " -of csv=p=0 '" + file + "'",
                          status);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The source differs from every expected value (640x360, 25 fps, stereo at 48 kHz), so an output
// the setting did not change fails its case.
TEST_F(CliSettingsTest, NamesTakeEffectInTheOutput) {
  // 640x360 at 25 fps, stereo at 48 kHz: each setting changes something.
  const std::string clip =
      testing::MakeMedia(folder, "wide.mp4",
                         "-f lavfi -i testsrc=size=640x360:rate=25:duration=2 -f lavfi -i "
                         "sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -pix_fmt yuv420p");
  struct Case {
    const char* setting;
    const char* kind;
    const char* entries;
    const char* read_back;
  };
  const Case cases[] = {
      {"s=320x240", "v", "width,height", "320,240"},
      {"r=24", "v", "r_frame_rate", "24/1"},
      {"r=30000/1001", "v", "r_frame_rate", "30000/1001"},
      {"r=29.97", "v", "r_frame_rate", "30000/1001"},
      {"aspect=4:3", "v", "display_aspect_ratio", "4:3"},
      {"ar=22050", "a", "sample_rate", "22050"},
      {"ac=1", "a", "channels", "1"},
      {"bf=0", "v", "has_b_frames", "0"},  // a codec option, passed on by name
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Each row writes its own file, so every probe reads only that row's result.
    const std::string output = folder.File("set" + std::to_string(row++) + ".mp4");
    CliProcess process({"convert", clip, "-o", output, "--set", c.setting}, errors);
    process.ReadAll();
    EXPECT_EQ(process.Wait(), 0) << ReadFile(errors);
    EXPECT_EQ(ProbeEntries(output, c.kind, c.entries), c.read_back);
  }
  // Without settings the same entries read what the source has.
  const std::string plain = folder.File("plain.mp4");
  CliProcess process({"convert", clip, "-o", plain}, errors);
  process.ReadAll();
  ASSERT_EQ(process.Wait(), 0) << ReadFile(errors);
  // The baseline: without --set, size, rate, sample rate and channels all match the source.
  EXPECT_EQ(ProbeEntries(plain, "v", "width,height,r_frame_rate"), "640,360,25/1");
  EXPECT_EQ(ProbeEntries(plain, "a", "sample_rate,channels"), "48000,2");
}

// Every case must exit 2, print all its listed texts and leave no output file. The valid crf=20
// comes first, so the refused setting fails the run even when an earlier setting is accepted.
TEST_F(CliSettingsTest, UnknownNamesAndRefusedValuesAreUsageErrors) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  struct Case {
    const char* setting;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"no_such=1", {"unknown option", "no_such"}},
      {"g=many", {"invalid value for g", "many"}},
      {"s=0x240", {"invalid value for s", "0x240"}},
      {"r=fast", {"invalid value for r", "fast"}},
      {"ar=0", {"invalid value for ar", "0"}},
      {"ac=stereo", {"invalid value for ac", "stereo"}},
      // Values only the encoder's own options can judge, found once it is chosen.
      {"crf=abc", {"Invalid value for Option! crf=abc"}},
      {"crf=-500", {"Invalid value for Option! crf=-500"}},
      {"qp=-5", {"Invalid value for Option! qp=-5"}},
      {"x264-params=foo=bar", {"Invalid value for Option! x264-params=foo=bar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Every case uses the same output name, so a file left by any case would show in the check of
    // that case.
    const std::string output = folder.File("refused.mkv");
    CliProcess process({"convert", clip, "-o", output, "--set", "crf=20", "--set", c.setting},
                       errors);
    process.ReadAll();
    EXPECT_EQ(process.Wait(), 2);
    const std::string said = ReadFile(errors);
    for (const char* text : c.says) EXPECT_NE(said.find(text), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

}  // namespace
}  // namespace zembra::cli
