// The preview's decoding core on media made at test time: streams by kind, looping, seeking,
// the configuration's refusals, filters in the picture path and "stream:" addresses.
#include "preview/push_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "media/byte_stream.h"
#include "preview_support.h"

namespace zembra::testing {
namespace {

using preview::PreviewError;

// `file` (an MP4) with the track's display matrix replaced by a quarter turn.
std::string WithQuarterTurn(const std::string& file) {
  // Reads the whole file into memory, so the box search and the rewrite below work on one
  // in-memory copy that is then written to a new file.
  std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  const std::string text(bytes.begin(), bytes.end());
  // Only the first occurrence is found, so only that track header's matrix is rewritten; the clip
  // made for it has a single video track.
  const std::size_t box = text.find("tkhd");
  EXPECT_NE(box, std::string::npos) << file;
  // On a miss the failure is already recorded by the EXPECT above, and the untouched file is
  // handed back so the caller can go on.
  if (box == std::string::npos) return file;
  // Version and flags, the times, track and duration (wider in version 1), then reserved
  // words, layer, group and volume before the matrix.
  std::size_t at = box + 4 + (bytes[box + 4] == 1 ? 36 : 24) + 16;
  // For a version 0 header the matrix starts 4 + 24 + 16 = 44 bytes after the box name, and 56
  // bytes after it for version 1; nine 32-bit entries, 36 bytes, are overwritten there.
  const std::int32_t matrix[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30};
  for (const std::int32_t value : matrix) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      // Each entry is stored most significant byte first, as MP4 boxes store integers: -65536 is
      // written as FF FF 00 00.
      bytes[at++] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    }
  }
  const std::string turned = file + ".turned.mp4";
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before its name is returned.
  std::ofstream(turned, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return turned;
}

// An audio-only file is opened, read from the start, sought into and read to its end.
TEST(PushSource, AudioOnlyFilePlaysAndSeeks) {
  TempFolder folder;
  const std::string file = MakeMedia(
      folder, "tone.m4a", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -c:a aac");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  EXPECT_FALSE(source.HasVideoStream());
  EXPECT_TRUE(source.HasAudioStream());
  EXPECT_EQ(source.GetVideoWidth(), 0);
  EXPECT_EQ(source.GetVideoHeight(), 0);
  // No picture ever comes.
  preview::TFFSample picture;
  bool discontinuity = false;
  // With no video stream the call reports the end at once rather than not-ready, so a polling
  // taker stops instead of waiting.
  EXPECT_EQ(source.TakePicture(picture, discontinuity), FillResult::kEnd);

  const TakenAudio first = ReadAudio(source, 1.0);
  ASSERT_FALSE(first.chunks.empty());
  // The first chunk after opening is flagged as a break, and every later chunk must start where
  // the one before stopped, within 1e-6 s.
  EXPECT_TRUE(first.chunks.front().discontinuity);
  EXPECT_NEAR(first.chunks.front().start, 0.0, 0.05);
  EXPECT_EQ(first.chunks.front().format.channels, 1);
  EXPECT_EQ(first.chunks.front().format.sample_rate, 44100);
  for (std::size_t i = 1; i < first.chunks.size(); ++i) {
    EXPECT_FALSE(first.chunks[i].discontinuity);
    EXPECT_NEAR(first.chunks[i].start, first.chunks[i - 1].stop, 1e-6);
  }

  // Seek takes units of kUnitsPerSecond, so 5 * kSecond asks for the 5 s point; the next chunk is
  // flagged again and starts within 0.1 s of it.
  source.Seek(5 * kSecond);
  const TakenAudio after = ReadAudio(source, 0.5);
  ASSERT_FALSE(after.chunks.empty());
  EXPECT_TRUE(after.chunks.front().discontinuity);
  EXPECT_NEAR(after.chunks.front().start, 5.0, 0.1);

  // Asking for 100 s of an 8 s file runs ReadAudio until the end result, which sets `ended`; the
  // last chunk stops near 8 s.
  const TakenAudio rest = ReadAudio(source, 100);
  EXPECT_TRUE(rest.ended);
  EXPECT_NEAR(rest.chunks.back().stop, 8.0, 0.1);
}

// Disabling audio before Load keeps the stream out of the listing, so the count is 0.
TEST(PushSource, AudioDisabledBeforeOpenIsNotListed) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "clip.mp4", 2);
  TFFPushSource source;
  source.SetDisableAudio(true);
  ASSERT_TRUE(source.Load(file));
  EXPECT_TRUE(source.HasVideoStream());
  EXPECT_FALSE(source.HasAudioStream());
  EXPECT_EQ(source.GetAudioStreamCount(), 0);

