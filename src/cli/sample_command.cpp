// zembra-cli without arguments: converts a short clip the media libraries generate (a test
// pattern and a tone) and shows what the result holds. The README's main job.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/commands.h"
#include "cli/profiles_command.h"
#include "engine/converter.h"

namespace zembra::cli {

namespace {

// Looked up by exact description. If the lookup fails, the conversion still runs with MP4
// defaults.
constexpr char kSampleProfile[] = "HD H.264/MPEG-4 AVC Video (*.mp4)";

}  // namespace

int RunSample() {
  const char* home = std::getenv("HOME");
  // When HOME is unset or empty, the current directory is used; the output goes into its
  // Conversion subfolder.
  const std::filesystem::path folder =
      std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") / "Conversion";
  Request request;
  request.command = Command::kConvert;
  // Two filter sources with labelled outputs, a 5 s 720p test pattern at 25 fps and a 5 s 440 Hz
  // tone at 48 kHz; with input format "lavfi" this text is read as a graph rather than a file
  // name.
  request.input =
      "testsrc2=size=1280x720:rate=25:duration=5[out0];"
      "sine=frequency=440:sample_rate=48000:duration=5[out1]";
  request.output = (folder / "zembra-sample.mp4").string();
  std::fprintf(stderr, "Converting a generated 5 s 720p clip to %s\n", request.output.c_str());
  profiles::TAVProfileList list;
  LoadAllProfiles(list);
  const std::vector<const profiles::TAVProfile*> found = FindProfiles(list, kSampleProfile);
  // When several entries share the description, the first found is used.
  const profiles::TAVProfile* profile = found.empty() ? nullptr : found.front();
  std::fprintf(stderr, "Profile: %s\n",
               profile != nullptr ? kSampleProfile : "(none: MP4 defaults)");
  // The formats are set after the profile is applied, so the profile cannot change the input or
  // the container.
  const int status = RunConversion(request, [&](engine::TAVConverter& converter) {
    if (profile != nullptr) profile->ApplyTo(converter.ConvertOptions());
    converter.ConvertOptions().SetInputFormat("lavfi");
    converter.ConvertOptions().SetOutputFormat("mp4");
  });
  // The output is probed only after a successful conversion, and the probe's status becomes the
  // command's.
  if (status != kExitCompleted) return status;
  std::printf("Output: %s\n", request.output.c_str());
  Request probe;
  probe.command = Command::kProbe;
  probe.input = request.output;
  return RunProbe(probe);
}

}  // namespace zembra::cli
