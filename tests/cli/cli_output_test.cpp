// What zembra-cli tells: a failure once, and JSON that is valid UTF-8 whatever the names hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/output.h"
#include "support/media_fixtures.h"

namespace zembra::cli {
namespace {

using testing::CliProcess;
using testing::CountOf;
using testing::ReadFile;

// Fixture for the output tests: `errors` is the file each CliProcess sends the child's standard
// error to, and the child opens it with truncation, so every case reads only its own run.
class CliOutputTest : public ::testing::Test {
 protected:
  // Parses every line of `json_lines` as JSON after a strict UTF-8 decoding, and returns the
  // field `key` of the last one as UTF-8 text (lists and objects in Python's notation).
  std::string LastField(const std::string& json_lines, const std::string& key, int& status) {
    // Standard output goes through a file written in binary mode, so Python sees the exact bytes
    // and the shell never has to quote them.
    const std::string file = folder.File("stdout.json");
    std::ofstream(file, std::ios::binary) << json_lines;
    // decode('utf-8') is strict, so one invalid byte raises and Python exits non-zero. An empty
    // output also fails, at objects[-1]. A missing key yields '', and str() gives lists and
    // objects in Python's notation.
    const std::string script =
        "import json, sys\n"
        "lines = open(sys.argv[1], 'rb').read().decode('utf-8').splitlines()\n"
        "objects = [json.loads(line) for line in lines]\n"
        "sys.stdout.buffer.write(str(objects[-1].get(sys.argv[2], '')).encode('utf-8'))\n";
    const std::string script_file = folder.File("check.py");
    std::ofstream(script_file) << script;
    // The return value is the field's text. `status` receives Python's exit status, which is
    // non-zero when decoding, parsing or indexing failed.
    return testing::RunCommand("python3 '" + script_file + "' '" + file + "' '" + key + "'",
                               status);
  }

  // `folder` is declared before `errors`, so it is built first; `errors` calls folder.File in its
  // initializer and depends on that order.
  testing::TempFolder folder;
  std::string errors = folder.File("stderr.txt");
};

// Each failing run must print its closing "zembra-cli: " message exactly once. With --json that
// message must sit whole in the "error" field and must not also appear in the log.
TEST_F(CliOutputTest, AFailureIsToldOnce) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  // A text file with a video extension, so the run fails after the input is found rather than on a
  // missing path.
  const std::string text = testing::WriteTextFile(folder, "notes.mp4", "not a video");
  struct Case {
    std::vector<std::string> arguments;
    const char* also_says;  // another line that still shows, on standard error or in the log
  };
  // In the last two cases the output folder would be the path of notes.mp4, which is a file, so it
  // cannot be created. An empty also_says means no other line is required.
  const Case cases[] = {
      {{"convert", text, "-o", folder.File("a.mkv")}, "moov atom not found"},
      {{"convert", text, "-o", folder.File("b.mkv"), "--json"}, "moov atom not found"},
      // A folder that cannot be made: a file holds its name.
      {{"convert", clip, "-o", text + "/c.mkv"}, ""},
      {{"convert", clip, "-o", text + "/d.mkv", "--json"}, ""},
  };
  for (const Case& c : cases) {
    // arguments[3] is the output path, which tells the cases apart in a failure report.
    SCOPED_TRACE(c.arguments[3]);
    const bool json = c.arguments.back() == "--json";
    CliProcess process(c.arguments, errors);
    // Standard output is read to its end before Wait, so the child never blocks on a full pipe
    // while the test waits for it.
    const std::string output = process.ReadAll();
    EXPECT_EQ(process.Wait(), 1);
    const std::string said = ReadFile(errors);
    // The message runs from just after the 12-character prefix to the next newline. For example,
    // "zembra-cli: Bad input\n" gives "Bad input". With no newline, the npos length makes substr
    // take the rest of the text.
    const std::size_t at = said.find("zembra-cli: ");
    ASSERT_NE(at, std::string::npos) << said;
    const std::string message =
        said.substr(at + 12, said.find('\n', at) - at - 12);  // the closing line's message
    ASSERT_FALSE(message.empty()) << said;
    // CountOf counts non-overlapping matches. A count of 1 means no other stderr line repeats the
    // message.
    EXPECT_EQ(CountOf(said, message), 1) << said;
    int status = 0;
    // In JSON mode the log is the last object's "log" list as Python text. Otherwise standard
    // error itself serves as the log.
    const std::string log = json ? LastField(output, "log", status) : said;
    // An empty also_says gives 0 == 0, because CountOf returns 0 for an empty needle. A non-empty
    // one must occur exactly once.
    EXPECT_EQ(CountOf(log, c.also_says), *c.also_says != '\0' ? 1 : 0) << log;
    if (json) {
      EXPECT_EQ(CountOf(log, message), 0) << log;
      // This call also overwrites `status`, so the check below covers the "error" lookup only.
      EXPECT_EQ(LastField(output, "error", status), message);
      EXPECT_EQ(status, 0);
    }
  }
}

// Names that are not valid UTF-8 are passed to probe and convert. The last JSON object must still
// decode strictly, and its field must hold the name with the bad bytes replaced.
TEST_F(CliOutputTest, JsonIsValidUtf8WhateverTheNamesHold) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  // One copy of the clip gets an invalid name and one a valid non-ASCII name, so probe succeeds on
  // both and only the name handling differs.
  const std::string odd = folder.File("\xff\xfe.mp4");
  const std::string chinese = folder.File("视频.mp4");
  std::filesystem::copy_file(clip, odd);
  std::filesystem::copy_file(clip, chinese);
  // Its content is not video, so convert fails with status 1 and the name shows up inside the
  // "error" message. The control byte comes back as itself after JSON escaping and Python
  // decoding.
  const std::string broken = testing::WriteTextFile(folder, "坏\xfe\x01.mp4", "not a video");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* field;     // of the last JSON object
    std::string contains;  // the field's text
  };
  // Expected paths are built with folder.File, so the folder part, itself valid, matches
  // unchanged.
  const Case cases[] = {
      {{"probe", odd, "--json"}, 0, "input", folder.File(replacement + replacement + ".mp4")},
      {{"probe", chinese, "--json"}, 0, "input", chinese},
      {{"convert", chinese, "-o", folder.File("\xe8\xa7输出.mkv"), "--json"},
       0,
       "output",
       folder.File(replacement + "输出.mkv")},
      {{"convert", broken, "-o", folder.File("x.mkv"), "--json"},
       1,
       "error",
       "坏" + replacement + "\x01.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    CliProcess process(c.arguments, errors);
    const std::string output = process.ReadAll();
    EXPECT_EQ(process.Wait(), c.status) << ReadFile(errors);
    int status = 0;
    // With a failing status the field text is empty, so the two checks below fail together and
    // report the raw output.
    const std::string field = LastField(output, c.field, status);
    EXPECT_EQ(status, 0) << "not valid UTF-8 JSON:\n" << output;
    // A substring check, because "error" carries a whole message around the name.
    EXPECT_NE(field.find(c.contains), std::string::npos) << field;
  }
}

