// What a run does to the files around its target: a replaced file keeps its protection, links
// are written where they point unless they may not be trusted, image sequences never overwrite
// or mix with numbered files they were not allowed to replace, and a run that does not complete
// leaves nothing it made.
#include "engine/target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/converter.h"
#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/probe.h"
#include "transcode_support.h"

namespace zembra::engine {
namespace {

namespace fs = std::filesystem;

// The user nobody, for files of another owner (only root may give files away).
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Reads with lstat, so a symbolic link reports its own mode and owner rather than those of the
// file it points to. The struct is value-initialised before the call.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// Every entry of `folder`, hidden ones too: what a run left.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory_iterator gives no fixed order. Each expected Names list is written in
  // sorted order, e.g. {"b.mp4", "out.mp4"}, so a plain equality check works.
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// Each test first loads the media libraries and makes a one-second clip.mp4 in its own source
// folder. Every row then converts from that clip, so the folder under test holds only what the row
// prepared and what the run left.
class TargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media::LoadMediaLibraries();
    clip_ = testing::MakeTestClip(source_, "clip.mp4", 1.0);
  }
  testing::TempFolder source_;
  std::string clip_;
};

TEST_F(TargetTest, AReplacedFileKeepsItsProtectionAndLinksAreFollowedOnlyWhereSafe) {
  // Only root can give files or links to another owner. The rows that need that skip the chown
  // when not root and adjust what they expect.
  const bool root = geteuid() == 0;
  struct Row {
    const char* what;
    // Prepares the folder; returns the output name to convert to.
    std::function<std::string(const testing::TempFolder&)> prepare;
    // Compared through *row.error, so it must never be null. A non-empty value only has to appear
    // somewhere in the run's error message.
    const char* error;  // empty: the run completes
    // May be null; RunConversion then leaves the options at their defaults.
    std::function<void(TAVConvertOptions&)> set_up;
    // Checks what is in the folder afterwards.
    std::function<void(const testing::TempFolder&)> check;
  };
  const Row rows[] = {
      {"a private file stays private",
       [](const testing::TempFolder& f) {
         std::ofstream(f.File("out.mp4")) << "old";
         // The check masks with 07777, so the setuid, setgid and sticky bits must also come out
         // unchanged, not just the rwx bits.
         chmod(f.File("out.mp4").c_str(), 0600);
         return f.File("out.mp4");
       },
       "", nullptr,
       [](const testing::TempFolder& f) {
         EXPECT_EQ(StatOf(f.File("out.mp4")).st_mode & 07777, 0600U);
         EXPECT_EQ(testing::Probe(f.File("out.mp4")).Stream(0, "codec_name"), "h264");
         // Only out.mp4 may remain, hidden files included, so any temporary file the run wrote
         // beside the target must be gone.
         EXPECT_EQ(Entries(f.path()), Names{"out.mp4"});
       }},
      {"another owner's file keeps its owner and group",
       [root](const testing::TempFolder& f) {
         std::ofstream(f.File("out.mp4")) << "old";
         chmod(f.File("out.mp4").c_str(), 0640);
         if (root) {
           // As root, the file's owner moves to the other user, so the check at the end proves the
           // run kept an owner it could not have made itself.
           EXPECT_EQ(chown(f.File("out.mp4").c_str(), kOtherUser, kOtherGroup), 0);
         }
         return f.File("out.mp4");
       },
       "", nullptr,
       [root](const testing::TempFolder& f) {
         const struct stat status = StatOf(f.File("out.mp4"));
         EXPECT_EQ(status.st_mode & 07777, 0640U);
         // Without root no chown happened, so the file still belongs to the caller's effective
         // user and group.
         EXPECT_EQ(status.st_uid, root ? kOtherUser : geteuid());
         EXPECT_EQ(status.st_gid, root ? kOtherGroup : getegid());
         // The three-byte "old" contents were replaced by real media, not just kept.
         EXPECT_GT(status.st_size, 1000);
       }},
      {"a link is replaced where it points",
       [](const testing::TempFolder& f) {
         std::ofstream(f.File("real.mp4")) << "old";
         // The link target is relative, so it resolves against the link's own folder to real.mp4
         // beside it.
         fs::create_symlink("real.mp4", f.File("out.mp4"));
         return f.File("out.mp4");
       },
       "", nullptr,
       [](const testing::TempFolder& f) {
         EXPECT_TRUE(fs::is_symlink(f.File("out.mp4")));
         EXPECT_EQ(testing::Probe(f.File("real.mp4")).Stream(0, "codec_name"), "h264");
         EXPECT_EQ(Entries(f.path()), (Names{"out.mp4", "real.mp4"}));
       }},
      {"a dangling link creates what it points to",
       [](const testing::TempFolder& f) {
         fs::create_directory(f.File("sub"));
         // The folder must exist first: the run creates only the file the dangling link names,
         // here sub/made.mp4.
         fs::create_symlink("sub/made.mp4", f.File("out.mp4"));
         return f.File("out.mp4");
       },
       "", nullptr,
       [](const testing::TempFolder& f) {
         EXPECT_TRUE(fs::is_symlink(f.File("out.mp4")));
         EXPECT_EQ(testing::Probe(f.File("sub/made.mp4")).Stream(0, "codec_name"), "h264");
       }},
      {"a loop of links is refused",
       [](const testing::TempFolder& f) {
         fs::create_symlink("b.mp4", f.File("out.mp4"));
         // Two links pointing at each other cannot be resolved, so the run must fail before
         // creating anything.
         fs::create_symlink("out.mp4", f.File("b.mp4"));
         return f.File("out.mp4");
       },
       "Too many levels of symbolic links", nullptr,
       [](const testing::TempFolder& f) {
         EXPECT_TRUE(fs::is_symlink(f.File("out.mp4")));
         EXPECT_TRUE(fs::is_symlink(f.File("b.mp4")));
         EXPECT_EQ(Entries(f.path()), (Names{"b.mp4", "out.mp4"}));
       }},
      {"a link another user left in a shared folder is not followed",
       [root](const testing::TempFolder& f) {
         fs::create_directory(f.File("shared"));
         // World-writable with the sticky bit, the shape of a shared temporary folder.
         chmod(f.File("shared").c_str(), 01777);
         std::ofstream(f.File("victim")) << "precious";
         fs::create_symlink(f.File("victim"), f.File("shared/out.mp4"));
         // Without root no link of another user can be made: the link is then the caller's own
         // and is followed.
         if (root) {
           // lchown changes the link itself, not victim, so the link now belongs to another user
           // in a sticky folder.
           EXPECT_EQ(lchown(f.File("shared/out.mp4").c_str(), kOtherUser, kOtherGroup), 0);
         }
         return f.File("shared/out.mp4");
       },
       root ? "Permission denied" : "", nullptr,
       [root](const testing::TempFolder& f) {
         EXPECT_TRUE(fs::is_symlink(f.File("shared/out.mp4")));
         if (root) {
           EXPECT_EQ(testing::ReadTextFile(f.File("victim")), "precious");
         }
         // Only the link may remain in the shared folder, whether the run was refused or followed
         // it.
         EXPECT_EQ(Entries(f.path() / "shared"), Names{"out.mp4"});
       }},
      {"folders made for a failed run go again",
       [](const testing::TempFolder& f) { return f.File("made/deeper/out.mp4"); },
       "Error opening filters!",
       [](TAVConvertOptions& o) { o.FilterOptions().SetVideoFilters("no_such_filter"); },
       [](const testing::TempFolder& f) { EXPECT_EQ(Entries(f.path()), Names{}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh folder per row keeps one row's files out of the next row's Entries check.
    const testing::TempFolder folder;
    const std::string output = row.prepare(folder);
    const ConversionResult result = RunConversion(clip_, output, row.set_up);
    if (*row.error == '\0') {
      EXPECT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
    } else {
      EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << result.Log();
      EXPECT_NE(result.error.find(row.error), std::string::npos) << result.error;
    }
    // Runs for failing rows too, since what a refused run leaves behind is part of the row.
    row.check(folder);
  }
}

TEST_F(TargetTest, ImageSequencesNeverOverwriteOrMixAndLeaveNothingWhenCutShort) {
  // Twenty seconds long, so the stop row is still converting when Stop is called.
  const std::string long_clip = testing::MakeTestClip(source_, "long.mp4", 20.0);
  auto pictures = [](TAVConvertOptions& o) {
    // With the pattern pic%d.png, the image2 format writes each picture as its own numbered PNG.
    // Sound is disabled since a picture sequence has none.
    o.SetOutputFormat("image2");
    o.VideoOptions().SetEncoderVideoCodecName("png");
    o.AudioOptions().SetAudioDisable(true);
  };
  struct Row {
    const char* what;
    Names there;   // numbered files made before the run ("old" in each)
    bool replace;  // the caller allows replacing them
    bool stop;     // stopped half way, on the long clip
    const char* error;
    Names left;
  };
  // Worked case for the second row: with replacing allowed, pic3.png is rewritten and pic9.png,
  // which %d could name, is removed. pic03.png, zero-padded and so not a %d name, keeps "old".
  // pic1 to pic5 are the five new pictures.
  const Row rows[] = {
      {"a numbered file of the pattern is there",
       {"pic3.png", "pic03.png"},
       false,
       false,
       "The output file already exists: ",
       {"pic03.png", "pic3.png"}},
      {"replacing takes every numbered file of the pattern",
       {"pic3.png", "pic9.png", "pic03.png"},
       true,
       false,
       "",
       {"pic03.png", "pic1.png", "pic2.png", "pic3.png", "pic4.png", "pic5.png"}},
      {"a stopped sequence is not kept", {"pic01.png"}, false, true, "", {"pic01.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const testing::TempFolder folder;
    for (const std::string& name : row.there) std::ofstream(folder.File(name)) << "old";
    const ConversionResult result = RunConversion(
        row.stop ? long_clip : clip_, folder.File("pic%d.png"),
        [&](TAVConvertOptions& o) {
          pictures(o);
          // The stop row sets no limit, so only Stop ends it before the long clip does.
          if (!row.stop) o.SetRecordingTime(200000);  // five pictures
        },
        [&](TAVConverter& converter) {
          // Runs on the test's thread at each dispatcher wake until the job ends, so Stop comes
          // shortly after the converted duration passes 1.0.
          if (row.stop && converter.ConvertedDuration() > 1.0) converter.Stop();
        },
        [&](TAVConverter& converter) { converter.SetReplaceNumberedFiles(row.replace); });
    if (*row.error != '\0') {
      EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << result.Log();
      // An exact match: the clash reported must be pic3.png, the name %d gives, and not pic03.png.
      EXPECT_EQ(result.error, row.error + folder.File("pic3.png"));
    } else {
      EXPECT_EQ(result.outcome, row.stop ? ConvertOutcome::kStopped : ConvertOutcome::kCompleted)
          << result.Log();
    }
    EXPECT_EQ(Entries(folder.path()), row.left);
    for (const std::string& name : row.left) {
      // A file should still read "old" if the row made it and the run was not allowed to replace
      // it. Example from the second row: pic3.png is in there but replace is set, so old is false;
      // pic03.png is excepted, so it stays true.
      const bool old = std::find(row.there.begin(), row.there.end(), name) != row.there.end() &&
                       !(row.replace && name != "pic03.png");
      EXPECT_EQ(testing::ReadTextFile(folder.File(name)) == "old", old) << name;
    }
  }
}

}  // namespace
}  // namespace zembra::engine
