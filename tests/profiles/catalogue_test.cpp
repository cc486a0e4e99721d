/*
 * Checks the profile catalogue that BuildCatalogue puts into an empty TAVProfileList. It checks
 * how many entries of each class the catalogue holds, and that six uncategorised entries lead the
 * list. It also checks how the other 141 entries spread over the captions of kCategoryCaptions,
 * and samples field values of single entries. Each test builds its own list, so no state passes
 * between tests. Lookups go through ProfilesInCategory, which the expectations treat as returning
 * entries in list order.
 */
#include "profiles/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>

namespace zembra::profiles {
namespace {

// Collects each profile's Description in the given order, so a whole category listing is compared
// with one vector equality and a mismatch prints every description.
std::vector<std::string> Descriptions(const std::vector<TAVProfile*>& profiles) {
  std::vector<std::string> descriptions;
  for (const TAVProfile* profile : profiles) descriptions.push_back(profile->Description());
  return descriptions;
}

TEST(Catalogue, EntriesByClass) {
  TAVProfileList list;
  BuildCatalogue(list);
  // ASSERT rather than EXPECT, because the loops below index by position and assume exactly 147
  // entries; the class counts in expected add up to the same total, 116+11+6+4+4+4+1+1 = 147.
  ASSERT_EQ(list.Count(), 147);
  std::map<std::string_view, int> counts;
  // ClassName is the map key, so the count relies on that string rather than on the C++ type; a
  // class in the catalogue that expected does not name makes the map comparison fail.
  for (int i = 0; i < list.Count(); ++i) ++counts[list.Profiles(i).ClassName()];
  const std::map<std::string_view, int> expected = {
      {"TAVCustomVideoProfile", 116}, {"TAVCustomAudioProfile", 11}, {"TAVImageProfile", 6},
      {"TAVVcdProfile", 4},           {"TAVSVcdProfile", 4},         {"TAVDvProfile", 4},
      {"TAVDvdProfile", 1},           {"TAVDv50Profile", 1}};
  EXPECT_EQ(counts, expected);

  // The six hidden ones come first, with their classes' own extensions.
  const std::tuple<const char*, const char*, const char*> hidden[] = {
      {"VCD", "TAVVcdProfile", ".mpg"},   {"DV", "TAVDvProfile", ".dv"},
      {"DV50", "TAVDv50Profile", ".dv"},  {"DVD", "TAVDvdProfile", ".vob"},
      {"SVCD", "TAVSVcdProfile", ".mpg"}, {"Image Sequence Profile", "TAVImageProfile", ".bmp"}};
  // Positions 0 to 5: the uncategorised entries must be the first six, and their empty category is
  // what keeps them out of every ProfilesInCategory listing.
  for (int i = 0; i < 6; ++i) {
    const TAVProfile& profile = list.Profiles(i);
    EXPECT_EQ(profile.Description(), std::get<0>(hidden[i]));
    EXPECT_EQ(profile.ClassName(), std::get<1>(hidden[i]));
    EXPECT_EQ(profile.Extension(), std::get<2>(hidden[i]));
    EXPECT_EQ(profile.Category(), "");
  }
  // Every other entry belongs to exactly one category of the list.
  int listed = 0;
  // The listing sizes summed over every caption reach 141 = 147 − 6 only if no categorised entry
  // is listed under two captions and none carries a caption outside kCategoryCaptions; the next
  // test checks the split per caption.
  for (const std::string_view caption : kCategoryCaptions) {
    listed += static_cast<int>(list.ProfilesInCategory(caption).size());
  }
  EXPECT_EQ(listed, 141);
}

TEST(Catalogue, CategoriesListTheirProfilesInCatalogueOrder) {
  TAVProfileList list;
  BuildCatalogue(list);
  // Categories() yields the captions in display order; copying them into strings lets the
  // comparison include the non-ASCII captions byte for byte.
  const std::vector<std::string> categories(list.Categories().begin(), list.Categories().end());
  EXPECT_EQ(
      categories,
      (std::vector<std::string>{
          "视频",        "HD Video", "音频",           "Mobile",        "MP4",      "MP3",  "AVI",
          "Flash Video", "Images",   "IPad",           "IPhone",        "IPod",     "Zune", "PSP",
          "PS3",         "Xbox",     "Windows Mobile", "Android Phone", "Apple TV", "VCD",  "DV"}));

  // Each vector is in catalogue order, not sorted, and keeps descriptions exactly as stored, with
  // leading, trailing and doubled blanks, because the comparison is by exact string. The 21
  // vectors hold 141 descriptions in total, which matches EntriesByClass. A description such as
  // "DivX Video (*.avi)" appears under two captions because the catalogue holds two separate
  // entries with that text.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"视频",
       {"DVD MPEG TS(PAL) (*.vob)",
        "DVD MPEG2 PS(NTSC)(*.vob) ",
        "DVD Video - SECAM (*.vob) ",
        " Matroska Video (*.MKV)",
        " Flash Video (*.flv)",
        "Apple Quicktime Video(*.mov) ",
        "MPEG-4 Video (*.mp4)",
        "H.264/MPEG-4 AVC Video (*.mp4)",
        "M4V MPEG-4 Video (*.m4v)",
        "H.264 AVI - Audio Video Interleaved (*.avi)",
        "DivX Video (*.avi)",
        "XviD Video (*.avi)",
        "ASF - Advanced Streaming Format (*.asf)",
        "WMV - Windows Media Video (*.wmv)",
        "MPEG-2 Video (*.mpg)",
        "手机3GP- 单声道Mono (*.3gp)",
        "手机3GP - 双声道Stereo(*.3gp)",
        "手机3GP - 单声道Mono (*.3g2)",
        "手机3GP - 双声道Stereo (*.3g2)",
        "FLV - Flash Video Format (*.flv)",
        "Flash H264 Video (*.flv)",
        "SWF - SWF Format (*.swf)"}},
      {"HD Video",
       {"PS3 H.264 HD Video(720p)(*.mp4)",
        "PS3 H.264 HD Video(1080p)(*.mp4)",
        "PS3 DivX HD Video (*.avi)",
        "PS3 MPEG2-PS HD Video (*.mpg)",
        "PS3 MPEG2-TS HD Video (*.ts)",
        "Xbox360 WMV HD Video (*.wmv)",
        "Xbox360 HD MPEG4 Video (*.mp4)",
        "Xbox360 H.264 HD Video (*.mp4)",
        "Xbox360 DivX HD Video (*.avi)",
        "Xbox360 MPEG2-PS HD Video (*.mpg)",
        "Xbox360 MPEG2-TS HD Video (*.ts)",
        "Xbox360 XviD HD Video (*.avi)",
        "HD MPEG-4 Video (*.mp4)",
        "HD MPEG-4 TS HD Video (*.ts)",
        "HD H.264/MPEG-4 AVC Video (*.mp4)",
        "HD MOV Video (*.mov)",
        "HD AVI Video (*.avi)",
        "DivX HD Video (*.avi)",
        "XviD HD Video (*.avi)",
        "HD ASF Video (*.asf)",
        "HD WMV Video (*.wmv)",
        "MPEG2-PS HD Video (*.mpg)",
        "MPEG2-TS HD Video (*.ts)",
        "HD VOB Video (*.vob)",
        "HD MKV Video Format (*.mkv)",
        "MTS-MPEG-2 Transport Stream (*.m2ts)",
        "MTS-H264 Transport Stream (*.mts)"}},
      {"音频",
       {"AAC Audio", "MP3 Audio", "AC3 Dolby Audio", "WMA- Windows Media Audio(*.wma)",
        "AMR - Adaptive Multi-Rate (*.amr)", "M4A - MPEG-4 Audio (*.m4a)",
        "MP2-MPEG Layer-2 Audio(*.mp2)", "MKA-Matroska Audio(*.mka)"}},
      {"Mobile", {"3GPP", "3GPP2", "3GPP2 High Quality"}},
      {"MP4", {"MPEG-4 Video (*.mp4)", "H.264/MPEG-4 AVC Video (*.mp4)"}},
      {"MP3", {"MP3 192 (*.mp3)", "MP3 256 (*.mp3)", "MP3 128 (*.mp3)"}},
      {"AVI", {"H.264 AVI (*.avi)", "DivX Video (*.avi)", "XviD Video (*.avi)"}},
      {"Flash Video",
       {"FLV - Flash Video Format (*.flv)", "Flash H264 Video (*.flv)", "SWF - SWF Format (*.swf)",
        "YouTube Video (*.flv)", "F4V - Flash Video (*.f4v)"}},
      {"Images",
       {"JPEG Sequence", "GIF Sequence", "PNG Sequence", "BMP Sequence", "TIFF Sequence"}},
      {"IPad", {"IPad H264 Video", "IPad H264 Hiqh Quality"}},
      {"IPhone",
       {"IPhone H264 Video", "IPhone H264 Television Video", "IPhone MPEG4 Video",
        "IPhone MPEG4 Television Video", "IPhone MPEG4 Wide Screen Video"}},
      {"IPod",
       {"IPod 320x240 Video", "IPod 320x240 High Quality Video", "IPod 320x240 Low Quality Video",
        "iPod Video MPEG-4(*.mp4)", "iPod Video H.264((*.mp4)", "iPod Touch MPEG-4(*.mp4)",
        "iPod Touch  H.264 640x480(*.mp4)", "iPod Touch MPEG-4 640x480(*.mp4)",
        "iPod Touch 640x480(*.mov)", "iPod Touch 640x480(*.m4v)",
        "iPod Touch (640x480) for TV(*.mp4)", "iPod Touch(768x576) for TV(*.mp4)",
        "iPod Nano MPEG-4(*.mp4)", "iPod Nano 4 H.264 640x480(*.mp4)",
        "iPod Nano 4 MPEG-4 640x480(*.mp4)", "iPod Nano 4 640x480(*.mov)",
        "iPod Nano 4 640x480(*.m4v)", "iPod Classic MPEG-4(*.mp4)"}},
      {"Zune",
       {"Zune MPEG4 Video(320x240)", "Zune H264 Video(320x240)",
        "Zune Windows Media WMV(320x240)"}},
      {"PSP", {"PSP MPEG4 Video", "PSP AVC Video", "PSP 480p Video"}},
      {"PS3", {"PS3 1080 HD Video", "PS3 720p Video", "PS3 480p Video"}},
      {"Xbox", {"Xbox360 HD H264 Video", "Xbox360 MCE HD MPEG2 Video"}},
      {"Windows Mobile",
       {"Dell Axim X51 Video", "Dell Axim X51v Video", "General Pocket PC Video",
        "General Pocket PC Video(Low Quality)", "HP iPAQ hw6500", "HP iPAQ hx2000/rx3000/rx1900",
        "HP iPAQ hx4700"}},
      {"Android Phone",
       {"Gphone MPEG4 Video(*.mp4)", "Gphone H.264/MPEG4 AVC Video (*.mp4)",
        "Gphone WMV - Windows Media Video (*.wmv)", "Gphone H.263 3GP Video (*.3gp)"}},
      {"Apple TV",
       {"Apple TV H264 Video(320x240)", "Apple TV H264 video(640x480)",
        "Apple TV H264 video(1280x720)", "Apple TV MPEG-4 high quality video(640x480)",
        "Apple TV MPEG-4 video(640x480)", "Apple TV MPEG-4 low quality video(640x480)"}},
      {"VCD",
       {"VOB MPEG2 PS Format (*.vob)", "SVCD PAL (*.mpg)", "SVCD NTSC (*.mpg)", "SVCD Film (*.mpg)",
        "VCD PAL (*.mpg)", "VCD NTSC (*.mpg)", "VCD Film (*.mpg)"}},
      {"DV", {"DV PAL (*.dv)", "DV NTSC (*.dv)", "DV  Film (*.dv)"}},
  };
  // Guards the loop below: a caption missing from expected would otherwise go unchecked.
  ASSERT_EQ(expected.size(), kCategoryCaptions.size());
  for (const auto& [caption, descriptions] : expected) {
    // The caption streamed after the assertion names the failing category in the output.
    EXPECT_EQ(Descriptions(list.ProfilesInCategory(caption)), descriptions) << caption;
  }
  // The Xbox H.264 entry is written "XBox" and still listed under "Xbox".
  EXPECT_EQ(list.ProfilesInCategory("Xbox").front()->Category(), "XBox");
}