  // Disabled after opening: not there for the player at once, still listed.
  TFFPushSource later;
  ASSERT_TRUE(later.Load(file));
  EXPECT_TRUE(later.HasAudioStream());
  // Disabling after Load hides the stream from HasAudioStream at once, while the listing made at
  // opening still counts it.
  later.SetDisableAudio(true);
  EXPECT_FALSE(later.HasAudioStream());
  EXPECT_EQ(later.GetAudioStreamCount(), 1);
}

// Three passes over a 10 s clip report 30 s, and at 25 pictures a second that is 750 pictures; the
// bounds allow five either way.
TEST(PushSource, LoopCountRepeatsTheSourceWithRisingTimes) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "ten.mp4", 10, "testsrc=size=160x120:rate=25", false);
  TFFPushSource source;
  source.SetLoopCount(3);
  ASSERT_TRUE(source.Load(file));
  EXPECT_NEAR(static_cast<double>(source.GetDuration()) / kSecond, 30.0, 0.1);

  const std::vector<TakenPicture> pictures = TakePictures(source);
  ASSERT_GE(pictures.size(), 745U);
  EXPECT_LE(pictures.size(), 755U);
  // Starts must rise strictly across each seam, so the second pass's times are shifted on by 10 s
  // instead of starting again at 0.
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    ASSERT_GT(pictures[i].start, pictures[i - 1].start) << "picture " << i;
  }
  EXPECT_NEAR(pictures.back().stop, 30.0, 0.1);
  std::vector<double> second_pass;
  for (const TakenPicture& picture : pictures) {
    // The second pass is [10, 20) s; 1e-6 is taken off each edge to absorb rounding, so a picture
    // at 9.9999999 s is still counted in the first pass.
    if (picture.start >= 10.0 - 1e-6 && picture.start < 20.0 - 1e-6) {
      second_pass.push_back(picture.start);
    }
  }
  ASSERT_FALSE(second_pass.empty());
  EXPECT_NEAR(second_pass.front(), 10.0, 0.01);
  // The last picture of the second pass starts at 10 + 249 / 25 = 19.96 s, giving about 250
  // pictures in that pass.
  EXPECT_NEAR(second_pass.back(), 19.96, 0.01);
  EXPECT_NEAR(static_cast<double>(second_pass.size()), 250.0, 2.0);
}

TEST(PushSource, LoopCountBelowOneIsRefusedAndKept) {
  TFFPushSource source;
  // A new source plays once; a refused count throws PreviewError with this exact message and
  // leaves the count it had.
  EXPECT_EQ(source.LoopCount(), 1);
  try {
    source.SetLoopCount(0);
    FAIL() << "a loop count of 0 was taken";
  } catch (const PreviewError& error) {
    EXPECT_STREQ(error.what(), "Loop count must be larger than 0");
  }
  EXPECT_EQ(source.LoopCount(), 1);
  source.SetLoopCount(2);
  // A negative count is refused the same way, and the 2 set just before is kept.
  EXPECT_THROW(source.SetLoopCount(-5), PreviewError);
  EXPECT_EQ(source.LoopCount(), 2);
}

TEST(PushSource, UnparsableFilterTextIsRefusedWithItsText) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "clip.mp4", 2);
  const std::string bad = "[in]no_such_filter_here[out]";
  {
    TFFPushSource source;
    source.SetVideoFilters(bad);
    // Filter text is parsed during Load, and a failure there throws instead of making Load return
    // false.
    try {
      source.Load(file);
      FAIL() << "the text was parsed";
    } catch (const PreviewError& error) {
      // The message ends with the refused text itself.
      EXPECT_EQ(std::string(error.what()), "Parse Graph Failed with Filter " + bad);
    }
  }
  // Refused while playing: the pictures keep coming through the text in force.
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  source.SetVideoFilters("[in]negate[out]");
  // Refusing a second text keeps the first one in force, both in what VideoFilters returns and in
  // the pictures that go on coming.
  EXPECT_THROW(source.SetVideoFilters(bad), PreviewError);
  EXPECT_EQ(source.VideoFilters(), "[in]negate[out]");
  EXPECT_FALSE(TakePictures(source, 5).empty());
}

