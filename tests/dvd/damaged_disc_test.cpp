// Damaged discs: the reader and zembra-cli end with the reader's message, never with a signal;
// the scan kept apart answers as the scan in the process does, and survives libdvdread's faults.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "dvd/dvd_info.h"
#include "dvd/dvd_scan.h"
#include "dvd/dvd_stream.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_check.h"

namespace zembra::dvd {
namespace {

namespace fs = std::filesystem;
using testing::TestDvd;

// --- Spoiling a copy of the test disc

std::uint32_t Get32(const fs::path& file, std::size_t offset) {
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(file.string());
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes.at(offset + i);
  return value;
}

void Put32(const fs::path& file, std::size_t offset, std::uint32_t value) {
  std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(offset));
  for (int shift = 24; shift >= 0; shift -= 8) stream.put(static_cast<char>(value >> shift));
}

// An information file and its backup alike, as a damaged master leaves both.
void Put32Both(const fs::path& video_ts, const std::string& name, std::size_t offset,
               std::uint32_t value) {
  Put32(video_ts / (name + ".IFO"), offset, value);
  Put32(video_ts / (name + ".BUP"), offset, value);
}

// Where a table of an information file starts: the sector its header names, in bytes.
std::size_t TableAt(const fs::path& file, std::size_t pointer) {
  return std::size_t{Get32(file, pointer)} * DVD_VIDEO_LB_LEN;
}

// What a damaged disc still offers.
enum class Left {
  kNothing,             // "Can not open DVD"
  kTitleTwo,            // title 1's set is unreadable: title 2 alone, under its own number
  kBothTitles,          // all of it, read from the backup of what is damaged
  kTitleOneUnreadable,  // both titles listed; title 1 cannot be started
};

struct Damage {
  const char* name;
  void (*spoil)(const fs::path& video_ts);
  Left left;
};

const Damage kDamages[] = {
    // libdvdread freed its title table twice.
    {"ManagerCutToHalf", [](const fs::path& v) { fs::resize_file(v / "VIDEO_TS.IFO", 3072); },
     Left::kNothing},
    {"ManagerAndBackupCutTo100Bytes",
     [](const fs::path& v) {
       fs::resize_file(v / "VIDEO_TS.IFO", 100);
       fs::resize_file(v / "VIDEO_TS.BUP", 100);
     },
     Left::kNothing},
    {"ManagerEmptyBackupWhole", [](const fs::path& v) { fs::resize_file(v / "VIDEO_TS.IFO", 0); },
     Left::kBothTitles},
    // Only the title set attribute table is cut, which libdvdread gives up cleanly.
    {"ManagerCutInItsLastTableBackupWhole",
     [](const fs::path& v) {
       fs::resize_file(v / "VIDEO_TS.IFO",
                       TableAt(v / "VIDEO_TS.IFO", offsetof(vmgi_mat_t, vts_atrt)));
     },
     Left::kBothTitles},
    // libdvdread freed its title table twice.
    {"TitleTablePlacedAtTheEndOfTheFile",
     [](const fs::path& v) {
       const auto blocks =
           static_cast<std::uint32_t>(fs::file_size(v / "VIDEO_TS.IFO") / DVD_VIDEO_LB_LEN);
       Put32Both(v, "VIDEO_TS", offsetof(vmgi_mat_t, tt_srpt), blocks);
     },
     Left::kNothing},
    // Its length wraps to some 4 GiB; libdvdread overran its read buffer.
    {"TitleTableShorterThanItsHeader",
     [](const fs::path& v) {
       Put32Both(v, "VIDEO_TS", TableAt(v / "VIDEO_TS.IFO", offsetof(vmgi_mat_t, tt_srpt)) + 4, 3);
     },
     Left::kNothing},
    {"TitleSetCutToHalf",
     [](const fs::path& v) {
       const std::uintmax_t half = fs::file_size(v / "VTS_01_0.IFO") / 2;
       fs::resize_file(v / "VTS_01_0.IFO", half);
       fs::resize_file(v / "VTS_01_0.BUP", half);
     },
     Left::kTitleTwo},
    // 99 program chains in a table that holds one: libdvdread followed one it had dropped.
    {"ProgramChainTableClaimingChainsItHasNot",
     [](const fs::path& v) {
       const std::size_t table = TableAt(v / "VTS_01_0.IFO", offsetof(vtsi_mat_t, vts_pgcit));
       Put32Both(v, "VTS_01_0", table, 99U << 16);
       Put32Both(v, "VTS_01_0", table + 4, DVD_VIDEO_LB_LEN - 1);
     },
     Left::kTitleTwo},
    {"TitleVideoMissing", [](const fs::path& v) { fs::remove(v / "VTS_01_1.VOB"); },
     Left::kTitleOneUnreadable},
};

enum class Form { kFolder, kImage };

struct DamagedDisc {
  Damage damage;
  Form form;
};

void PrintTo(const DamagedDisc& disc, std::ostream* out) {
  *out << disc.damage.name << (disc.form == Form::kFolder ? " folder" : " image");
}

// The test disc with one damage, as a folder or as an image made of the damaged folder.
std::string MakeDamagedDisc(const testing::TempFolder& temp, const DamagedDisc& disc) {
  const std::string folder = testing::CopyFolder(TestDvd().folder, temp.File("disc"));
  disc.damage.spoil(fs::path(folder) / "VIDEO_TS");
  if (disc.form == Form::kFolder) return folder;
  const std::string image = temp.File("disc.iso");
  const std::string command = "genisoimage -quiet -udf -V " + std::string(testing::kTestDvdLabel) +
                              " -o '" + image + "' '" + folder + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  return image;
}

struct CliRun {
  int status = -1;  // 128 + N when signal N ended it
  std::string out;
  std::string err;
};

// zembra-cli to its end; a run longer than a minute fails the test.
CliRun RunCli(const std::vector<std::string>& arguments, const std::string& stderr_file) {
  testing::CliProcess process(arguments, stderr_file);
  CliRun run;
  const std::optional<int> status = process.WaitFor(std::chrono::minutes(1));
  if (!status) {
    ADD_FAILURE() << "zembra-cli " << arguments.front() << " still runs after a minute";
    return run;
  }
  run.status = *status;
  run.out = process.ReadAll();
  run.err = testing::ReadFile(stderr_file);
  return run;
}

class DamagedDiscTest : public ::testing::TestWithParam<DamagedDisc> {
 protected:
  void SetUp() override { ASSERT_TRUE(TestDvd().ok) << TestDvd().error; }
};

TEST_P(DamagedDiscTest, EndsWithTheReadersMessageNeverWithASignal) {
  testing::TempFolder temp;
  const std::string disc = MakeDamagedDisc(temp, GetParam());
  const Left left = GetParam().damage.left;

  // The reader, in this process.
  try {
    const TDvdInfo info(disc);
    ASSERT_NE(left, Left::kNothing) << "the disc opened";
    std::vector<int> numbers;
    for (const TDvdTitle& title : info.Titles()) numbers.push_back(title.number);
    const std::vector<int> expected =
        left == Left::kTitleTwo ? std::vector<int>{2} : std::vector<int>{1, 2};
    EXPECT_EQ(numbers, expected);
    if (left == Left::kTitleOneUnreadable) {
      try {
        TDvdStream stream(disc, 1, 1, 1, 1);
        ADD_FAILURE() << "title 1 opened";
      } catch (const DvdError& error) {
        EXPECT_STREQ(error.what(), kCanNotStartChapter);
      }
    }
  } catch (const DvdError& error) {
    EXPECT_EQ(left, Left::kNothing) << error.what();
    EXPECT_STREQ(error.what(), kCanNotOpenDvd);
    EXPECT_FALSE(error.library_log().empty());
  }

  // The command line, listing the disc and converting its first chapter of title 1.
  const CliRun listing = RunCli({"dvd", disc}, temp.File("dvd.txt"));
  EXPECT_LT(listing.status, 128) << "zembra-cli dvd ended on a signal:\n" << listing.err;
  const CliRun conversion =
      RunCli({"convert", "dvd:" + disc + "#1:1", "-o", temp.File("out.mp4")}, temp.File("cv.txt"));
  EXPECT_LT(conversion.status, 128) << "zembra-cli convert ended on a signal:\n" << conversion.err;
  switch (left) {
    case Left::kNothing:
      EXPECT_EQ(listing.status, 1);
      EXPECT_NE(listing.err.find("zembra-cli: " + disc + ": Can not open DVD"), std::string::npos)
          << listing.err;
      EXPECT_EQ(conversion.status, 1);
      EXPECT_NE(conversion.err.find("zembra-cli: " + disc + ": Can not open DVD"),
                std::string::npos)
          << conversion.err;
      break;
    case Left::kTitleTwo:
      EXPECT_EQ(listing.status, 0) << listing.err;
      EXPECT_NE(listing.out.find(": 1 titles"), std::string::npos) << listing.out;
      EXPECT_NE(listing.out.find("title 2:"), std::string::npos) << listing.out;
      EXPECT_EQ(conversion.status, 2);
      EXPECT_NE(conversion.err.find("zembra-cli: the disc has no title 1 (it has 1)"),
                std::string::npos)
          << conversion.err;
      break;
    case Left::kBothTitles:
      EXPECT_EQ(listing.status, 0) << listing.err;
      EXPECT_NE(listing.out.find(": 2 titles"), std::string::npos) << listing.out;
      EXPECT_EQ(conversion.status, 0) << conversion.err;
      EXPECT_TRUE(fs::exists(temp.File("out.mp4")));
      break;
    case Left::kTitleOneUnreadable:
      EXPECT_EQ(listing.status, 0) << listing.err;
      EXPECT_NE(listing.out.find(": 2 titles"), std::string::npos) << listing.out;
      EXPECT_EQ(conversion.status, 1);
      EXPECT_NE(conversion.err.find("zembra-cli: " + disc + ": Can not start chapter"),
                std::string::npos)
          << conversion.err;
      break;
  }
}

std::vector<DamagedDisc> AllDamagedDiscs() {
  std::vector<DamagedDisc> discs;
  for (const Form form : {Form::kFolder, Form::kImage}) {
    for (const Damage& damage : kDamages) discs.push_back({damage, form});
  }
  return discs;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedDiscTest, ::testing::ValuesIn(AllDamagedDiscs()),
                         [](const ::testing::TestParamInfo<DamagedDisc>& param_info) {
                           return std::string(param_info.param.damage.name) +
                                  (param_info.param.form == Form::kFolder ? "Folder" : "Image");
                         });

// --- The check of an information file, on the test disc's own files

IfoFile FileOf(const std::string& name, bool from_image) {
  IfoFile file;
  file.data = testing::ReadFileBytes(TestDvd().video_ts() + "/" + name);
  file.from_image = from_image;
  return file;
}

std::size_t BlockOf(const IfoFile& file, std::size_t pointer) {
  std::uint32_t sector = 0;
  for (std::size_t i = 0; i < 4; ++i) sector = (sector << 8) | file.data.at(pointer + i);
  return sector;
}

void CutToBlock(IfoFile& file, std::size_t block) { file.data.resize(block * DVD_VIDEO_LB_LEN); }

void MarkUnreadable(IfoFile& file, std::size_t block) {
  file.unreadable.assign(file.data.size() / DVD_VIDEO_LB_LEN, false);
  file.unreadable.at(block) = true;
}

TEST(InformationFileCheck, TellsWhatLibdvdreadWouldMakeOfTheFile) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  struct Row {
    const char* name;
    IfoFile (*file)();
    IfoVerdict verdict;
  };
  const Row rows[] = {
      {"the manager", [] { return FileOf("VIDEO_TS.IFO", false); }, IfoVerdict::kUsable},
      {"a title set", [] { return FileOf("VTS_01_0.IFO", true); }, IfoVerdict::kUsable},
      {"a video file", [] { return FileOf("VTS_01_1.VOB", false); }, IfoVerdict::kRejected},
      {"the manager cut before its title table",
       [] {
         IfoFile file = FileOf("VIDEO_TS.IFO", false);
         CutToBlock(file, BlockOf(file, offsetof(vmgi_mat_t, tt_srpt)));
         return file;
       },
       IfoVerdict::kUnsafe},
      {"the manager cut before its attribute table",
       [] {
         IfoFile file = FileOf("VIDEO_TS.IFO", false);
         CutToBlock(file, BlockOf(file, offsetof(vmgi_mat_t, vts_atrt)));
         return file;
       },
       IfoVerdict::kRejected},
      // A bad block fails a read within the file as a cut one does past it.
      {"the manager's title table on a bad block",
       [] {
         IfoFile file = FileOf("VIDEO_TS.IFO", true);
         MarkUnreadable(file, BlockOf(file, offsetof(vmgi_mat_t, tt_srpt)));
         return file;
       },
       IfoVerdict::kUnsafe},
      {"the manager's attribute table on a bad block",
       [] {
         IfoFile file = FileOf("VIDEO_TS.IFO", true);
         MarkUnreadable(file, BlockOf(file, offsetof(vmgi_mat_t, vts_atrt)));
         return file;
       },
       IfoVerdict::kRejected},
      {"a title set cut before its unit map, in a folder",
       [] {
         IfoFile file = FileOf("VTS_01_0.IFO", false);
         CutToBlock(file, BlockOf(file, offsetof(vtsi_mat_t, vts_vobu_admap)));
         return file;
       },
       IfoVerdict::kRejected},
      // With a bad block libdvdread no longer holds the file in memory, and reads on past its
      // end from the image.
      {"a title set cut before its unit map, in an image, with a bad block",
       [] {
         IfoFile file = FileOf("VTS_01_0.IFO", true);
         CutToBlock(file, BlockOf(file, offsetof(vtsi_mat_t, vts_vobu_admap)));
         MarkUnreadable(file, BlockOf(file, offsetof(vtsi_mat_t, vts_tmapt)));
         return file;
       },
       IfoVerdict::kUnsafe},
  };
  for (const Row& row : rows) {
    const IfoCheck check = CheckInformationFile(row.file());
    EXPECT_EQ(check.verdict, row.verdict) << row.name << ": " << check.reason;
    EXPECT_EQ(check.reason.empty(), row.verdict == IfoVerdict::kUsable) << row.name;
  }
}

