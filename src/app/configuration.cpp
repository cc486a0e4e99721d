/*
 * Implements the configuration declared in configuration.h. TPerformanceOptions supplies a
 * property table, and its fallback and range hooks let a tolerant reader replace missing or
 * out-of-range thread, priority and limit values with defaults. TAVConfiguration publishes those
 * options as a nested object beside three plain properties. Load writes the file first when it is
 * absent and then reads it; Save creates the data folder, applies the process priority, then
 * writes through QSaveFile. AVConfiguration hands out one function-local instance.
 */
#include "app/configuration.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <filesystem>
#include <system_error>

#include "app/process_priority.h"
#include "media/reporting.h"

namespace zembra::app {
namespace {

// Built from the home directory when the configuration is constructed, so later changes to HOME do
// not move it.
std::string DefaultOutputFolder() {
  return (QDir::homePath() + QStringLiteral("/Conversion")).toStdString();
}

// Only the integer alternative passes, inclusive at both ends: ThreadCount 32 is accepted, 33 or a
// string is not.
bool InRange(const base::PropertyValue& value, std::int64_t low, std::int64_t high) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number != nullptr && *number >= low && *number <= high;
}

}  // namespace

// --- TPerformanceOptions

void TPerformanceOptions::Assign(const base::TPersistent& source) {
  // Any other TPersistent type goes to the base Assign; a matching one has its three values copied
  // through the setters.
  const auto* from = dynamic_cast<const TPerformanceOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetThreadCount(from->ThreadCount());
  SetThreadPrority(from->ThreadPrority());
  SetSimultaneousConversions(from->SimultaneousConversions());
}

// One static table is shared by every instance; the names here are the keys that FallbackValue and
// Accepts compare against.
std::span<const base::PropertyInfo> TPerformanceOptions::PublishedProperties() const {
  using C = TPerformanceOptions;
  // The thread values have no declared default, so they are always written. The conversion
  // limit declares its default so that a configuration which never set it keeps the same file.
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::ThreadCount, &C::SetThreadCount>("ThreadCount"),
      base::MakeProperty<&C::ThreadPrority, &C::SetThreadPrority>("ThreadPrority"),
      base::MakeProperty<&C::SimultaneousConversions, &C::SetSimultaneousConversions>(
          "SimultaneousConversions", kUnlimitedConversions),
  };
  return properties;
}

std::optional<base::PropertyValue> TPerformanceOptions::FallbackValue(
    const base::PropertyInfo& info) const {
  // These strings must match the table names exactly. A name that matches nothing gets no fallback
  // here and is accepted unchecked by Accepts.
  if (info.name == "ThreadCount") return std::int64_t{kAutomaticThreadCount};
  if (info.name == "ThreadPrority") return std::int64_t{kNormalPriority};
  if (info.name == "SimultaneousConversions") return std::int64_t{kUnlimitedConversions};
  return std::nullopt;
}

bool TPerformanceOptions::Accepts(const base::PropertyInfo& info,
                                  const base::PropertyValue& value) const {
  if (info.name == "ThreadCount") return InRange(value, 0, kMaxThreadCount);
  if (info.name == "ThreadPrority") return InRange(value, 0, kMaxPriority);
  if (info.name == "SimultaneousConversions") {
    return InRange(value, kUnlimitedConversions, kMaxSimultaneousConversions);
  }
  // Properties not listed above pass without a check.
  return true;
}

// --- TAVConfiguration

TAVConfiguration::TAVConfiguration() : FOutputFolder(DefaultOutputFolder()) {}

void TAVConfiguration::Assign(const base::TPersistent& source) {
  const auto* from = dynamic_cast<const TAVConfiguration*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  // Copies into the owned options object through Assign rather than replacing it.
  SetPerformanceOptions(from->PerformanceOptions());
  SetShutdownWhenDone(from->ShutdownWhenDone());
  SetOutputFolder(from->OutputFolder());
  SetShowAlert(from->ShowAlert());
}

std::span<const base::PropertyInfo> TAVConfiguration::PublishedProperties() const {
  using C = TAVConfiguration;
  // OutputFolder declares no default, like the thread values; ShutdownWhenDone and ShowAlert
  // declare 0 and 1.
  static const base::PropertyInfo properties[] = {
      base::MakeObjectProperty<&C::FPerformanceOptions>("PerformanceOptions"),
      base::MakeProperty<&C::ShutdownWhenDone, &C::SetShutdownWhenDone>("ShutdownWhenDone", 0),
      base::MakeProperty<&C::OutputFolder, &C::SetOutputFolder>("OutputFolder"),
      base::MakeProperty<&C::ShowAlert, &C::SetShowAlert>("ShowAlert", 1),
  };
  return properties;
}

std::string TAVConfiguration::GetAppDataFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // XDG rules: a relative value is to be ignored.
  if (base.isEmpty() || QDir::isRelativePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/share");
  // cleanPath drops a trailing slash, so XDG_DATA_HOME=/tmp/x/ gives /tmp/x/Quillon/ZembraCHS/.
  // The final "/" lets GetConfigFile append the name directly.
  return (QDir::cleanPath(base) + QStringLiteral("/Quillon/ZembraCHS/")).toStdString();
}

std::string TAVConfiguration::GetConfigFile() { return GetAppDataFolder() + kConfigFileName; }

void TAVConfiguration::Load() {
  const std::string file = GetConfigFile();
  std::error_code error;
  // The error_code form does not throw. A failed check counts as a missing file, so the current
  // values are written first.
  if (!std::filesystem::exists(file, error)) {
    try {
      Save();
    } catch (const ConfigurationError& failure) {
      // The program runs on with the values it has; the next save tries again.
      media::ShowError(failure.what());
      return;
    }
  }
  // Its result is dropped; LoadFromFile reports its own problems, and whatever values it read stay
  // in effect.
  LoadFromFile(file);
}

bool TAVConfiguration::LoadFromFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    media::ReportDiagnostic("Cannot read " + path + ": " + file.errorString().toStdString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  const base::TolerantReadResult result = base::ReadPublishedXmlTolerantly(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), *this);
  // A problem returns false, but the properties read before it were already applied to this
  // object.
  if (!result.problem.empty()) {
    media::ReportDiagnostic(path + ": " + result.problem);
    return false;
  }
  return true;
}

void TAVConfiguration::Save() {
  const std::string folder = GetAppDataFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw ConfigurationError("Cannot create " + folder + ": " + error.message());
  // The priority is applied before the write, so it takes effect even when writing the file then
  // throws.
  ApplyProcessPriority(PerformanceOptions().ThreadPrority());
  SaveToFile(GetConfigFile());
}

void TAVConfiguration::SaveToFile(const std::string& path) const {
  std::string text;
  try {
    text = base::WritePublishedXml(*this, base::XmlLayout::kIndented);
  } catch (const base::PersistenceError& failure) {
    // Serialisation failures become ConfigurationError, so callers catch one exception type.
    throw ConfigurationError("Cannot write " + path + ": " + failure.what());
  }
  // Written beside the old file and renamed over it: a crash never leaves half a file.
  QSaveFile file(QString::fromStdString(path));
  // An open failure, a short write or a failed commit all throw; an uncommitted QSaveFile leaves
  // the existing file untouched.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw ConfigurationError("Cannot write " + path + ": " + file.errorString().toStdString());
  }
}

TAVConfiguration& AVConfiguration() {
  // Created on the first call, with OutputFolder taken from the home directory at that moment.
  static TAVConfiguration configuration;
  return configuration;
}

}  // namespace zembra::app