TEST(PushSource, FilterTextChangesThePictures) {
  TempFolder folder;
  const std::string file =
      MakeClip(folder, "black.mp4", 10, "color=black:size=320x240:rate=25", false);
  TFFPushSource plain;
  ASSERT_TRUE(plain.Load(file));
  // Probing at (160, 120), the middle of the 320x240 picture, reads the first plane's byte, which
  // stays below 40 for a black clip.
  const std::vector<TakenPicture> dark = TakePictures(plain, 5, 160, 120);
  ASSERT_EQ(dark.size(), 5U);
  EXPECT_LT(dark.front().luma_at_probe, 40);

  TFFPushSource negated;
  negated.SetVideoFilters("[in]negate[out]");
  ASSERT_TRUE(negated.Load(file));
  const std::vector<TakenPicture> bright = TakePictures(negated, 5, 160, 120);
  ASSERT_EQ(bright.size(), 5U);
  // The same clip through negate reads above 200 at the same point.
  EXPECT_GT(bright.front().luma_at_probe, 200);

  // Changed while playing: what follows goes through the new text.
  plain.SetVideoFilters("[in]negate[out]");
  // Only the last picture taken is checked, since pictures queued before the change may still have
  // gone through the earlier text.
  const std::vector<TakenPicture> changed = TakePictures(plain, 5, 160, 120);
  ASSERT_FALSE(changed.empty());
  EXPECT_GT(changed.back().luma_at_probe, 200);

  // A filter that changes the size changes what the pictures and the core report.
  plain.SetVideoFilters("[in]scale=160:100[out]");
  // The new size is reported as soon as the text is set, before any picture of that size has been
  // taken.
  EXPECT_EQ(plain.GetVideoWidth(), 160);
  EXPECT_EQ(plain.GetVideoHeight(), 100);
  const std::vector<TakenPicture> small = TakePictures(plain, 3);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small.back().width, 160);
}

TEST(PushSource, TurnsAndPixelShapesReachThePictures) {
  TempFolder folder;
  // Stored sideways with a display matrix that turns it a quarter.
  const std::string turned = WithQuarterTurn(
      MakeMedia(folder, "stored.mp4",
                "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -pix_fmt yuv420p "
                "-c:v libx264 -preset ultrafast"));
  TFFPushSource upright;
  ASSERT_TRUE(upright.Load(turned));
  // The 160x120 picture turned a quarter is reported 120 wide and 160 high, and the pictures taken
  // come in that shape.
  EXPECT_EQ(upright.GetVideoWidth(), 120);
  EXPECT_EQ(upright.GetVideoHeight(), 160);
  const std::vector<TakenPicture> pictures = TakePictures(upright, 1);
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(pictures.front().width, 120);
  EXPECT_EQ(pictures.front().height, 160);

  // Pixels twice as wide as high: shown twice as wide.
  const std::string wide =
      MakeMedia(folder, "wide.mp4",
                "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                "-vf setsar=2/1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast");
  TFFPushSource shaped;
  ASSERT_TRUE(shaped.Load(wide));
  const preview::PictureGeometry geometry = shaped.GetPictureGeometry();
  EXPECT_EQ(geometry.sample_aspect.num, 2);
  EXPECT_EQ(geometry.sample_aspect.den, 1);
  // With 2:1 pixels the display aspect is 160 * 2 / 120, about 2.667, instead of the stored 4:3.
  EXPECT_NEAR(geometry.DisplayAspect(), 160.0 * 2 / 120, 1e-9);
}

TEST(PushSource, RgbOutputGivesFourBytesAPixel) {
  TempFolder folder;
  const std::string file =
      MakeClip(folder, "white.mp4", 1, "color=white:size=64x48:rate=25", false);
  TFFPushSource source;
  source.SetRGBOutput(true);
  ASSERT_TRUE(source.Load(file));
  preview::TFFSample picture;
  bool discontinuity = false;
  FillResult result = FillResult::kNotReady;
  // Polls up to 5000 times with a 1 ms sleep between tries, about 5 s, until a picture is ready.
  for (int i = 0; i < 5000 && result == FillResult::kNotReady; ++i) {
    result = source.TakePicture(picture, discontinuity);
    if (result == FillResult::kNotReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(result, FillResult::kReady);
  EXPECT_EQ(picture.geometry.format, preview::PictureFormat::kRGB32);
  // In RGB32 a 64x48 picture is 64 * 48 * 4 = 12288 bytes.
  EXPECT_EQ(picture.size, 64 * 48 * 4);
  // For a white clip both bytes checked are near 255: byte 0 is blue and byte 2 is red within the
  // first pixel.
  EXPECT_GT(picture.Plane(0)[0], 240);  // blue
  EXPECT_GT(picture.Plane(0)[2], 240);  // red
  // The picture event gets it packed.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(picture.size));
  picture.PackInto(packed.data());
  // Packed rows are 64 * 4 = 256 bytes with no padding, so row 47 starts at byte 12032 there while
  // the plane's row 47 starts at 47 times its stride; byte 2 of that row must match in both.
  EXPECT_EQ(packed[64 * 4 * 47 + 2], picture.Plane(0)[picture.Stride(0) * 47 + 2]);
}

TEST(PushSource, SeekingGivesADiscontinuityNearTheTarget) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "long.mp4", 65, "testsrc=size=160x120:rate=25");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  ASSERT_FALSE(TakePictures(source, 10).empty());

  source.Seek(60 * kSecond);
  // GetStart reports the asked-for position exactly, whatever picture the seek lands on.
  EXPECT_EQ(source.GetStart(), 60 * kSecond);
  const std::vector<TakenPicture> after = TakePictures(source, 10);
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after.front().discontinuity);
  // With a key frame every 25 pictures, one a second, the first picture may start up to about a
  // second from the target, hence the 1.05 s tolerance; only that first picture is flagged.
  EXPECT_NEAR(after.front().start, 60.0, 1.05);
  EXPECT_FALSE(after[1].discontinuity);
  const TakenAudio sound = ReadAudio(source, 0.5);
  ASSERT_FALSE(sound.chunks.empty());
  EXPECT_TRUE(sound.chunks.front().discontinuity);
  // The audio after the seek is flagged too and starts within 0.2 s of the first picture.
  EXPECT_NEAR(sound.chunks.front().start, after.front().start, 0.2);

  // Back again: the window lies before the previous position, so the seek lands before it.
  source.Seek(20 * kSecond);
  // Seeking back from 60 s to 20 s again gives a flagged picture within about a second of 20 s.
  const std::vector<TakenPicture> back = TakePictures(source, 3);
  ASSERT_FALSE(back.empty());
  EXPECT_TRUE(back.front().discontinuity);
  EXPECT_NEAR(back.front().start, 20.0, 1.05);
}

