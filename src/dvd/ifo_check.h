// What libdvdread would make of an information file (VIDEO_TS.IFO, VTS_nn_0.IFO or its .BUP
// backup), judged before it is handed over.
//
// libdvdread trusts the table positions and lengths an information file declares. When one of
// its reads fails there, some of its error paths free memory they leave reachable (the title
// table of a VIDEO_TS.IFO cut short is freed twice), follow a program chain they have just
// dropped, or fill a buffer whose size wrapped around; the process then aborts, or its heap is
// spoilt. Other error paths are clean: the table is dropped, or the file is given up and its
// backup read instead.
//
// CheckInformationFile walks the tables in the order libdvdread reads them and tells these cases
// apart; InformationFileIsSafe applies it to the file libdvdread will take: the IFO, or the BUP
// when libdvdread gives the IFO up.
#pragma once

#include <dvdread/dvd_reader.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/dvd_reader_handle.h"

namespace zembra::dvd {

// An information file as libdvdread reads it.
struct IfoFile {
  std::vector<std::uint8_t> data;  // its whole blocks; a block that cannot be read is zeros
  std::vector<bool> unreadable;    // one per block; empty when every block was read
  // In a folder, a read past the end of a file fails. In an image, libdvdread holds a small
  // information file in memory and fails such a read too, but reads a larger one (or one with a
  // bad block) from the image, where a read past its end returns whatever lies next on the disc.
  bool from_image = false;
};

enum class IfoVerdict {
  kUsable,    // every read that matters succeeds
  kRejected,  // libdvdread gives the file up without harm, and reads the backup next
  kUnsafe,    // a read may fail where libdvdread does not come back intact, or bring in bytes
              // from beyond the file
};

struct IfoCheck {
  IfoVerdict verdict = IfoVerdict::kUsable;
  std::string reason;  // empty when usable
};

IfoCheck CheckInformationFile(const IfoFile& file);

// Whether ifoOpen(reader, title_set) may be called (title set 0 is the video manager). When not,
// the reason goes to `log`.
bool InformationFileIsSafe(dvd_reader_t* reader, int title_set, DvdLibraryLog& log);

}  // namespace zembra::dvd
