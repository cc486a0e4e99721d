// Bitmap subtitles drawn into the preview's pictures: a DVD subtitle made at test time (the
// media libraries' own encoder, muxed beside a black clip) shows in every picture of its time
// and is gone afterwards, also its first picture, which the file stores before the subtitle and
// an eager taker asks for the moment it is decoded.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "media/av_ptr.h"
#include "preview/push_source.h"
#include "preview/subtitle_blend.h"
#include "preview_support.h"

namespace zembra::testing {
namespace {

using media::ff;

constexpr int kBoxX = 100;
constexpr int kBoxY = 100;
constexpr int kBoxWidth = 64;
constexpr int kBoxHeight = 32;

// A Matroska file with one DVD subtitle stream holding a white box shown from `begin` for
// `length` seconds.
void WriteDvdSubtitle(const std::string& path, double begin, double length) {
  media::LoadMediaLibraries();
  const AVCodec* codec = ff.avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  ASSERT_NE(codec, nullptr);
  media::CodecContextPtr encoder = media::MakeCodecContext(codec);
  encoder->width = 320;
  encoder->height = 240;
  encoder->time_base = AVRational{1, 1000};
  ASSERT_GE(ff.avcodec_open2(encoder.get(), codec, nullptr), 0);

  AVFormatContext* made = nullptr;
  ASSERT_GE(ff.avformat_alloc_output_context2(&made, nullptr, "matroska", path.c_str()), 0);
  media::OutputFormatContextPtr output(made);
  AVStream* stream = ff.avformat_new_stream(output.get(), nullptr);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(ff.avcodec_parameters_from_context(stream->codecpar, encoder.get()), 0);
  stream->time_base = AVRational{1, 1000};
  ASSERT_GE(ff.avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(ff.avformat_write_header(output.get(), nullptr), 0);

  std::vector<std::uint8_t> indices(kBoxWidth * kBoxHeight, 1);
  std::array<std::uint32_t, 4> palette = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.x = kBoxX;
  rect.y = kBoxY;
  rect.w = kBoxWidth;
  rect.h = kBoxHeight;
  rect.nb_colors = 4;
  rect.data[0] = indices.data();
  rect.linesize[0] = kBoxWidth;
  rect.data[1] = reinterpret_cast<std::uint8_t*>(palette.data());
  AVSubtitleRect* rects[] = {&rect};
  AVSubtitle subtitle{};
  subtitle.format = 0;
  subtitle.start_display_time = 0;
  subtitle.end_display_time = static_cast<std::uint32_t>(length * 1000);
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  subtitle.pts = static_cast<std::int64_t>(begin * AV_TIME_BASE);
  std::vector<std::uint8_t> encoded(1 << 16);
  const int size = ff.avcodec_encode_subtitle(encoder.get(), encoded.data(),
                                              static_cast<int>(encoded.size()), &subtitle);
  ASSERT_GT(size, 0);

  media::PacketPtr packet = media::MakePacket();
  ASSERT_GE(ff.av_new_packet(packet.get(), size), 0);
  std::memcpy(packet->data, encoded.data(), static_cast<std::size_t>(size));
  packet->pts = static_cast<std::int64_t>(begin * 1000);
  packet->dts = packet->pts;
  packet->duration = static_cast<std::int64_t>(length * 1000);
  packet->stream_index = 0;
  ASSERT_GE(ff.av_interleaved_write_frame(output.get(), packet.get()), 0);
  ASSERT_GE(ff.av_write_trailer(output.get()), 0);
}

TEST(PreviewSubtitles, BitmapSubtitleIsDrawnInItsTimeOnly) {
  TempFolder folder;
  const std::string subtitles = folder.File("box.mkv");
  WriteDvdSubtitle(subtitles, 2.0, 2.0);
  if (HasFailure()) return;
  const std::string video =
      MakeClip(folder, "black.mp4", 6, "color=black:size=320x240:rate=25", false);
  const std::string file =
      MakeMedia(folder, "subtitled.mkv",
                "-i '" + video + "' -i '" + subtitles + "' -map 0:v -map 1:s -c copy");

  for (const bool rgb : {false, true}) {
    SCOPED_TRACE(rgb ? "RGB32" : "YV12");
    TFFPushSource source;
    source.SetRGBOutput(rgb);
    ASSERT_TRUE(source.Load(file));
    EXPECT_TRUE(source.HasSubtitleStream());
    EXPECT_EQ(source.GetSubtitleStreamCount(), 1);
    const std::vector<TakenPicture> pictures = TakePictures(
        source, SIZE_MAX, kBoxX + kBoxWidth / 2, kBoxY + kBoxHeight / 2, 60, Waiting::kEager);
    ASSERT_GE(pictures.size(), 145U);
    // A DVD subtitle's times are stored in steps of 1024/90000 s: its last picture may be the
    // one before 4 s.
    int shown = 0;
    for (const TakenPicture& picture : pictures) {
      if (picture.start >= 2.0 - 1e-6 && picture.start < 3.97) {
        ++shown;
        EXPECT_GT(picture.luma_at_probe, 180) << "picture at " << picture.start;
      } else if (picture.start < 2.0 - 1e-6 || picture.start > 4.03) {
        EXPECT_LT(picture.luma_at_probe, 60) << "picture at " << picture.start;
      }
    }
    EXPECT_GE(shown, 50);
  }
}

TEST(PreviewSubtitles, RectanglesAreClippedToThePicture) {
  media::LoadMediaLibraries();
  preview::PictureGeometry geometry;
  geometry.width = 8;
  geometry.height = 4;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(geometry.ImageSize()), 16);
  std::vector<std::uint8_t> indices(20 * 20, 1);
  std::array<std::uint32_t, 256> palette{};
  palette[1] = 0xFFFFFFFF;
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.x = 6;
  rect.y = 3;
  rect.w = 20;
  rect.h = 20;
  rect.nb_colors = 2;
  rect.data[0] = indices.data();
  rect.linesize[0] = 20;
  rect.data[1] = reinterpret_cast<std::uint8_t*>(palette.data());
  const std::ptrdiff_t luma = geometry.width * geometry.height;
  const std::ptrdiff_t chroma = geometry.ChromaWidth() * geometry.ChromaHeight();
  const preview::PicturePlanes planes{
      {picture.data(), picture.data() + luma, picture.data() + luma + chroma},
      {geometry.width, geometry.ChromaWidth(), geometry.ChromaWidth()}};
  preview::DrawSubtitleRect(planes, geometry, rect);
  // Larger than the picture: it covers all of the luma.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(picture[static_cast<std::size_t>(i)], 235) << i;
}

}  // namespace
}  // namespace zembra::testing
