#include "dvd/ifo_check.h"

#include <dvdread/ifo_types.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zembra::dvd {
namespace {

constexpr std::uint32_t kBlock = DVD_VIDEO_LB_LEN;
// libdvdread holds an information file of an image in memory when it has fewer blocks.
constexpr std::size_t kBlocksHeldInMemory = 64;
// Information files are a few hundred kilobytes; a length far beyond that is a damaged file
// system, not a file worth reading.
constexpr std::size_t kMaxBlocks = 16384;
// libdvdread computes positions within a file in 32 bits, wrapping, and seeks to them as int.
using Position = std::uint32_t;
constexpr Position kLastSeekable = std::numeric_limits<std::int32_t>::max();
// Lengths from 32-bit fields beyond this are no table's; near 4 GiB libdvdread's read buffer is
// sized wrapped, and the read overruns it before it fails.
constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 31;

// How one read of libdvdread comes out.
enum class Read {
  kSucceeds,
  kSeekFails,  // the position lies past the end: nothing is read, nothing allocated for it
  kFails,
  kUnknown,  // past the end of an image's file: libdvdread reads on from the image
};

// What libdvdread's reads of one table come to.
enum class Table {
  kRead,
  kDropped,  // a read fails and libdvdread gives the table up cleanly
  kUnsafe,
};

Table Clean(Read read) {
  switch (read) {
    case Read::kSucceeds:
      return Table::kRead;
    case Read::kSeekFails:
    case Read::kFails:
      return Table::kDropped;
    default:
      // Whatever libdvdread reads there instead decides the lengths of its next reads.
      return Table::kUnsafe;
  }
}

// How libdvdread's reads of one program chain come out.
enum class Chain {
  kRead,
  kDropped,
  kListsLost,  // a command list fails after it was allocated; freeing the chain frees it again
  kUnknown,
};

IfoCheck Rejected(std::string reason) { return {IfoVerdict::kRejected, std::move(reason)}; }
IfoCheck Unsafe(std::string reason) { return {IfoVerdict::kUnsafe, std::move(reason)}; }

// The verdict on a table libdvdread cannot do without: a clean failure gives the file up.
std::optional<IfoCheck> Mandatory(Table table, const std::string& name) {
  switch (table) {
    case Table::kRead:
      return std::nullopt;
    case Table::kDropped:
      return Rejected("its " + name + " lies past the end of the file");
    default:
      return Unsafe("its " + name + " cannot be read safely");
  }
}

// The verdict on a table libdvdread reads when the file has it, and drops when it cannot.
std::optional<IfoCheck> Optional(Table table, const std::string& name) {
  if (table != Table::kUnsafe) return std::nullopt;
  return Unsafe("its " + name + " cannot be read safely");
}

class Checker {
 public:
  explicit Checker(const IfoFile& file) : file_(file) {
    const bool all_read =
        std::find(file.unreadable.begin(), file.unreadable.end(), true) == file.unreadable.end();
    past_end_fails_ =
        !file.from_image || (file.data.size() / kBlock < kBlocksHeldInMemory && all_read);
  }

  IfoCheck Run() {
    const Read manager = Reads(0, sizeof(vmgi_mat_t));
    if (manager == Read::kSucceeds && Identifier("DVDVIDEO-VMG")) return CheckManager();
    const Read title_set = Reads(0, sizeof(vtsi_mat_t));
    if (title_set == Read::kSucceeds && Identifier("DVDVIDEO-VTS")) return CheckTitleSet();
    if (manager == Read::kUnknown || title_set == Read::kUnknown) {
      return Unsafe("its header runs past the end of the file");
    }
    return Rejected("it is not an information file");
  }

 private:
  // A read at a position libdvdread seeks to first.
  Read Reads(Position at, std::uint64_t length) {
    if (at > kLastSeekable) return Read::kSeekFails;
    if (at > file_.data.size()) return grown_ ? Read::kUnknown : Read::kSeekFails;
    return ReadsOn(at, length);
  }

