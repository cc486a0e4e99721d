/*
 * Keeps an ini file as its sections, each holding its lines as raw text, so Text() writes back
 * what was read except for edited values. A line holding a key also stores the key and the offset
 * just past its "=". Reads locate a line through FindLine, and writes replace only the text after
 * that offset. Lines before the first header sit in a leading section that has no header; it is
 * never searched and never printed with a header. CommaText and ParseCommaText pack a list of
 * lines into one value and unpack it.
 */
#include "profiles/ini_file.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zembra::profiles {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Comma text treats every byte from 1 to the blank as a separator, as line ends are.
bool IsSeparatorByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // A tab, a line end or any other control byte therefore ends an unquoted item, just as a space
  // does.
  return byte >= 1 && byte <= ' ';
}

bool NeedsQuotes(std::string_view line) {
  if (line.empty()) return true;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || c == '"' || c == ',') return true;
  }
  return false;
}

std::string WithoutLineBreaks(std::string_view value) {
  std::string text(value);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

IniFile::IniFile(std::string_view text) {
  // This is the UTF-8 byte order mark; dropping it keeps it out of the first line or header.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // This section has an empty header, so it takes the lines that come before any "[...]" header.
  sections_.push_back(Section{});
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may have no "\n"; it still becomes a line. A "\r\n" ending loses its "\r" on
    // the next line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const std::string_view trimmed = Trim(raw);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
      Section section;
      // The name is the trimmed text between the "[" and the last "]", so "[ Video ]" becomes
      // "Video". The raw header line is kept as it was written.
      section.name = std::string(Trim(trimmed.substr(1, trimmed.rfind(']') - 1)));
      section.header = std::string(raw);
      sections_.push_back(std::move(section));
      continue;
    }
    Line line{std::string(raw), {}, 0};
    const std::size_t equals = raw.find('=');
    // A line starting with ";" or "#" stays a comment even if it holds "=". For "Name = x" the key
    // is "Name" and value_offset points just past the "=".
    if (equals != std::string_view::npos && trimmed.front() != ';' && trimmed.front() != '#') {
      line.key = std::string(Trim(raw.substr(0, equals)));
      line.value_offset = equals + 1;
    }
    sections_.back().lines.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  std::string text;
  for (const Section& section : sections_) {
    if (!section.header.empty()) text += section.header + '\n';
    // Every line gets a "\n", so a file read without a final line end gains one.
    for (const Line& line : section.lines) text += line.text + '\n';
  }
  return text;
}

const IniFile::Line* IniFile::FindLine(std::string_view section, std::string_view key) const {
  for (const Section& candidate : sections_) {
    // Sections are searched in file order, and so are the lines within each. With duplicate
    // sections or keys, the first match wins.
    if (candidate.header.empty() || !base::SameTextIgnoringCase(candidate.name, section)) {
      continue;
    }
    for (const Line& line : candidate.lines) {
      if (!line.key.empty() && base::SameTextIgnoringCase(line.key, key)) return &line;
    }
  }
  return nullptr;
}

IniFile::Section& IniFile::SectionFor(std::string_view section) {
  for (Section& candidate : sections_) {
    if (!candidate.header.empty() && base::SameTextIgnoringCase(candidate.name, section)) {
      return candidate;
    }
  }
  // sections_.push_back can reallocate, so no Section& from an earlier call may be held across
  // this one.
  Section created;
  created.name = std::string(section);
  created.header = "[" + created.name + "]";
  sections_.push_back(std::move(created));
  return sections_.back();
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const Line* line = FindLine(section, key);
  if (line == nullptr) return std::nullopt;
  return line->text.substr(line->value_offset);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  const std::optional<std::string> value = Read(section, key);
  if (!value) return fallback;
  std::string_view text = Trim(*value);
  // std::from_chars rejects a leading "+", so it is dropped here. "  +42 " reads 42. "12abc", ""
  // and values outside std::int32_t read as fallback.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return fallback;
  return number;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
  const std::optional<std::string> value = Read(section, key);
  if (!value) return fallback;
  std::string text(Trim(*value));
  // A decimal comma, as some locales write the number, reads as the point.
  if (text.find('.') == std::string::npos) {
    // The comma is only turned into a point when there is no point already. "12,5" reads 12.5,
    // while "1,234.5" keeps its comma and falls back.
    if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  }
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double number = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number,
                                            std::chars_format::general);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      !std::isfinite(number)) {
    return fallback;
  }
  return number;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Text that is not an integer, such as "true", gives fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section& target = SectionFor(section);
  const std::string text = WithoutLineBreaks(value);
  for (Line& line : target.lines) {
    if (!line.key.empty() && base::SameTextIgnoringCase(line.key, key)) {
      // Everything up to and including the "=" is kept, so the spacing before the old value
      // survives and the new value follows the "=" directly.
      line.text = line.text.substr(0, line.value_offset) + text;
      return;
    }
  }
  // After the section's last non-blank line, so blank separator lines stay at its end.
  auto position = target.lines.end();
  while (position != target.lines.begin() && Trim((position - 1)->text).empty()) --position;
  Line line{std::string(key) + "=" + text, std::string(key), key.size() + 1};
  target.lines.insert(position, std::move(line));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buffer[64];
  // Without a precision, std::to_chars writes the shortest text that reads back exactly; 64 bytes
  // hold any double.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key,
              error == std::errc()
                  ? std::string_view(buffer, static_cast<std::size_t>(end - buffer))
                  : std::string_view("0"));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// {"a", "b c", ""} becomes a,"b c","" and a"b becomes "a""b".
std::string CommaText(const base::TStringList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    if (i > 0) text += ',';
    const std::string& line = lines[i];
    if (!NeedsQuotes(line)) {
      text += line;
      continue;
    }
    text += '"';
    for (const char c : line) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

base::TStringList ParseCommaText(std::string_view text) {
  base::TStringList lines;
  std::size_t position = 0;
  const auto skip_separators = [&] {
    while (position < text.size() && IsSeparatorByte(text[position])) ++position;
  };
  skip_separators();
  while (position < text.size()) {
    std::string item;
    if (text[position] == '"') {
      ++position;
      while (position < text.size()) {
        if (text[position] == '"') {
          // A doubled quote inside a quoted item yields one quote. A quoted item that is never
          // closed takes the rest of the text.
          if (position + 1 < text.size() && text[position + 1] == '"') {
            item += '"';
            position += 2;
            continue;
          }
          ++position;
          break;
        }
        item += text[position++];
      }
    } else {
      const std::size_t start = position;
      while (position < text.size() && !IsSeparatorByte(text[position]) && text[position] != ',') {
        ++position;
      }
      item = std::string(text.substr(start, position - start));
    }
    lines.Add(std::move(item));
    skip_separators();
    // One comma is consumed after each item. In "a, \"b c\",,d" this yields "a", "b c", "" and
    // "d". A trailing comma adds no empty item, but a leading one does.
    if (position < text.size() && text[position] == ',') {
      ++position;
      skip_separators();
    }
  }
  return lines;
}

}  // namespace zembra::profiles