// --- A title or an angle the disc does not have

TEST(DvdAddress, ATitleOrAngleTheDiscHasNotIsRefusedNamingWhatItHas) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  struct Row {
    const char* title;
    const char* message;
  };
  const Row rows[] = {
      {"#1@9", "zembra-cli: title 1 has no angle 9 (it has 1)"},
      {"#2:1-2@2", "zembra-cli: title 2 has no angle 2 (it has 1)"},
      {"#9", "zembra-cli: the disc has no title 9 (it has 2)"},
  };
  testing::TempFolder temp;
  for (const Row& row : rows) {
    const std::string output = temp.File("out.mp4");
    const CliRun run = RunCli({"convert", "dvd:" + TestDvd().folder + row.title, "-o", output},
                              temp.File("err.txt"));
    EXPECT_EQ(run.status, 2) << row.title << "\n" << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.title << "\n" << run.err;
    EXPECT_FALSE(fs::exists(output)) << row.title;
  }
}

// --- The scan kept apart

std::string ErrorOf(const std::function<DiscScan()>& scan, std::vector<std::string>* log) {
  try {
    scan();
  } catch (const DvdError& error) {
    *log = error.library_log();
    return error.what();
  }
  return "no error";
}

TEST(DiscScanApart, AnswersAsTheScanInThisProcess) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  for (const std::string& path : {TestDvd().image, TestDvd().folder}) {
    const DiscScan here = ScanDisc(path);
    EXPECT_EQ(here.titles.size(), 2U) << path;
    EXPECT_EQ(ScanApart([&] { return ScanDisc(path); }), here) << path;
  }
  testing::TempFolder temp;
  for (const std::string& path : {temp.File("missing"), temp.path().string()}) {
    std::vector<std::string> log_here;
    std::vector<std::string> log_apart;
    const std::string here = ErrorOf([&] { return ScanDisc(path); }, &log_here);
    EXPECT_EQ(here, kCanNotOpenDvd) << path;
    EXPECT_EQ(ErrorOf([&] { return ScanApart([&] { return ScanDisc(path); }); }, &log_apart), here)
        << path;
    EXPECT_EQ(log_apart, log_here) << path;
  }
}

