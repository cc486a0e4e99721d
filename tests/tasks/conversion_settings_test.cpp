/*
 * Checks how TConversionSettings is turned into published-property XML text and read back. The
 * checks cover the exact text of a plain file source, which elements appear for which values,
 * numbers that ignore the locale, a full round trip, lenient reading rules, and the texts that
 * must raise PersistenceError. MakeFileSource gives each test the same baseline, and
 * ChangeEveryPublishedValue walks the property table to make every value differ. Results are
 * compared through PublishedSnapshot, so a mismatch names the exact "Path.Name" that differs.
 */
#include "tasks/conversion_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/published_xml.h"
#include "tasks/comma_locale.h"
#include "tasks/published_snapshot.h"

namespace zembra::tasks {
namespace {

using base::PropertyInfo;
using base::PropertyKind;
using base::PropertyValue;
using base::TPersistent;
using base::TStringList;
using testing::Published;
using testing::PublishedSnapshot;
using testing::ValueAt;

// Text that XML must carry unchanged: markup characters, quotes, CJK, a carriage return,
// tabs and blanks at both ends.
const std::string kAwkwardText = " 中文 <a&b> \"q\" 'x'\r\n\ty ";

// Gives every published value reachable from `object` a value different from its current one
// that the setters accept.
void ChangeEveryPublishedValue(TPersistent& object) {
  // Object-kind properties are descended into through PropertyObject, so nested option groups
  // change too, and only leaf values are set.
  for (const PropertyInfo& info : object.PublishedProperties()) {
    if (info.kind == PropertyKind::kObject) {
      ChangeEveryPublishedValue(base::PropertyObject(info, object));
      continue;
    }
    PropertyValue value = info.get(object);
    // Each kind gets a value certain to differ. An integer 0 becomes 1 and any other integer drops
    // by one (5 becomes 4). A float gains 0.5 and a flag flips. Text becomes the property name
    // followed by kAwkwardText, so every text field also carries the markup and whitespace cases.
    if (auto* number = std::get_if<std::int64_t>(&value)) {
      *number = *number == 0 ? 1 : *number - 1;
    } else if (auto* real = std::get_if<double>(&value)) {
      *real += 0.5;
    } else if (auto* flag = std::get_if<bool>(&value)) {
      *flag = !*flag;
    } else if (auto* text = std::get_if<std::string>(&value)) {
      *text = std::string(info.name) + kAwkwardText;
    } else if (std::string_view(info.name).find("Matrix") != std::string_view::npos) {
      // A list whose name contains "Matrix" gets 64 lines holding 2, 4, ... 128. Any other list
      // gets the fixed four-line list below.
      TStringList lines;
      for (int i = 1; i <= 64; ++i) lines.Add(std::to_string(i * 2));
      value = lines;
    } else {
      // Empty lines in the middle and at the end keep their places.
      value = TStringList{"a=1", "", "中=文 <&>", ""};
    }
    // The value is written back through the property table's setter, the same table the reader and
    // PublishedSnapshot walk.
    info.set(object, value);
  }
}

// This is the baseline every text test starts from: a file source, a target, a profile and
// category 1, with everything else left initial.
void MakeFileSource(TConversionSettings& settings) {
  settings.SetSourceFile("/home/u/Videos/clip.avi");
  settings.SetTargetFile("/home/u/Conversion/clip.mp4");
  settings.SetProfile("MP4");
  settings.SetCategoryId(1);
}

// This is the baseline's text alone; the element tests compare against it to prove a change left a
// mark.
std::string FileSourceText() {
  TConversionSettings settings;
  MakeFileSource(settings);
  return SettingsToText(settings);
}

// The exact text uses the node format with elements in declared order. Unchanged integers without
// a declared default are written even at zero, empty lists become Count="0" elements, and floats
// are written short (0.1, 0.7). RecordingTime appears at the int64 maximum. FrameRate,
// ThreadCount, MaxFrames and DvdDriver are absent here and appear in the next test only once
// changed.
TEST(SettingsText, FileSourceIsWrittenExactly) {
  const std::string expected =
      "<data PropFormat=\"node\"><TConversionSettings>"
      "<SourceFile>/home/u/Videos/clip.avi</SourceFile><SourceType>stFile</SourceType>"
      "<DvdTitle>0</DvdTitle><DvdChapter>0</DvdChapter><DvdThrough>0</DvdThrough>"
      "<DvdAngle>0</DvdAngle><TargetFile>/home/u/Conversion/clip.mp4</TargetFile>"
      "<Profile>MP4</Profile><CategoryId>1</CategoryId>"
      "<ConvertOptions>"
      "<AudioOptions><AudioChannels>0</AudioChannels><AudioVolume>256</AudioVolume>"
      "<AudioSampleRate>0</AudioSampleRate><AudioSyncMethod>0</AudioSyncMethod>"
      "<AudioDisable>0</AudioDisable><AudioSampleFmt>sfAuto</AudioSampleFmt>"
      "<AudioStreamCopy>0</AudioStreamCopy><AudioCodecTag>0</AudioCodecTag>"
      "<AudioQScale>-99999</AudioQScale><AudioDriftThreshold>0.1</AudioDriftThreshold>"
      "<Bitrate>0</Bitrate></AudioOptions>"
      "<SubtitleOptions><SubtitleDisable>0</SubtitleDisable>"
      "<SubtitleStreamCopy>0</SubtitleStreamCopy><SubtitleCodecTag>0</SubtitleCodecTag>"
      "</SubtitleOptions>"
      "<VideoOptions><FrameWidth>0</FrameWidth><FrameHeight>0</FrameHeight>"
      "<VideoDisable>0</VideoDisable><VideoStreamCopy>0</VideoStreamCopy>"
      "<VideoCodecTag>0</VideoCodecTag><VideoGlobalHeader>0</VideoGlobalHeader>"
      "<IntraOnly>0</IntraOnly><SameQuality>0</SameQuality>"
      "<VideoSyncMethod>-1</VideoSyncMethod><TopFieldFirst>-1</TopFieldFirst>"
      "<ForceFPS>0</ForceFPS><IntraMatrix Count=\"0\"/><InterMatrix Count=\"0\"/>"
      "<MeThreshold>0</MeThreshold><Deinterlace>0</Deinterlace><Pass>0</Pass>"
      "<Bitrate>0</Bitrate><ForceKeyFrames Count=\"0\"/></VideoOptions>"
      "<MuxerOptions><MuxMaxDelay>0.7</MuxMaxDelay><MuxPreload>0.5</MuxPreload>"
      "<AudioBitstreamFilters Count=\"0\"/><SubtitleBitstreamFilters Count=\"0\"/>"
      "<VideoBitstreamFilters Count=\"0\"/></MuxerOptions>"
      "<GrabOptions><VideoChannel>0</VideoChannel><InputSync>0</InputSync></GrabOptions>"
      "<MetaData Count=\"0\"/><CodecOptions Count=\"0\"/>"
      "<RecordingTime>9223372036854775807</RecordingTime><StreamMaps Count=\"0\"/>"
      "</ConvertOptions></TConversionSettings></data>";
  EXPECT_EQ(FileSourceText(), expected);
}

// Each case changes the baseline and checks pieces that must or must not appear. Several pieces
// include a neighbour to pin the position, such as FrameRate sitting between InterMatrix and
// MeThreshold.
TEST(SettingsText, ElementsFollowTheWrittenWhenRules) {
  struct Case {
    const char* what;
    std::function<void(TConversionSettings&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"a DVD title",
       [](TConversionSettings& s) {
         s.SetSourceType(TAVSourceType::stDvd);
         s.SetDvdDriver("/dev/sr0");
         s.SetDvdTitle(3);
         s.SetDvdThrough(12);
         s.SetDvdVolume("HOLIDAY_2009");
       },
       {"<SourceType>stDvd</SourceType><DvdDriver>/dev/sr0</DvdDriver><DvdTitle>3</DvdTitle>"
        "<DvdChapter>0</DvdChapter><DvdThrough>12</DvdThrough><DvdAngle>0</DvdAngle>"
        "<DvdVolume>HOLIDAY_2009</DvdVolume>"},
       {}},
      {"a codec option list with an empty second line",
       [](TConversionSettings& s) {
         // The empty line is left out when written while Count still says 3, so l1 is missing and
         // reading fills it back as empty.
         s.ConvertOptions().SetCodecOptions({"g=15", "", "bufsize=327680"});
       },
       {"<CodecOptions Count=\"3\"><l0>g=15</l0><l2>bufsize=327680</l2></CodecOptions>"},
       {"<l1>"}},
      {"the codec options of the VCD profile",
       [](TConversionSettings& s) {
         for (const char* option : {"g=15", "maxrate=1150000", "minrate=1150000", "bufsize=327680",
                                    "packetsize=2324", "muxrate=1411200"}) {
           const std::string line = option;
           const auto equals = line.find('=');
           // Each name=value becomes one CodecOptions line in call order, so the six options come
           // out as l0 to l5.
           s.ConvertOptions().SetAdvancedOption(line.substr(0, equals), line.substr(equals + 1));
         }
       },
       {"<CodecOptions Count=\"6\"><l0>g=15</l0><l1>maxrate=1150000</l1>"
        "<l2>minrate=1150000</l2><l3>bufsize=327680</l3><l4>packetsize=2324</l4>"
        "<l5>muxrate=1411200</l5></CodecOptions>"},
       {}},
      {"a frame rate whose denominator is the declared default",
       [](TConversionSettings& s) { s.ConvertOptions().VideoOptions().FrameRate().Setnum(30); },
       {"<InterMatrix Count=\"0\"/><FrameRate><num>30</num></FrameRate><MeThreshold>"},
       {"<den>"}},
      {"an NTSC frame rate",
       [](TConversionSettings& s) {
         // Unlike the case above, where den stays at its declared default and is left out, a
         // denominator of 1001 is written next to the numerator.
         s.ConvertOptions().VideoOptions().SetFrameRate({30000, 1001});
       },
       {"<FrameRate><num>30000</num><den>1001</den></FrameRate>"},
       {}},
      {"ordinals that differ from their declared defaults",
       [](TConversionSettings& s) {
         // These three differ from their declared defaults, so they are written; in the baseline
         // text they are absent.
         s.ConvertOptions().SetThreadCount(4);
         s.ConvertOptions().AudioOptions().SetMaxFrames(100);
         s.ConvertOptions().VideoOptions().SetIntraDcPrecision(9);
       },
       {"<ThreadCount>4</ThreadCount>", "<Bitrate>0</Bitrate><MaxFrames>100</MaxFrames>",
        "<IntraDcPrecision>9</IntraDcPrecision>"},
       {}},
      {"enumerations and Booleans",
       [](TConversionSettings& s) {
         s.ConvertOptions().AudioOptions().SetAudioSampleFmt(engine::TAVAudioSampleFormat::sfS16);
         s.ConvertOptions().VideoOptions().SetVideoDisable(true);
       },
       {"<AudioSampleFmt>sfS16</AudioSampleFmt>", "<VideoDisable>1</VideoDisable>"},
       {}},
      {"figures learnt while converting, time range and filters",
       [](TConversionSettings& s) {
         s.SetDuration(3723.5);
         s.SetSourceFileSize(6'442'450'944);
         s.ConvertOptions().SetStartTime(1'500'000);
         // A RecordingTime of 0 removes the element, which the baseline writes at the int64
         // maximum.
         s.ConvertOptions().SetRecordingTime(0);
         s.ConvertOptions().FilterOptions().SetVideoFilters("hflip,vflip");
         // The float 16/9 is written as 1.7777778.
         s.ConvertOptions().VideoOptions().SetFrameAspectRatio(16.0F / 9.0F);
       },
       {"<FrameAspectRatio>1.7777778</FrameAspectRatio>",
        "<FilterOptions><VideoFilters>hflip,vflip</VideoFilters></FilterOptions>",
        "<StartTime>1500000</StartTime><StreamMaps", "<Duration>3723.5</Duration>",
        "<SourceFileSize>6442450944</SourceFileSize>"},
       {"<RecordingTime>"}},
      {"text with markup characters and a carriage return",
       [](TConversionSettings& s) { s.SetProfile(kAwkwardText); },
       {"<Profile> 中文 &lt;a&amp;b&gt; &quot;q&quot; 'x'&#13;\n\ty </Profile>"},
       {}},
  };
  const std::string unchanged = FileSourceText();
  for (const Case& c : cases) {
    TConversionSettings settings;
    MakeFileSource(settings);
    c.change(settings);
    const std::string text = SettingsToText(settings);
    // Every case must differ from the baseline text, so a change that left no mark fails even if
    // its pieces happened to be present elsewhere.
    EXPECT_NE(text, unchanged) << c.what;
    for (const std::string& piece : c.present) {
      EXPECT_NE(text.find(piece), std::string::npos) << c.what << ": missing " << piece;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(text.find(piece), std::string::npos) << c.what << ": unexpected " << piece;
    }
  }
}

TEST(SettingsText, NumbersIgnoreADecimalCommaLocale) {
  const std::string reason = testing::UseCommaLocale();
  // UseCommaLocale returns a reason when the locale cannot be set, and the test then stops instead
  // of passing without testing anything.
  ASSERT_TRUE(reason.empty()) << reason;
  TConversionSettings settings;
  MakeFileSource(settings);
  settings.SetDuration(3723.5);
  settings.ConvertOptions().MuxerOptions().SetMuxPreload(0.25F);
  const std::string text = SettingsToText(settings);
  // Both numbers must be written with a point and read back exactly while the comma locale is
  // active.
  EXPECT_NE(text.find("<Duration>3723.5</Duration>"), std::string::npos) << text;
  EXPECT_NE(text.find("<MuxPreload>0.25</MuxPreload>"), std::string::npos) << text;

  TConversionSettings read;
  SettingsFromText(text, read);
  EXPECT_EQ(read.Duration(), 3723.5);
  EXPECT_EQ(read.ConvertOptions().MuxerOptions().MuxPreload(), 0.25F);
  // A comma is not a decimal separator in the stored form, whatever the locale says.
  TConversionSettings comma;
  // "3723,5" must throw rather than be read as 3723 or as 3723.5.
  EXPECT_THROW(SettingsFromText("<data><TConversionSettings><Duration>3723,5</Duration>"
                                "</TConversionSettings></data>",
                                comma),
               PersistenceError);
}

TEST(SettingsText, FullyFilledRecordRoundTripsFieldByField) {
  TConversionSettings settings;
  // Every value differs from its initial one, so a field the reader skipped would show up in the
  // snapshot comparison.
  ChangeEveryPublishedValue(settings);
  // Needs all 17 significant digits to come back exactly.
  settings.SetDuration(1.0 / 3.0);
  // The int64 minimum checks that both the sign and the full width survive the text form.
  settings.SetSourceFileSize(std::numeric_limits<std::int64_t>::min());
  const std::string text = SettingsToText(settings);

  TConversionSettings read;
  SettingsFromText(text, read);
  const PublishedSnapshot expected = Published(settings);
  EXPECT_EQ(Published(read), expected);
  // Writing the read object must give the same text byte for byte, so no value is reformatted on
  // the way through.
  EXPECT_EQ(SettingsToText(read), text);
  // The awkward text is used, so the comparison above covers it.
  EXPECT_EQ(ValueAt(expected, "Profile"), "\"Profile" + kAwkwardText + "\"");
  // The list keeps its count of 4, including the empty line in the middle and the empty line at
  // the end.
  EXPECT_EQ(ValueAt(expected, "ConvertOptions.MetaData"), "[4] \"a=1\" \"\" \"中=文 <&>\" \"\"");

  TConversionSettings copy;
  // Assign must copy every published value, nested ones included.
  copy.Assign(settings);
  EXPECT_EQ(Published(copy), expected);
}

TEST(SettingsText, ReadingFollowsTheStoredRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;  // path, value
  };
  const std::string kMax64 = std::to_string(std::numeric_limits<std::int64_t>::max());
  // The cases check several reading rules. Names, attribute names and enumeration names match in
  // any letter case, and stDvd shows as 1. Without the class element nothing is read. The first of
  // two same-named elements wins. List lines past Count, duplicates and lines with bad indexes are
  // dropped, and missing lines are empty. An absent RecordingTime keeps the int64 maximum, and the
  // attribute format is read as well.
  const std::vector<Case> cases = {
      {"names in other letter case",
       "<DATA propformat=\"NODE\"><tconversionsettings><sourcefile>a.avi</sourcefile>"
       "<SOURCETYPE>STDVD</SOURCETYPE><convertoptions><videooptions><framerate><NUM>30</NUM>"
       "</framerate></videooptions><CODECOPTIONS count=\"2\"><L1>g=15</L1></CODECOPTIONS>"
       "</convertoptions></tconversionsettings></DATA>",
       {{"SourceFile", "\"a.avi\""},
        {"SourceType", "1"},
        {"ConvertOptions.VideoOptions.FrameRate.num", "30"},
        {"ConvertOptions.VideoOptions.FrameRate.den", "1"},
        {"ConvertOptions.CodecOptions", "[2] \"\" \"g=15\""}}},
      {"no class element: everything stays initial",
       "<data PropFormat=\"node\"><TSomethingElse><SourceFile>a.avi</SourceFile>"
       "</TSomethingElse></data>",
       {}},
      {"no format attribute, another document element name, a byte-order mark",
       "\xEF\xBB\xBF<root><TConversionSettings><TargetFile>b.mp4</TargetFile>"
       "</TConversionSettings></root>",
       {{"TargetFile", "\"b.mp4\""}}},
      {"the first element of a name wins",
       "<data><TConversionSettings><DvdTitle>4</DvdTitle><dvdtitle>9</dvdtitle>"
       "</TConversionSettings></data>",
       {{"DvdTitle", "4"}}},
      {"list lines: missing ones empty, duplicates and lines past Count ignored",
       "<data><TConversionSettings><ConvertOptions><StreamMaps Count=\"4\"><l3>0:1</l3>"
       "<l0>0:0</l0><l0>x</l0><l4>0:2</l4><l-1>y</l-1><lx>z</lx></StreamMaps>"
       "</ConvertOptions></TConversionSettings></data>",
       {{"ConvertOptions.StreamMaps", "[4] \"0:0\" \"\" \"\" \"0:1\""}}},
      {"a 64-bit integer left out keeps its initial value",
       "<data><TConversionSettings><ConvertOptions><StartTime>5</StartTime></ConvertOptions>"
       "</TConversionSettings></data>",
       {{"ConvertOptions.StartTime", "5"}, {"ConvertOptions.RecordingTime", kMax64}}},
      {"properties as attributes",
       "<data PropFormat=\"attr\"><TConversionSettings SourceFile=\"c.vob\" DvdTitle=\"2\" "
       "SourceType=\"stDvd\"><ConvertOptions OutputFormat=\"mp4\" ThreadCount=\"3\">"
       "<CodecOptions Count=\"2\" l1=\"g=9\"/></ConvertOptions></TConversionSettings></data>",
       {{"SourceFile", "\"c.vob\""},
        {"DvdTitle", "2"},
        {"SourceType", "1"},
        {"ConvertOptions.OutputFormat", "\"mp4\""},
        {"ConvertOptions.ThreadCount", "3"},
        {"ConvertOptions.CodecOptions", "[2] \"\" \"g=9\""}}},
      {"blanks around numbers, a plus sign",
       "<data><TConversionSettings><DvdAngle> 2 </DvdAngle><Duration>\n1.5e3\n</Duration>"
       "<DvdChapter>+4</DvdChapter></TConversionSettings></data>",
       {{"DvdChapter", "4"}, {"DvdAngle", "2"}, {"Duration", "1500"}}},
  };
  // Each case starts from a fresh object's snapshot and overrides only the listed paths, so any
  // other field the reader touched shows as a mismatch.
  const PublishedSnapshot initial = Published(TConversionSettings());
  for (const Case& c : cases) {
    TConversionSettings settings;
    ASSERT_NO_THROW(SettingsFromText(c.text, settings)) << c.what;
    PublishedSnapshot expected = initial;
    for (const auto& [path, value] : c.expected) {
      auto it = std::find_if(expected.begin(), expected.end(),
                             [&](const auto& entry) { return entry.first == path; });
      // A path missing from the snapshot is an error in the table, and the case stops there.
      ASSERT_NE(it, expected.end()) << path;
      it->second = value;
    }
    EXPECT_EQ(Published(settings), expected) << c.what;
  }
}

TEST(SettingsText, MissingElementsReadByTheirKind) {
  // Read into an object whose every value differs from the initial one, so that "kept" and
  // "reset" can be told apart.
  TConversionSettings settings;
  // Every value is changed first, so a value the reader kept can be told apart from one it reset.
  ChangeEveryPublishedValue(settings);
  const PublishedSnapshot before = Published(settings);
  // Only an empty AudioOptions is present. Per the table, some values are reset: text to empty,
  // floats to zero, properties with a declared default to that default (MaxFrames 2147483647,
  // ThreadCount 1). Others keep their value: integers, enumerations and Booleans without a
  // default, 64-bit integers and lists. VideoOptions, missing as a whole, keeps everything.
  ReadPublishedXml(
      "<data><TConversionSettings><ConvertOptions><AudioOptions/></ConvertOptions>"
      "</TConversionSettings></data>",
      settings);
  const PublishedSnapshot after = Published(settings);
  const std::string kept = "kept";
  const std::pair<std::string, std::string> expectations[] = {
      {"SourceFile", "\"\""},    // text: empty
      {"SourceType", kept},      // enumeration without declared default
      {"DvdTitle", kept},        // integer without declared default
      {"Duration", "0"},         // float: zero
      {"SourceFileSize", kept},  // 64-bit integer
      {"ConvertOptions.AudioOptions.AudioVolume", kept},
      {"ConvertOptions.AudioOptions.MaxFrames", "2147483647"},  // its declared default
      {"ConvertOptions.AudioOptions.AudioQScale", "0"},
      {"ConvertOptions.AudioOptions.AudioDisable", kept},  // Boolean without default
      {"ConvertOptions.AudioOptions.EncoderAudioCodecName", "\"\""},
      {"ConvertOptions.VideoOptions.EncoderVideoCodecName", kept},  // whole object missing
      {"ConvertOptions.VideoOptions.IntraDcPrecision", kept},
      {"ConvertOptions.VideoOptions.FrameRate.num", kept},
      {"ConvertOptions.CodecOptions", kept},  // list
      {"ConvertOptions.OutputFormat", "\"\""},
      {"ConvertOptions.StartTime", kept},
      {"ConvertOptions.ThreadCount", "1"},  // its declared default
  };
  for (const auto& [path, expected] : expectations) {
    // The "kept" marker swaps in the value from before the read.
    EXPECT_EQ(ValueAt(after, path), expected == kept ? ValueAt(before, path) : expected) << path;
  }
}

TEST(SettingsText, UnreadableTextsFailWithThePersistenceError) {
  // Each case sits inside a valid node-format document, so it differs from readable text only in
  // the piece under test.
  const auto wrap = [](const std::string& inner) {
    return "<data PropFormat=\"node\"><TConversionSettings>" + inner +
           "</TConversionSettings></data>";
  };
  // The cases refuse a number of inputs. Integers must be plain, with one sign and within 32 or 64
  // bits. Enumerations are read only by name and Booleans only as 0 or 1. A list needs a Count
  // that is present, non-negative and bounded. Formats "auto" and unknown ones are refused, as are
  // malformed XML, cut text (the 60 characters end at the "</" of the SourceFile end tag), empty
  // text and a second document element.
  const std::pair<const char*, std::string> cases[] = {
      {"integer that is not a number", wrap("<DvdTitle>three</DvdTitle>")},
      {"integer with trailing text", wrap("<DvdTitle>3x</DvdTitle>")},
      {"integer with two signs", wrap("<DvdTitle>+-3</DvdTitle>")},
      {"integer beyond 32 bits", wrap("<DvdTitle>2147483648</DvdTitle>")},
      {"64-bit integer beyond 64 bits",
       wrap("<SourceFileSize>9223372036854775808</SourceFileSize>")},
      {"empty integer", wrap("<CategoryId/>")},
      {"unknown enumeration name", wrap("<SourceType>stBluRay</SourceType>")},
      {"enumeration by number", wrap("<SourceType>1</SourceType>")},
      {"Boolean other than 0 or 1",
       wrap("<ConvertOptions><VideoOptions><VideoDisable>true</VideoDisable></VideoOptions>"
            "</ConvertOptions>")},
      {"float that is not a number", wrap("<Duration>long</Duration>")},
      {"list without Count",
       wrap("<ConvertOptions><MetaData><l0>a</l0></MetaData></ConvertOptions>")},
      {"negative Count", wrap("<ConvertOptions><MetaData Count=\"-1\"/></ConvertOptions>")},
      {"Count far beyond any real list",
       wrap("<ConvertOptions><MetaData Count=\"2000000000\"/></ConvertOptions>")},
      {"the automatic format", "<data PropFormat=\"auto\"><TConversionSettings/></data>"},
      {"an unknown format", "<data PropFormat=\"json\"><TConversionSettings/></data>"},
      {"not well-formed", wrap("<SourceFile>a</sourcefile>")},
      {"cut short", wrap("<SourceFile>a</SourceFile>").substr(0, 60)},
      {"empty", ""},
      {"not XML", "SourceFile=a.avi"},
      {"a second document element", wrap("") + "<data/>"},
  };
  for (const auto& [what, text] : cases) {
    TConversionSettings settings;
    // Each case gets a fresh object, and reading must throw, not just leave values unchanged.
    EXPECT_THROW(SettingsFromText(text, settings), PersistenceError) << what;
  }
}

TEST(SettingsText, TextsXmlCannotCarryAreRefusedWhenWritten) {
  const std::pair<const char*, std::string> cases[] = {
      {"control character", "clip\x01.avi"},
      {"invalid UTF-8", "clip\xff.avi"},
      {"cut UTF-8 sequence", "clip\xe4\xb8"},
  };
  // A control character, invalid UTF-8 or a cut UTF-8 sequence must be refused when written, both
  // as a plain property and as a list line.
  for (const auto& [what, text] : cases) {
    TConversionSettings settings;
    MakeFileSource(settings);
    settings.SetSourceFile(text);
    EXPECT_THROW(SettingsToText(settings), PersistenceError) << what;
    // Without a valid SourceFile here the second throw could come from SourceFile again, and the
    // list check would prove nothing.
    settings.SetSourceFile("ok.avi");
    settings.ConvertOptions().SetMetaData({"title=" + text});
    EXPECT_THROW(SettingsToText(settings), PersistenceError) << what << " in a list";
  }
}

}  // namespace
}  // namespace zembra::tasks
