/*
 * Copies conversion settings from one object to another, and describes them as published
 * properties that the published XML code writes to text and reads back. Assign and the property
 * table cover the same fourteen settings, ConvertOptions included.
 */
#include "tasks/conversion_settings.h"

#include "base/published_xml.h"

namespace zembra::tasks {

// These strings are passed to the SourceType property as the names of its values.
const std::array<std::string_view, 2> kSourceTypeNames = {"stFile", "stDvd"};

void TConversionSettings::Assign(const base::TPersistent& source) {
  const auto* from = dynamic_cast<const TConversionSettings*>(&source);
  // An object of another type is left to the base class's Assign, and assigning an object to
  // itself changes nothing.
  if (from == nullptr) return TPersistent::Assign(source);
  if (from == this) return;
  SetSourceFile(from->SourceFile());
  SetSourceType(from->SourceType());
  SetDvdDriver(from->DvdDriver());
  SetDvdTitle(from->DvdTitle());
  SetDvdChapter(from->DvdChapter());
  SetDvdThrough(from->DvdThrough());
  SetDvdAngle(from->DvdAngle());
  SetDvdVolume(from->DvdVolume());
  SetTargetFile(from->TargetFile());
  SetProfile(from->Profile());
  SetCategoryId(from->CategoryId());
  // Copied through its setter here, while the property table exposes the field FConvertOptions as
  // a nested object.
  SetConvertOptions(from->ConvertOptions());
  SetDuration(from->Duration());
  SetSourceFileSize(from->SourceFileSize());
}

std::span<const base::PropertyInfo> TConversionSettings::PublishedProperties() const {
  using C = TConversionSettings;
  using base::MakeObjectProperty;
  using base::MakeProperty;
  // The table is built on the first call only, and the returned span refers to this static array
  // for the rest of the program.
  static const base::PropertyInfo properties[] = {
      MakeProperty<&C::SourceFile, &C::SetSourceFile>("SourceFile"),
      MakeProperty<&C::SourceType, &C::SetSourceType>("SourceType", std::nullopt, kSourceTypeNames),
      MakeProperty<&C::DvdDriver, &C::SetDvdDriver>("DvdDriver"),
      MakeProperty<&C::DvdTitle, &C::SetDvdTitle>("DvdTitle"),
      MakeProperty<&C::DvdChapter, &C::SetDvdChapter>("DvdChapter"),
      MakeProperty<&C::DvdThrough, &C::SetDvdThrough>("DvdThrough"),
      MakeProperty<&C::DvdAngle, &C::SetDvdAngle>("DvdAngle"),
      MakeProperty<&C::DvdVolume, &C::SetDvdVolume>("DvdVolume"),
      MakeProperty<&C::TargetFile, &C::SetTargetFile>("TargetFile"),
      MakeProperty<&C::Profile, &C::SetProfile>("Profile"),
      MakeProperty<&C::CategoryId, &C::SetCategoryId>("CategoryId"),
      MakeObjectProperty<&C::FConvertOptions>("ConvertOptions"),
      MakeProperty<&C::Duration, &C::SetDuration>("Duration"),
      MakeProperty<&C::SourceFileSize, &C::SetSourceFileSize>("SourceFileSize"),
  };
  return properties;
}

std::string SettingsToText(const TConversionSettings& settings) {
  // Writes every published property in the compact layout.
  return base::WritePublishedXml(settings, base::XmlLayout::kCompact);
}

void SettingsFromText(std::string_view text, TConversionSettings& settings) {
  ReadPublishedXml(text, settings);
}

// Does the same as the overload above, for XML that has already been parsed.
void SettingsFromText(const ParsedPublishedXml& text, TConversionSettings& settings) {
  ReadPublishedXml(text, settings);
}

}  // namespace zembra::tasks