TEST(PushSource, BackwardSeekLandsWhereAskedWithANonZeroStartTime) {
  TempFolder folder;
  // A transport stream whose timestamps start at 10 s.
  const std::string file =
      MakeMedia(folder, "late.ts",
                "-f lavfi -i testsrc=size=160x120:rate=25:duration=30 -pix_fmt yuv420p -g 25 "
                "-c:v libx264 -preset ultrafast -output_ts_offset 10");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  // The timestamps run from 10 s to 40 s; a forward seek to 25 s and a backward seek to 12 s must
  // both land within about a second of the asked-for time.
  source.Seek(25 * kSecond);
  std::vector<TakenPicture> pictures = TakePictures(source, 2);
  ASSERT_FALSE(pictures.empty());
  EXPECT_NEAR(pictures.front().start, 25.0, 1.05);
  source.Seek(12 * kSecond);
  pictures = TakePictures(source, 2);
  ASSERT_FALSE(pictures.empty());
  EXPECT_NEAR(pictures.front().start, 12.0, 1.05);
}

TEST(PushSource, AnotherAudioStreamCanBeChosen) {
  TempFolder folder;
  const std::string file = MakeMedia(
      folder, "two-tones.mkv",
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
      "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=4 "
      "-map 0 -map 1 -map 2 -ac:a:1 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  EXPECT_EQ(source.GetVideoStreamCount(), 1);
  // The second tone is made stereo at 22050 Hz so that a switch shows in the chunks' format; the
  // first stream is mono at 44100 Hz.
  EXPECT_EQ(source.GetAudioStreamCount(), 2);
  TakenAudio first = ReadAudio(source, 0.2);
  ASSERT_FALSE(first.chunks.empty());
  EXPECT_EQ(first.chunks.front().format.sample_rate, 44100);
  EXPECT_EQ(first.chunks.front().format.channels, 1);

  // Switching streams drops what was queued of the first, so the last chunk read afterwards has
  // the second stream's rate and channel count.
  source.SelectAudioStream(1);
  // What was queued of the first stream is gone; the second one's sound follows.
  const TakenAudio second = ReadAudio(source, 0.5);
  ASSERT_FALSE(second.chunks.empty());
  EXPECT_EQ(second.chunks.back().format.sample_rate, 22050);
  EXPECT_EQ(second.chunks.back().format.channels, 2);
  EXPECT_EQ(source.GetAudioFormat().sample_rate, 22050);
  // With two audio streams and one video stream, index 2 and video index 1 are past the end and
  // throw std::out_of_range.
  EXPECT_THROW(source.SelectAudioStream(2), std::out_of_range);
  EXPECT_THROW(source.SelectVideoStream(1), std::out_of_range);
  // The pictures go on.
  EXPECT_FALSE(TakePictures(source, 5).empty());
}

TEST(PushSource, QueuesStopAtTheirCapacity) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "clip.mp4", 10, "testsrc=size=160x120:rate=25");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  // Half a second with no taker lets the worker fill both queues.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Decoding stops once both kinds hold their fill; one packet may bring a few more.
  EXPECT_GE(source.QueuedPictures(), preview::kQueueCapacity);
  // One packet can bring several pictures past the fill, so up to 40 over kQueueCapacity is
  // allowed; audio may reach kQueueCeiling.
  EXPECT_LE(source.QueuedPictures(), preview::kQueueCapacity + 40);
  EXPECT_GE(source.QueuedAudioBlocks(), preview::kQueueCapacity);
  EXPECT_LE(source.QueuedAudioBlocks(), preview::kQueueCeiling);
  const std::size_t held = source.QueuedPictures();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // After another 200 ms the picture count is unchanged, so decoding stays stopped while nobody
  // takes.
  EXPECT_EQ(source.QueuedPictures(), held);
}

