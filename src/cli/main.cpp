// zembra-cli: the command-line front end (see cli/arguments.h for its interface).
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/dvd_command.h"
#include "cli/profiles_command.h"
#include "cli/signals.h"
#include "media/media_loader.h"
#include "zembra_version.h"

namespace {

using zembra::media::ff;
using zembra::media::MediaLibrary;

std::string VersionText(unsigned version) {
  return std::to_string(AV_VERSION_MAJOR(version)) + "." +
         std::to_string(AV_VERSION_MINOR(version)) + "." +
         std::to_string(AV_VERSION_MICRO(version));
}

// The one-letter column tag of the encoder list. Data, attachment and unknown media types show
// '.'.
char KindLetter(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return 'V';
    case AVMEDIA_TYPE_AUDIO:
      return 'A';
    case AVMEDIA_TYPE_SUBTITLE:
      return 'S';
    default:
      return '.';
  }
}

// Each row pairs a library with its version function, reached through ff. Version loads the media
// libraries before calling this.
void PrintLibraries() {
  struct Row {
    MediaLibrary library;
    unsigned (*version)();
  };
  const Row rows[] = {
      {MediaLibrary::AvUtil, ff.avutil_version},
      {MediaLibrary::SwResample, ff.swresample_version},
      {MediaLibrary::SwScale, ff.swscale_version},
      {MediaLibrary::AvCodec, ff.avcodec_version},
      {MediaLibrary::AvFormat, ff.avformat_version},
      {MediaLibrary::AvFilter, ff.avfilter_version},
      {MediaLibrary::AvDevice, ff.avdevice_version},
  };
  std::printf("Media libraries (FFmpeg %s):\n", ff.av_version_info());
  for (const Row& row : rows) {
    const std::string_view soname = zembra::media::LibrarySoname(row.library);
    // The soname is a string_view and need not end in a null, so the precision bounds what printf
    // reads. The name is padded to 20 columns.
    std::printf("  %-20.*s %s\n", static_cast<int>(soname.size()), soname.data(),
                VersionText(row.version()).c_str());
  }
}

void PrintEncoders() {
  std::printf("\nEncoders:\n");
  void* iterator = nullptr;
  // The opaque iterator starts at null, and the loop ends when av_codec_iterate returns null.
  // Decoders are skipped.
  while (const AVCodec* codec = ff.av_codec_iterate(&iterator)) {
    if (!ff.av_codec_is_encoder(codec)) continue;
    std::printf("  %c %-24s %s\n", KindLetter(codec->type), codec->name,
                codec->long_name ? codec->long_name : "");
  }
}

void PrintMuxers() {
  std::printf("\nMuxers:\n");
  void* iterator = nullptr;
  while (const AVOutputFormat* format = ff.av_muxer_iterate(&iterator)) {
    std::printf("  %-24s %s\n", format->name, format->long_name ? format->long_name : "");
  }
}

// Prints the program version first, then loads the libraries, then lists them, their encoders and
// their muxers. Always returns 0.
int Version() {
  std::printf("Zembra %s\n\n", ZEMBRA_VERSION_TEXT);
  zembra::media::LoadMediaLibraries();
  PrintLibraries();
  PrintEncoders();
  PrintMuxers();
  return 0;
}

// What went to standard output has to have arrived: a reader that went away or a full disk
// turns a success into a failure, told on standard error.
int CheckStandardOutput(int status) {
  // errno is cleared so that a stale value is not reported. When the failure leaves errno at 0,
  // for example an error flag set by an earlier write, the message says "write error".
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return status;
  const int error = errno;
  std::fprintf(stderr, "zembra-cli: could not write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  // Only a success becomes kExitFailed; a status that already reports a failure is kept.
  return status == zembra::cli::kExitCompleted ? zembra::cli::kExitFailed : status;
}

// argv[0] is left out of the parsed arguments. Usage errors print the usage text and return
// kExitUsage; any other std::exception prints only its message and returns kExitFailed.
int RunCommand(int argc, char** argv) {
  using namespace zembra::cli;
  try {
    const Request request = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (request.command) {
      case Command::kSample:
        return RunSample();
      case Command::kConvert:
        return RunConvert(request);
      case Command::kProbe:
        return RunProbe(request);
      case Command::kProfiles:
        return RunProfiles(request);
      case Command::kDvd:
        return RunDvd(request);
      case Command::kVersion:
        return Version();
      case Command::kHelp:
        std::fputs(kUsage, stdout);
        return kExitCompleted;
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "zembra-cli: %s\n%s", error.message.c_str(), kUsage);
    return kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zembra-cli: %s\n", error.what());
    return kExitFailed;
  }
  // Reached only when the command value matches no case of the switch.
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything that takes time: until then SIGUSR1 or SIGUSR2 would end the process.
  zembra::cli::InstallSignalHandlers();
  // A reader of standard output that goes away (`| head`) must not kill a conversion half way:
  // writes fail instead, and the exit status says so.
  signal(SIGPIPE, SIG_IGN);
  // The flush check runs after the command has finished, so a lost write turns even a finished
  // command into a failure.
  return CheckStandardOutput(RunCommand(argc, argv));
}
