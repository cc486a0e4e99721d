// What zembra-cli does around its output: a reader that goes away or a full standard output
// never cuts a conversion short yet is told, a target the user may not write is refused, and
// an image sequence never writes over numbered files it was not allowed to replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::cli {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// The user nobody: a target's owner who is not root (root may write any file).
constexpr uid_t kOtherUser = 65534;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Files of `folder` whose names end in ".part" or start with ".", left by an unfinished run.
std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.' || entry.path().extension() == ".part") names.push_back(name);
  }
  return names;
}

class CliTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Readable by the other user, who runs a row.
    chmod(folder.path().c_str(), 0755);
    clip = testing::MakeTestClip(folder, "clip.mp4", 2.0);
  }
  // Runs zembra-cli through the shell with `arguments` (quoted as needed) and `tail` after it;
  // returns the exit status, standard error goes to `errors`.
  int Run(const std::string& arguments, const std::string& tail = "", bool as_other = false) {
    const std::string prefix = as_other ? "setpriv --reuid=" + std::to_string(kOtherUser) +
                                              " --regid=" + std::to_string(kOtherUser) +
                                              " --clear-groups "
                                        : "";
    int status = -1;
    testing::RunCommand("( " + prefix + ZEMBRA_TEST_CLI + " " + arguments + " 2> " +
                            Quoted(errors) + "; echo $? > " + Quoted(folder.File("status")) +
                            " ) " + tail,
                        status);
    return std::stoi(ReadFile(folder.File("status")));
  }

  testing::TempFolder folder;
  std::string errors = folder.File("stderr.txt");
  std::string clip;
};

TEST_F(CliTargetTest, AGoneOrFullStandardOutputIsToldAndNeverCutsAConversion) {
  // The reader of the JSON lines leaves after ten bytes.
  const std::string output = folder.File("piped.mp4");
  EXPECT_EQ(Run("convert " + Quoted(clip) + " -o " + Quoted(output) + " --json",
                "| head -c 10 > " + Quoted(folder.File("head.txt"))),
            1)
      << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("could not write to standard output"), std::string::npos)
      << ReadFile(errors);
  EXPECT_NEAR(testing::Probe(output).Duration(), 2.0, 0.1);

  // Standard output on a device that refuses every write, as a full disk does.
  const std::string full = folder.File("full");
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0)
      << "the test needs to create a device node (run as root)";
  EXPECT_EQ(Run("profiles > " + Quoted(full)), 1);
  EXPECT_NE(ReadFile(errors).find("No space left on device"), std::string::npos)
      << ReadFile(errors);
  EXPECT_EQ(Leftovers(folder.path()), std::vector<std::string>{});
}

TEST_F(CliTargetTest, AWriteProtectedTargetIsRefusedAsItsOwnerRunsIt) {
  // The target and its folder belong to whoever runs the conversion: the other user when the
  // test runs as root, which may write anything.
  const bool root = geteuid() == 0;
  const std::string own = folder.File("own");
  fs::create_directory(own);
  const std::string target = own + "/out.mp4";
  std::ofstream(target) << "old";
  chmod(target.c_str(), 0444);
  if (root) {
    ASSERT_EQ(chown(own.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
  }
  EXPECT_EQ(Run("convert " + Quoted(clip) + " -o " + Quoted(target), "", root), 1)
      << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("Could not open file " + target + ": Permission denied"),
            std::string::npos)
      << ReadFile(errors);
  EXPECT_EQ(ReadFile(target), "old");
  struct stat status {};
  stat(target.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0444U);
  EXPECT_EQ(Leftovers(own), std::vector<std::string>{});
}

TEST_F(CliTargetTest, AnImageSequenceReplacesNumberedFilesOnlyWhenTold) {
  const std::string pictures = folder.File("pictures");
  fs::create_directory(pictures);
  std::ofstream(pictures + "/pic3.png") << "old";
  const std::string convert = "convert " + Quoted(clip) + " -o " + Quoted(pictures + "/pic1.png") +
                              " --duration 0.2 --profile 'PNG Sequence'";
  EXPECT_EQ(Run(convert), 1) << ReadFile(errors);
  EXPECT_NE(ReadFile(errors).find("already exists: " + pictures + "/pic3.png"), std::string::npos)
      << ReadFile(errors);
  EXPECT_EQ(ReadFile(pictures + "/pic3.png"), "old");
  EXPECT_FALSE(fs::exists(pictures + "/pic1.png"));

  EXPECT_EQ(Run(convert + " --replace"), 0) << ReadFile(errors);
  EXPECT_EQ(testing::Probe(pictures + "/pic3.png").Stream(0, "codec_name"), "png");
  EXPECT_TRUE(fs::exists(pictures + "/pic5.png"));
  EXPECT_EQ(Leftovers(pictures), std::vector<std::string>{});
}

}  // namespace
}  // namespace zembra::cli