// libdvdread itself on a disc whose VIDEO_TS.IFO is cut to half, without the checks that keep
// it from that file: it aborts on a double free, in the child.
TEST(DiscScanApart, AFaultOfLibdvdreadFailsTheScanAndNotTheProcess) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  testing::TempFolder temp;
  const std::string disc = testing::CopyFolder(TestDvd().folder, temp.File("disc"));
  fs::resize_file(fs::path(disc) / "VIDEO_TS" / "VIDEO_TS.IFO", 3072);
  const auto unchecked = [&disc] {
    static const dvd_logger_cb quiet = {[](void*, dvd_logger_level_t, const char*, va_list) {}};
    dvd_reader_t* reader = DVDOpen2(nullptr, &quiet, disc.c_str());
    ifo_handle_t* manager = reader != nullptr ? ifoOpen(reader, 0) : nullptr;
    ifoClose(manager);
    DVDClose(reader);
    return DiscScan{};
  };

  std::vector<std::string> log;
  EXPECT_EQ(ErrorOf([&] { return ScanApart(unchecked); }, &log), kCanNotOpenDvd);
  ASSERT_EQ(log.size(), 1U);
  EXPECT_NE(log[0].find("ended on signal"), std::string::npos) << log[0];
  // This process goes on, and reads a whole disc as before.
  EXPECT_EQ(TDvdInfo(TestDvd().image).TitleCount(), 2);
}

// The application scans from a worker thread while others convert; scans may overlap, and one
// child's fault or pipe is no other scan's business.
TEST(DiscScanApart, OverlappingScansEachGetTheirOwnAnswer) {
  ASSERT_TRUE(TestDvd().ok) << TestDvd().error;
  const DiscScan whole = ScanDisc(TestDvd().image);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 5; ++round) {
        if (thread == 0) {
          std::vector<std::string> log;
          const auto fault = []() -> DiscScan { std::abort(); };
          if (ErrorOf([&] { return ScanApart(fault); }, &log) != kCanNotOpenDvd) ++wrong;
        } else if (!(ScanApart([] { return ScanDisc(TestDvd().image); }) == whole)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zembra::dvd