  // A read where the previous one ended.
  Read ReadsOn(Position at, std::uint64_t length) {
    // libdvdread takes an empty read for a failed one.
    if (length == 0) return Read::kFails;
    const std::uint64_t size = file_.data.size();
    const std::uint64_t end = std::uint64_t{at} + length;
    if (at < size) {
      // libdvdread reads all the blocks of a read at once; one bad block fails them all.
      const std::uint64_t last = (std::min(end, size) - 1) / kBlock;
      for (std::uint64_t block = at / kBlock; block <= last && block < file_.unreadable.size();
           ++block) {
        if (file_.unreadable[block]) return Read::kFails;
      }
    }
    if (end > size) {
      if (past_end_fails_) return Read::kFails;
      // A read past the end lengthens the file for the seeks after it.
      grown_ = true;
      return Read::kUnknown;
    }
    return Read::kSucceeds;
  }

  // Big-endian fields; only at places a read was found to cover.
  std::uint32_t Field(std::uint64_t at, int bytes) const {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint64_t place = at + static_cast<std::uint64_t>(i);
      value = (value << 8) | (place < file_.data.size() ? file_.data[place] : 0U);
    }
    return value;
  }
  std::uint32_t U8(std::uint64_t at) const { return Field(at, 1); }
  std::uint32_t U16(std::uint64_t at) const { return Field(at, 2); }
  std::uint32_t U32(std::uint64_t at) const { return Field(at, 4); }

  // A read past the end of a file libdvdread holds in memory fails before anything is copied.
  bool HeldInMemory() const { return file_.from_image && past_end_fails_; }

  bool Identifier(const char* text) const {
    return std::memcmp(file_.data.data(), text, std::strlen(text)) == 0;
  }

  IfoCheck CheckManager() {
    const Position first_play = U32(offsetof(vmgi_mat_t, first_play_pgc));
    if (first_play != 0) {
      switch (ProgramChain(first_play)) {
        case Chain::kRead:
          break;
        case Chain::kDropped:
          return Rejected("its first-play program chain lies past the end of the file");
        default:
          return Unsafe("its first-play program chain cannot be read safely");
      }
    }
    const Position titles = U32(offsetof(vmgi_mat_t, tt_srpt));
    if (titles == 0) return Rejected("it has no title table");
    if (auto check = Mandatory(TitleTable(titles * kBlock), "title table")) return *check;
    const Position menus = U32(offsetof(vmgi_mat_t, vmgm_pgci_ut));
    if (menus != 0) {
      if (auto check = Optional(MenuTable(menus * kBlock), "menu table")) return *check;
    }
    // The parental management and text tables come next; libdvdread reads them in pieces of
    // bounded length and drops them cleanly.
    const Position attributes = U32(offsetof(vmgi_mat_t, vts_atrt));
    if (attributes == 0) return Rejected("it has no title set attribute table");
    if (auto check = Mandatory(AttributeTable(attributes * kBlock), "title set attribute table")) {
      return *check;
    }
    const Position cells = U32(offsetof(vmgi_mat_t, vmgm_c_adt));
    if (cells != 0) {
      if (auto check = Optional(AddressTable(cells * kBlock), "menu cell table")) return *check;
    }
    const Position units = U32(offsetof(vmgi_mat_t, vmgm_vobu_admap));
    if (units != 0) {
      if (auto check = Optional(UnitMap(units, false), "menu unit map")) return *check;
    }
    return {};
  }

  IfoCheck CheckTitleSet() {
    const Position parts = U32(offsetof(vtsi_mat_t, vts_ptt_srpt));
    if (parts == 0) return Rejected("it has no chapter table");
    if (auto check = Mandatory(PartTable(parts * kBlock), "chapter table")) return *check;
    const Position chains = U32(offsetof(vtsi_mat_t, vts_pgcit));
    if (chains == 0) return Rejected("it has no program chain table");
    if (auto check = Mandatory(ProgramChains(chains * kBlock, false), "program chain table")) {
      return *check;
    }
    const Position menus = U32(offsetof(vtsi_mat_t, vtsm_pgci_ut));
    if (menus != 0) {
      if (auto check = Optional(MenuTable(menus * kBlock), "menu table")) return *check;
    }
    // The time map table comes next; libdvdread reads it in pieces of bounded length and drops
    // it cleanly.
    const Position menu_cells = U32(offsetof(vtsi_mat_t, vtsm_c_adt));
    if (menu_cells != 0) {
      if (auto check = Optional(AddressTable(menu_cells * kBlock), "menu cell table")) {
        return *check;
      }
    }
    const Position menu_units = U32(offsetof(vtsi_mat_t, vtsm_vobu_admap));
    if (menu_units != 0) {
      if (auto check = Optional(UnitMap(menu_units, false), "menu unit map")) return *check;
    }
    const Position cells = U32(offsetof(vtsi_mat_t, vts_c_adt));
    if (cells == 0) return Rejected("it has no cell table");
    if (auto check = Mandatory(AddressTable(cells * kBlock), "cell table")) return *check;
    const Position units = U32(offsetof(vtsi_mat_t, vts_vobu_admap));
    if (units == 0) return Rejected("it has no unit map");
    if (auto check = Mandatory(UnitMap(units, true), "unit map")) return *check;
    return {};
  }

