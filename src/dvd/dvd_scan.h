// The disc scan behind TDvdInfo, kept apart from the process that asks for it.
//
// A damaged disc can still bring libdvdread down in ways no check beforehand foresees (ifo_check.h
// covers the known ones), and a fault there ends the whole process: in the application, every
// conversion running beside the scan. The scan (opening the disc, reading its tables, laying out
// each title) therefore runs in a child process forked for it. The child sends the titles, or
// the reader's failure, back through a pipe and ends; a child that ends any other way is a disc
// that cannot be opened. A title is later read in the asking process, but only from a disc whose
// scan came through, and behind the same checks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dvd/dvd_title.h"

namespace zembra::dvd {

struct DiscScan {
  std::string volume_label;
  std::vector<TDvdTitle> titles;

  friend bool operator==(const DiscScan&, const DiscScan&) = default;
};

// Scans the disc at `path` in this process; throws DvdError as TDvdInfo does.
DiscScan ScanDisc(const std::string& path);

// What `scan` returns, run in a child process: its DvdError is thrown here again, message and
// library log alike, any other exception as std::runtime_error with the same message. A child
// that ends without an answer (a signal) makes DvdError("Can not open DVD"), whose library log
// says how it ended. When no child can be started, `scan` runs here.
DiscScan ScanApart(const std::function<DiscScan()>& scan);

}  // namespace zembra::dvd
