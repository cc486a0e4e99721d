// The script stage: the video filters cut at a "synth" entry, and whole conversions whose
// pictures go through the script host, compared with what FFmpeg's own filters make of the same
// pictures.
#include "engine/script_stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/transcode_support.h"
#include "media/av_error.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::engine {
namespace {

// Each row gives a chain and what SplitAtScript must report: the entry alone, between filters,
// quoted, wrapped in pad labels, or without an argument. A "|" in the argument comes back as ",",
// a "synth" inside an escaped drawtext text is not an entry, and a ";" graph is found but reported
// as not chained.
TEST(ScriptSplitTest, CutsTheFiltersAtTheScriptEntry) {
  struct Case {
    const char* filters;
    bool found;
    bool chained;
    const char* before;
    const char* script;
    const char* after;
  };
  const Case cases[] = {
      {"synth=Invert()", true, true, "", "Invert()", ""},
      {"scale=160:120,synth=FlipVertical()|Invert(),hflip", true, true, "scale=160:120",
       "FlipVertical(),Invert()", "hflip"},
      {"synth='Greyscale()'", true, true, "", "Greyscale()", ""},
      {"[in]synth=Invert()[out]", true, true, "", "Invert()", ""},
      {"synth", true, true, "", "", ""},
      {"synth=", true, true, "", "", ""},
      {"hflip,vflip", false, true, "", "", ""},
      {"drawtext=text='a\\,synth=b'", false, true, "", "", ""},
      {"hflip[a];[a]synth=Invert()", true, false, "", "", ""},
  };
  for (const Case& c : cases) {
    const ScriptSplit split = SplitAtScript(c.filters);
    EXPECT_EQ(split.found, c.found) << c.filters;
    EXPECT_EQ(split.chained, c.chained) << c.filters;
    // A graph of several chains is refused, wherever it would be cut.
    if (!c.found || !c.chained) continue;
    // The three parts are compared only when one chain was cut, so the empty strings in refused
    // rows are never checked.
    EXPECT_EQ(split.before, c.before) << c.filters;
    EXPECT_EQ(split.script, c.script) << c.filters;
    EXPECT_EQ(split.after, c.after) << c.filters;
  }
}

// The Y, U and V planes of every picture of `file`, as the ffmpeg tool decodes them.
std::vector<unsigned char> Planes(const std::string& file) {
  // Decoding to raw yuv420p lets two files made by different encodes be compared byte by byte, and
  // stderr is dropped so that only picture bytes reach the pipe.
  const std::string command =
      "ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null";
  // With pclose as the deleter the pipe is closed on every return. If popen fails the pointer is
  // null, the loop never runs and the result is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  std::size_t read = 0;
  while (pipe && (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

// The largest difference of one byte between `a` and `b`; 256 when their sizes differ.
int LargestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  // Empty input also gives 256, so a decode that produced nothing can never pass as "no
  // difference".
  if (a.size() != b.size() || a.empty()) return 256;
  int largest = 0;
  // The bytes are promoted to int before the subtraction, so the difference can be negative and
  // std::abs keeps it in 0..255.
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

class ScriptConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One second at rate 25 gives the 25 pictures the conversion test counts, and ffv1 keeps the
    // source lossless.
    clip_ = testing::MakeMedia(folder_, "clip.mkv",
                               "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
                               "-pix_fmt yuv420p -c:v ffv1");
  }

  // The conversion of the clip with `filters`, lossless.
  ConversionResult Convert(const std::string& output, const std::string& filters) {
    return RunConversion(clip_, output, [&](TAVConvertOptions& o) {
      // A lossless encoder means any gap from the reference comes from the filters and not from
      // compression.
      o.VideoOptions().SetEncoderVideoCodecName("ffv1");
      o.FilterOptions().SetVideoFilters(filters);
    });
  }

  // What FFmpeg's own `filters` make of the clip.
  std::string Reference(const std::string& name, const std::string& filters) {
    // `filters` goes into the command line unquoted, so a reference filter text must not contain
    // blanks or shell characters.
    return testing::MakeMedia(folder_, name,
                              "-i '" + clip_ + "' -vf " + filters + " -pix_fmt yuv420p -c:v ffv1");
  }

  testing::TempFolder folder_;
  std::string clip_;
};

TEST_F(ScriptConversionTest, EveryPictureGoesThroughTheScriptAndComesBackInPlace) {
  struct Case {
    const char* what;
    const char* filters;    // ours
    const char* reference;  // FFmpeg's
  };
  const Case cases[] = {
      {"negated", "synth=Invert()", "negate"},
      {"a \"|\" reaches the host as a \",\"", "synth=FlipVertical()|Invert()", "vflip,negate"},
      {"chained with \".\" between other filters", "hflip,synth=Greyscale().FlipVertical(),negate",
       "hflip,hue=s=0,vflip,negate"},
  };
  // The untouched clip is decoded once and shared by every case.
  const std::vector<unsigned char> original = Planes(clip_);
  int n = 0;
  for (const Case& c : cases) {
    // Incrementing `n` here gives each case its own output and reference file names.
    const std::string output = folder_.File("out" + std::to_string(++n) + ".mkv");
    const ConversionResult result = Convert(output, c.filters);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << c.what << "\n" << result.Log();
    const testing::Probe probe(output);
    EXPECT_EQ(probe.StreamNumber(0, "nb_read_frames"), 25) << c.what;
    EXPECT_EQ(probe.Stream(0, "width"), "320") << c.what;
    const std::vector<unsigned char> converted = Planes(output);
    const std::vector<unsigned char> reference =
        Planes(Reference("ref" + std::to_string(n) + ".mkv", c.reference));
    // A gap of at most one level per byte from FFmpeg's filters counts as the same picture. More
    // than 100 from the original shows the pictures really changed.
    EXPECT_LE(LargestDifference(converted, reference), 1) << c.what;
    EXPECT_GT(LargestDifference(converted, original), 100) << c.what << ": pictures unchanged";
    // A log without any "synth:" line shows the host ran the script without reporting a problem.
    EXPECT_EQ(result.Log().find("synth:"), std::string::npos) << c.what << "\n" << result.Log();
  }
}

TEST_F(ScriptConversionTest, AnEntryWithoutScriptFailsAtSetUp) {
  // Each spelling of an entry with no script, alone or after another filter, must fail when the
  // filters are opened, with the -1 error text and the filter's own log line.
  for (const char* filters : {"synth", "synth=", "hflip,synth"}) {
    const ConversionResult result = Convert(folder_.File("none.mkv"), filters);
    EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << filters;
    EXPECT_NE(result.error.find("Error opening filters!: " + media::ErrorText(-1)),
              std::string::npos)
        << result.error;
    EXPECT_NE(result.Log().find("synth: the filter needs a script"), std::string::npos)
        << filters << "\n"
        << result.Log();
  }
}

TEST_F(ScriptConversionTest, AScriptTheHostCannotRunLeavesPicturesUnchangedAndIsLoggedOnce) {
  const std::string output = folder_.File("unchanged.mkv");
  // The host does not know this operation, as the log check below shows.
  const ConversionResult result = Convert(output, "synth=Sharpen()");
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
  // A difference of 0 means every picture passed through byte for byte.
  EXPECT_EQ(LargestDifference(Planes(output), Planes(clip_)), 0);
  const std::string log = result.Log();
  const std::size_t first = log.find("synth: pictures pass unchanged");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("unknown operation Sharpen", first), std::string::npos) << log;
  // Searching again from first + 1 finds no second notice, so the failure is logged once and not
  // once per picture.
  EXPECT_EQ(log.find("synth: pictures pass unchanged", first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace zembra::engine