  // A program chain with its command, program and cell lists.
  Chain ProgramChain(Position at) {
    const auto lost = [](Read read) {
      return read == Read::kUnknown ? Chain::kUnknown : Chain::kDropped;
    };
    const Read header = Reads(at, PGC_SIZE);
    if (header != Read::kSucceeds) return lost(header);
    const std::uint32_t programs = U8(at + offsetof(pgc_t, nr_of_programs));
    const std::uint32_t cells = U8(at + offsetof(pgc_t, nr_of_cells));
    const Position commands = U16(at + offsetof(pgc_t, command_tbl_offset));
    const Position program_map = U16(at + offsetof(pgc_t, program_map_offset));
    const Position playback = U16(at + offsetof(pgc_t, cell_playback_offset));
    const Position position = U16(at + offsetof(pgc_t, cell_position_offset));
    if (commands != 0) {
      const Position table = at + commands;
      const Read counts = Reads(table, PGC_COMMAND_TBL_SIZE);
      if (counts != Read::kSucceeds) return lost(counts);
      // Pre-, post- and cell commands, one list after the other.
      const std::uint64_t count = U16(table) + U16(table + 2) + U16(table + 4);
      if (count != 0) {
        const Read lists = ReadsOn(table + PGC_COMMAND_TBL_SIZE, count * COMMAND_DATA_SIZE);
        if (lists == Read::kUnknown) return Chain::kUnknown;
        if (lists != Read::kSucceeds) return Chain::kListsLost;
      }
    }
    if (program_map != 0 && programs != 0) {
      const Read read = Reads(at + program_map, programs);
      if (read != Read::kSucceeds) return lost(read);
    }
    if (playback != 0 && cells != 0) {
      const Read read = Reads(at + playback, cells * sizeof(cell_playback_t));
      if (read != Read::kSucceeds) return lost(read);
    }
    if (position != 0 && cells != 0) {
      const Read read = Reads(at + position, cells * sizeof(cell_position_t));
      if (read != Read::kSucceeds) return lost(read);
    }
    return Chain::kRead;
  }

  // The program chains of a title set, or of one menu language. A chain that cannot be read is
  // dropped, which some discs count on; but libdvdread then takes it for every later entry that
  // shares its place, and follows the dropped chain there. Losing the entries themselves is
  // clean for a title set's table, not for a menu language's.
  Table ProgramChains(Position at, bool of_menu) {
    const Read header = Reads(at, PGCIT_SIZE);
    if (header != Read::kSucceeds) return Clean(header);
    const std::uint32_t count = U16(at);
    if (count == 0) return Table::kRead;
    const Read entries = ReadsOn(at + PGCIT_SIZE, std::uint64_t{count} * PGCI_SRP_SIZE);
    if (entries != Read::kSucceeds) return of_menu ? Table::kUnsafe : Clean(entries);
    std::vector<Position> starts(count);
    std::unordered_map<Position, int> sharing;
    for (std::uint32_t i = 0; i < count; ++i) {
      starts[i] = U32(at + PGCIT_SIZE + i * PGCI_SRP_SIZE + 4);
      ++sharing[starts[i]];
    }
    std::unordered_set<Position> seen;
    for (const Position start : starts) {
      if (!seen.insert(start).second) continue;
      // Each is looked at, shared or not, for what its reads do to the length of the file.
      if (ProgramChain(at + start) != Chain::kRead && sharing[start] > 1) return Table::kUnsafe;
    }
    return Table::kRead;
  }