TEST(CliJsonString, EscapesControlsAndReplacesWhatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a\"b\\c\n\t\x01\x7f", R"("a\"b\\c\n\t\u0001\u007f")"},
      {"视频 é 😀", "\"视频 é 😀\""},
      {"\xff\xfe", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A truncated sequence is one replacement; the byte that cut it short stays.
      {"\xe8\xa7"
       "a",
       "\"\xEF\xBF\xBD"
       "a\""},
      {"\xe8\xa7", "\"\xEF\xBF\xBD\""},
      // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xf4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace zembra::cli

namespace zembra::cli {
namespace {

// A bare description listed under two categories is a usage error (status 2) that lists both
// CATEGORY/description forms. Prefixing a category selects one, and an unknown category is also
// status 2.
TEST(CliProfileChoice, ADescriptionListedTwiceIsChosenByItsCategory) {
  testing::TempFolder folder;
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  const std::string errors = folder.File("stderr.txt");
  struct Case {
    const char* profile;
    int status;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {"MPEG-4 Video (*.mp4)", 2, "MP4/MPEG-4 Video (*.mp4)\n  视频/MPEG-4 Video (*.mp4)"},
      {"MP4/MPEG-4 Video (*.mp4)", 0, "Done"},
      {"视频/H.264/MPEG-4 AVC Video (*.mp4)", 0, "Done"},
      // A description with a slash of its own that is listed once needs no category.
      {"HD H.264/MPEG-4 AVC Video (*.mp4)", 0, "Done"},
      {"Nowhere/MPEG-4 Video (*.mp4)", 2, "there is no profile"},
  };
  // The index gives each run its own output file, so no run meets an earlier result.
  int index = 0;
  for (const Case& c : cases) {
    CliProcess process(
        {"convert", clip, "-o", folder.File("out" + std::to_string(index++) + ".mp4"), "--profile",
         c.profile},
        errors);
    process.ReadAll();
    EXPECT_EQ(process.Wait(), c.status) << c.profile;
    EXPECT_NE(ReadFile(errors).find(c.says), std::string::npos) << c.profile << "\n"
                                                                << ReadFile(errors);
  }
}

}  // namespace
}  // namespace zembra::cli

namespace zembra::cli {
namespace {

// The target starts out holding "old". After SIGKILL, which cannot be caught, the target must
// still read "old" and exactly one ".part" file must remain in the folder.
TEST(CliKill, AKilledConversionLeavesNothingUnderTheTargetName) {
  testing::TempFolder folder;
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 20.0);
  const std::string target = folder.File("out.mp4");
  std::ofstream(target) << "old";
  CliProcess process({"convert", clip, "-o", target, "--json"}, folder.File("stderr.txt"));
  // Killed once the output has data.
  std::string line;
  bool writing = false;
  // JSON lines are read until one has "target_bytes" with a value other than 0. For example,
  // "target_bytes":0, is skipped and "target_bytes":4096, stops the loop. The end of output also
  // stops it, and the assertion then fails.
  while (!writing && process.ReadLine(line)) {
    writing = line.find("\"target_bytes\":0,") == std::string::npos &&
              line.find("\"target_bytes\"") != std::string::npos;
  }
  ASSERT_TRUE(writing);
  process.Signal(SIGKILL);
  process.Wait();
  EXPECT_EQ(ReadFile(target), "old");
  int partial = 0;
  // Every entry in the folder is counted, but only names ending in ".part" add to the total.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().extension() == ".part") ++partial;
  }
  EXPECT_EQ(partial, 1);
}

}  // namespace
}  // namespace zembra::cli