TEST(PushSource, OpensStreamAddressesAndLongNames) {
  TempFolder folder;
  const std::string file = MakeClip(folder, "clip.mp4", 2);
  media::MemoryByteStream bytes(ReadFileBytes(file));
  media::StreamRegistration registration(bytes);
  TFFPushSource source;
  // A source opened through a registered byte stream keeps the address string as its current file
  // and decodes pictures from it.
  ASSERT_TRUE(source.Load(registration.Address("mp4")));
  EXPECT_EQ(source.CurrentFile(), registration.Address("mp4"));
  EXPECT_TRUE(source.HasVideoStream());
  EXPECT_EQ(TakePictures(source, 5).size(), 5U);

  // A name of 260 characters or more is opened as given.
  const std::filesystem::path deep = folder.path() / std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::string long_name = (deep / (std::string(80, 'n') + ".mp4")).string();
  std::filesystem::copy_file(file, long_name);
  // A 200-character folder and an 84-character file name, with the temporary folder's path before
  // them, make the name at least 260 characters long.
  ASSERT_GE(long_name.size(), 260U);
  TFFPushSource long_source;
  ASSERT_TRUE(long_source.Load(long_name));
  EXPECT_EQ(long_source.CurrentFile(), long_name);
}

TEST(PushSource, RefusesWhatItCannotOpen) {
  TempFolder folder;
  TFFPushSource missing;
  // A missing file, text that is not media, and a file holding only subtitles each make Load
  // return false rather than throw.
  EXPECT_FALSE(missing.Load(folder.File("missing.mp4")));
  const std::string text = WriteTextFile(folder, "notes.mp4", "not a movie");
  TFFPushSource garbage;
  EXPECT_FALSE(garbage.Load(text));
  // Neither video nor audio.
  const std::string subtitles =
      WriteTextFile(folder, "only.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
  TFFPushSource words;
  EXPECT_FALSE(words.Load(subtitles));
}

TEST(PushSource, UnknownDurationStillPreviewsAndIsLearntAtTheEnd) {
  TempFolder folder;
  // Raw H.264 carries no duration of its own.
  const std::string file =
      MakeMedia(folder, "raw.h264",
                "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -pix_fmt yuv420p -g 25 "
                "-c:v libx264 -preset ultrafast -f h264");
  TFFPushSource source;
  ASSERT_TRUE(source.Load(file));
  const std::vector<TakenPicture> pictures = TakePictures(source);
  // Three seconds at 25 pictures a second is 75 pictures, plus or minus one.
  EXPECT_NEAR(static_cast<double>(pictures.size()), 75.0, 1.0);
  // The duration is only checked after all pictures have been taken, as the test's name says it is
  // learnt at the end; it then comes out near 3 s.
  ASSERT_TRUE(source.DurationKnown());
  EXPECT_NEAR(static_cast<double>(source.GetDuration()) / kSecond, 3.0, 0.1);
}

}  // namespace
}  // namespace zembra::testing