  // The menus by language, each language unit a table of program chains.
  Table MenuTable(Position at) {
    const Read header = Reads(at, PGCI_UT_SIZE);
    if (header != Read::kSucceeds) return Clean(header);
    const std::uint32_t count = U16(at);
    const Read units = ReadsOn(at + PGCI_UT_SIZE, std::uint64_t{count} * PGCI_LU_SIZE);
    if (units != Read::kSucceeds) return Clean(units);
    std::vector<Position> starts;
    for (std::uint32_t i = 0; i < count; ++i) {
      const Position start = U32(at + PGCI_UT_SIZE + i * PGCI_LU_SIZE + 4);
      if (std::find(starts.begin(), starts.end(), start) != starts.end()) continue;
      starts.push_back(start);
      // libdvdread stops at the first unit it cannot read.
      const Table chains = ProgramChains(at + start, true);
      if (chains != Table::kRead) return chains;
    }
    return Table::kRead;
  }

  Table TitleTable(Position at) {
    const Read header = Reads(at, TT_SRPT_SIZE);
    if (header == Read::kSeekFails) return Table::kDropped;
    // Failing here, libdvdread frees the table and leaves it in place to be freed again.
    if (header != Read::kSucceeds) return Table::kUnsafe;
    const std::uint32_t count = U16(at);
    std::uint32_t last_byte = U32(at + 4);
    // Some discs leave the length out; libdvdread then takes it from the count.
    if (last_byte == 0) {
      last_byte = static_cast<std::uint32_t>(count * sizeof(title_info_t) - 1 + TT_SRPT_SIZE);
    }
    // Below the header's length it wraps.
    const std::uint32_t length = last_byte + 1 - TT_SRPT_SIZE;
    if (length >= kMaxLength && !HeldInMemory()) return Table::kUnsafe;
    return Clean(ReadsOn(at + TT_SRPT_SIZE, length));
  }

  Table AttributeTable(Position at) {
    const Read header = Reads(at, VTS_ATRT_SIZE);
    if (header != Read::kSucceeds) return Clean(header);
    const std::uint32_t count = U16(at);
    const Read offsets = ReadsOn(at + VTS_ATRT_SIZE, std::uint64_t{count} * 4);
    if (offsets != Read::kSucceeds) return Clean(offsets);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Position offset = U32(at + VTS_ATRT_SIZE + i * 4);
      const Read attributes = Reads(at + offset, sizeof(vts_attributes_t));
      if (attributes != Read::kSucceeds) return Clean(attributes);
    }
    return Table::kRead;
  }

  // The chapters of each title: per title the place of its list within the table.
  Table PartTable(Position at) {
    const Read header = Reads(at, VTS_PTT_SRPT_SIZE);
    if (header != Read::kSucceeds) return Clean(header);
    const std::uint32_t count = U16(at);
    std::uint32_t last_byte = U32(at + 4);
    if (last_byte == 0) last_byte = static_cast<std::uint32_t>(count * 4 - 1 + VTS_PTT_SRPT_SIZE);
    const std::uint32_t end = last_byte + 1;
    // libdvdread holds the length in an int; below zero its allocation fails, cleanly.
    const auto length = static_cast<std::int32_t>(end - VTS_PTT_SRPT_SIZE);
    if (length <= 0) return Table::kDropped;
    const Read lists = ReadsOn(at + VTS_PTT_SRPT_SIZE, static_cast<std::uint64_t>(length));
    if (lists != Read::kSucceeds) return Clean(lists);
    if (count == 0 || count > static_cast<std::uint32_t>(length) / 4) return Table::kDropped;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t start = U32(at + VTS_PTT_SRPT_SIZE + i * 4);
      // libdvdread stops at the first list past the end of the table.
      if (std::uint64_t{start} + sizeof(ptt_info_t) > end) break;
      // One starting within the header would be read from before libdvdread's copy of the
      // table.
      if (start < VTS_PTT_SRPT_SIZE) return Table::kUnsafe;
    }
    return Table::kRead;
  }

  Table AddressTable(Position at) {
    const Read header = Reads(at, C_ADT_SIZE);
    if (header != Read::kSucceeds) return Clean(header);
    const std::uint32_t end = U32(at + 4) + 1;
    if (end < C_ADT_SIZE) return Table::kDropped;
    const std::uint64_t length = end - C_ADT_SIZE;
    if (length >= kMaxLength && !HeldInMemory()) return Table::kUnsafe;
    if (length == 0) return Table::kRead;
    return Clean(ReadsOn(at + C_ADT_SIZE, length));
  }

  // The first sectors of the video units, found by sector number rather than by position. Its
  // length is held in an int, which keeps libdvdread's reads of it safe whatever it reads; but
  // when the file cannot do without it, what it reads decides which file is used.
  Table UnitMap(std::uint32_t sector, bool needed) {
    const auto settle = [needed](Read read) {
      if (read == Read::kUnknown) return needed ? Table::kUnsafe : Table::kDropped;
      return Clean(read);
    };
    const Position at = sector * kBlock;
    if (at == 0 || at > kLastSeekable) return Table::kDropped;
    if (file_.from_image && sector > file_.data.size() / kBlock) {
      // Reaching for a map past the end of an image's file, libdvdread lengthens the file to it,
      // lets its copy in memory go, and reads on from the image from then on.
      past_end_fails_ = false;
      grown_ = true;
      return settle(Read::kUnknown);
    }
    const Read header = Reads(at, VOBU_ADMAP_SIZE);
    if (header != Read::kSucceeds) return settle(header);
    // Below zero its allocation fails, cleanly.
    const auto length = static_cast<std::int32_t>(U32(at) + 1 - VOBU_ADMAP_SIZE);
    if (length < 0) return Table::kDropped;
    if (length == 0) return Table::kRead;
    return settle(ReadsOn(at + VOBU_ADMAP_SIZE, static_cast<std::uint64_t>(length)));
  }

  const IfoFile& file_;
  bool past_end_fails_ = true;
  bool grown_ = false;  // libdvdread may have read past the end, which lengthens the file
};

