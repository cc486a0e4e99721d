#include "dvd/dvd_info.h"

#include "dvd/dvd_scan.h"
#include "media/media_loader.h"

namespace zembra::dvd {

TDvdInfo::TDvdInfo(const std::string& path) : path_(path) {
  // The title streams of the disc go to the media libraries next.
  media::LoadMediaLibraries();

  // Apart, so that a disc libdvdread chokes on fails the scan and nothing else.
  DiscScan scan = ScanApart([&path] { return ScanDisc(path); });
  volume_label_ = std::move(scan.volume_label);
  titles_ = std::move(scan.titles);
}

}  // namespace zembra::dvd