// Spot checks of values the catalogue gives in full, one per kind of entry.
TEST(Catalogue, EntriesCarryTheirValues) {
  TAVProfileList list;
  BuildCatalogue(list);
  // Searches within one caption's listing only, so an entry with the same description under
  // another caption is never picked. Throwing instead of returning makes a missing entry fail the
  // test with its description rather than crash it.
  auto find = [&](std::string_view category, std::string_view description) -> TAVProfile& {
    for (TAVProfile* profile : list.ProfilesInCategory(category)) {
      if (profile->Description() == description) return *profile;
    }
    throw std::runtime_error("no profile " + std::string(description));
  };

  // dynamic_cast on a reference throws std::bad_cast when the entry is of another class, so each
  // spot check also asserts the entry's class.
  auto& iphone = dynamic_cast<TAVCustomVideoProfile&>(find("IPhone", "IPhone MPEG4 Video"));
  EXPECT_EQ(iphone.Extension(), ".mp4");
  EXPECT_EQ(iphone.SampleRate(), 48000);
  EXPECT_EQ(iphone.AudioEncoder(), TCustomAudioEncoder::AAC);
  EXPECT_EQ(iphone.AudioChannels(), TCustomAudioChannels::stereo2);
  // Bitrates are doubles because audio bitrates can be fractional, as the 12.2 of the next entry
  // shows.
  EXPECT_DOUBLE_EQ(iphone.AudioBitrate(), 128);
  EXPECT_EQ(iphone.Format(), TCustomAVFormat::F_MP4);
  // FrameSize() is looked up from the stored width and height, as profile_test shows, so this also
  // checks that the entry's dimensions match a known size.
  EXPECT_EQ(iphone.FrameSize(), TAVFrameSize::fsIPhone);
  EXPECT_EQ(iphone.VideoEncoder(), TCustomVideoEncoder::MPEG4);
  EXPECT_EQ(iphone.FrameRate(), TCustomFrameRate::r2997);
  EXPECT_EQ(iphone.VideoBitrate(), 1000);
  EXPECT_EQ(iphone.FrameAspectRatio(), TAVAspectRatio::AR4_3);
  EXPECT_EQ(iphone.Pass(), 0);
  // Options are an ordered list of name=value lines; order counts, because ApplyTo copies them
  // into the codec options in that order.
  EXPECT_EQ(iphone.Options(),
            (base::TStringList{"maxrate=1000000", "qmin=3", "qmax=5", "bufsize=4096k", "g=300"}));

  auto& gsm = dynamic_cast<TAVCustomVideoProfile&>(find("Mobile", "3GPP"));
  EXPECT_DOUBLE_EQ(gsm.AudioBitrate(), 12.2);
  EXPECT_EQ(gsm.AudioEncoder(), TCustomAudioEncoder::AMR_NB);
  EXPECT_EQ(gsm.AudioChannels(), TCustomAudioChannels::mono1);
  // rOriginal applies no frame rate, so the source's rate stays in place.
  EXPECT_EQ(gsm.FrameRate(), TCustomFrameRate::rOriginal);

  auto& nano = dynamic_cast<TAVCustomVideoProfile&>(find("IPod", "iPod Nano 4 640x480(*.m4v)"));
  // The extension is the stored field and need not match the extension written in the description
  // text.
  EXPECT_EQ(nano.Extension(), ".mp4");
  auto& gphone = dynamic_cast<TAVCustomVideoProfile&>(
      find("Android Phone", "Gphone H.264/MPEG4 AVC Video (*.mp4)"));
  EXPECT_EQ(gphone.FrameWidth(), 320);
  // A height of 0 with a width set means that only the width is applied, and the height already in
  // the options stays.
  EXPECT_EQ(gphone.FrameHeight(), 0);

  auto& amr =
      dynamic_cast<TAVCustomAudioProfile&>(find("音频", "AMR - Adaptive Multi-Rate (*.amr)"));
  // The cast already fixes the C++ class; ClassName is checked separately because that string is
  // what the counts in EntriesByClass rely on.
  EXPECT_EQ(amr.ClassName(), "TAVCustomAudioProfile");
  EXPECT_DOUBLE_EQ(amr.AudioBitrate(), 7.4);
  EXPECT_EQ(amr.SampleRate(), 8000);

  auto& film = dynamic_cast<TAVDvProfile&>(find("DV", "DV  Film (*.dv)"));
  EXPECT_EQ(film.Target(), TAVTarget::film);
  auto& tiff = dynamic_cast<TAVImageProfile&>(find("Images", "TIFF Sequence"));
  // The image entries store an extension that begins with a digit; in profile_test a name like
  // "/out/1.jpg" becomes the pattern "/out/%d.jpg" starting at 1.
  EXPECT_EQ(tiff.Extension(), "1.tif");
  EXPECT_EQ(tiff.ImageType(), TAVImageType::tiff);

  // The aspect ratio 4:3 is set on exactly these six.
  std::vector<std::string> four_by_three;
  for (int i = 0; i < list.Count(); ++i) {
    // A pointer dynamic_cast yields null for audio, image and fixed-target entries, which are
    // skipped; matches are collected in list order.
    const auto* video = dynamic_cast<const TAVCustomVideoProfile*>(&list.Profiles(i));
    if (video != nullptr && video->FrameAspectRatio() == TAVAspectRatio::AR4_3) {
      four_by_three.push_back(video->Description());
    }
  }
  // Compared as an ordered vector, so both which video entries set 4:3 and their order in the list
  // are fixed.
  EXPECT_EQ(four_by_three, (std::vector<std::string>{
                               "IPhone H264 Video", "IPhone MPEG4 Video", "IPod 320x240 Video",
                               "IPod 320x240 High Quality Video", "IPod 320x240 Low Quality Video",
                               "iPod Video MPEG-4(*.mp4)"}));
}

}  // namespace
}  // namespace zembra::profiles