std::string FileName(int title_set, dvd_read_domain_t domain) {
  const char* extension = domain == DVD_READ_INFO_BACKUP_FILE ? "BUP" : "IFO";
  char name[20];
  if (title_set == 0) {
    std::snprintf(name, sizeof name, "VIDEO_TS.%s", extension);
  } else {
    std::snprintf(name, sizeof name, "VTS_%02d_0.%s", title_set, extension);
  }
  return name;
}

// Nothing when libdvdread cannot open the file.
std::optional<IfoFile> ReadInformationFile(dvd_reader_t* reader, int title_set,
                                           dvd_read_domain_t domain) {
  const DvdFilePtr handle(DVDOpenFile(reader, title_set, domain));
  if (!handle) return std::nullopt;
  IfoFile file;
  // Only an image has a volume to tell about.
  file.from_image = DVDUDFVolumeInfo(reader, nullptr, 0, nullptr, 0) == 0;
  const ssize_t blocks = DVDFileSize(handle.get());
  if (blocks <= 0) return file;
  const auto count = std::min(static_cast<std::size_t>(blocks), kMaxBlocks);
  // Past the blocks held here, what libdvdread would read is not known, as past an image's file.
  if (count < static_cast<std::size_t>(blocks)) file.from_image = true;
  file.data.resize(count * kBlock);
  if (DVDFileSeek(handle.get(), 0) == 0 &&
      DVDReadBytes(handle.get(), file.data.data(), file.data.size()) ==
          static_cast<ssize_t>(file.data.size())) {
    return file;
  }
  // Block by block, to know which ones fail.
  file.unreadable.assign(count, false);
  for (std::size_t block = 0; block < count; ++block) {
    std::uint8_t* data = file.data.data() + block * kBlock;
    const auto offset = static_cast<std::int32_t>(block * kBlock);
    if (DVDFileSeek(handle.get(), offset) != offset ||
        DVDReadBytes(handle.get(), data, kBlock) != static_cast<ssize_t>(kBlock)) {
      file.unreadable[block] = true;
      std::memset(data, 0, kBlock);
    }
  }
  return file;
}

}  // namespace

IfoCheck CheckInformationFile(const IfoFile& file) { return Checker(file).Run(); }

bool InformationFileIsSafe(dvd_reader_t* reader, int title_set, DvdLibraryLog& log) {
  // libdvdread reads the IFO, and the BUP when it cannot open the IFO or gives it up.
  for (const dvd_read_domain_t domain : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
    const std::optional<IfoFile> file = ReadInformationFile(reader, title_set, domain);
    if (!file) continue;
    const IfoCheck check = CheckInformationFile(*file);
    if (check.verdict == IfoVerdict::kUsable) return true;
    log.Add(FileName(title_set, domain) + ": " + check.reason);
    if (check.verdict == IfoVerdict::kUnsafe) return false;
  }
  // libdvdread finds nothing it can use, and says so.
  return true;
}

}  // namespace zembra::dvd
