// Video capture of a registered picture that a thread keeps redrawing.
#include "capture/picture_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "capture/picture_registry.h"
#include "engine/transcode_support.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::capture {
namespace {

using engine::ConversionResult;
using engine::ConvertOutcome;
using engine::RunConversion;
using engine::TAVConvertOptions;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kSquare = 40;

// Draws a white square on black into `picture`, moving right 100 pixels a second and starting
// again at the left edge, until stopped.
class SquareDrawer {
 public:
  explicit SquareDrawer(Picture& picture) : picture_(picture) {
    {
      std::lock_guard lock(picture_.lock);
      picture_.width = kWidth;
      picture_.height = kHeight;
      picture_.bit_count = 24;
      picture_.bits.assign(picture_.ImageSize(), 0);
    }
    // The picture shows the square from the start, however late the thread begins.
    Draw(0);
    thread_ = std::thread([this] { Run(); });
  }
  ~SquareDrawer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      Draw(static_cast<int>(elapsed.count() / 10) % (kWidth - kSquare));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Draw(int left) {
    std::lock_guard lock(picture_.lock);
    std::fill(picture_.bits.begin(), picture_.bits.end(), 0);
    for (int y = 100; y < 100 + kSquare; ++y) {
      std::uint8_t* row = picture_.bits.data() + picture_.RowSize() * y;
      std::fill(row + left * 3, row + (left + kSquare) * 3, 255);
    }
  }

  Picture& picture_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The left edge of the bright square in each picture of `file`, as the ffmpeg tool decodes it;
// -1 for a picture without one.
std::vector<int> SquarePositions(const std::string& file) {
  const std::string command =
      "ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt gray - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<int> positions;
  std::vector<unsigned char> picture(static_cast<std::size_t>(kWidth) * kHeight);
  while (pipe && std::fread(picture.data(), 1, picture.size(), pipe.get()) == picture.size()) {
    const unsigned char* row = picture.data() + static_cast<std::size_t>(kWidth) * 120;
    int left = -1;
    for (int x = 0; x < kWidth; ++x) {
      if (row[x] > 128) {
        left = x;
        break;
      }
    }
    positions.push_back(left);
  }
  return positions;
}

class PictureCaptureTest : public ::testing::Test {
 protected:
  ConversionResult Convert(const std::string& name, const std::string& output) {
    return RunConversion(name, output, [](TAVConvertOptions& o) {
      o.SetInputFormat(kPictureCaptureFormat);
      o.VideoOptions().SetEncoderVideoCodecName("ffv1");
      o.SetRecordingTime(1000000);
    });
  }

  testing::TempFolder folder_;
};

TEST_F(PictureCaptureTest, ARedrawnPictureBecomesAVideoOfItsMovingSquare) {
  Picture picture;
  const SquareDrawer drawer(picture);
  const PictureRegistration registration(picture);
  const std::string output = folder_.File("square.mkv");
  const ConversionResult result = Convert(std::to_string(registration.number()), output);
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.error << "\n" << result.Log();

  const testing::Probe probe(output);
  EXPECT_EQ(probe.Stream(0, "width"), "320");
  EXPECT_EQ(probe.Stream(0, "height"), "240");
  EXPECT_NEAR(probe.StreamNumber(0, "nb_read_frames"), 25, 1);
  const std::vector<int> positions = SquarePositions(output);
  ASSERT_GE(positions.size(), 20u);
  // Every picture shows the square whole; taken 40 ms apart, it stands elsewhere in each.
  std::set<int> distinct;
  for (const int left : positions) {
    EXPECT_GE(left, 0);
    distinct.insert(left);
  }
  EXPECT_GE(distinct.size(), positions.size() * 3 / 4);
}

TEST_F(PictureCaptureTest, ANumberThatIsNoUsablePictureFailsWithMinusFour) {
  Picture empty;  // registered, but without pixels
  const PictureRegistration registration(empty);
  for (const std::string& name :
       {std::string("987654321"), std::string("picture"), std::to_string(registration.number())}) {
    const ConversionResult result = Convert(name, folder_.File("none.mkv"));
    EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << name;
    EXPECT_NE(result.error.find("error(-4)!"), std::string::npos) << name << ": " << result.error;
  }
}

}  // namespace
}  // namespace zembra::capture
