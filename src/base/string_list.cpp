/*
 * Implements the editing and name=value lookup of TStringList over its vector of lines. Every
 * lookup by name goes through SplitNameValue and SameTextIgnoringCase, so a line counts as named
 * only when it holds "=", and SetValues builds on IndexOfName and Delete.
 */
#include "base/string_list.h"

#include <algorithm>
#include <stdexcept>

namespace zembra::base {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal returns false when the lengths differ, so "Rate" matches
  // "rATE" but not "Rates".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

void TStringList::Insert(std::size_t index, std::string line) {
  // An index equal to Count() is allowed and appends the line.
  if (index > lines_.size()) throw std::out_of_range("TStringList::Insert: index out of range");
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void TStringList::Delete(std::size_t index) {
  if (index >= lines_.size()) throw std::out_of_range("TStringList::Delete: index out of range");
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

int TStringList::IndexOf(std::string_view line) const {
  const auto it = std::find(lines_.begin(), lines_.end(), line);
  return it == lines_.end() ? -1 : static_cast<int>(it - lines_.begin());
}

NameValue SplitNameValue(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {line, {}, false};
  // Splits at the first "=", so "a=b=c" gives name "a" and value "b=c"; both views point into
  // `line`.
  return {line.substr(0, equals), line.substr(equals + 1), true};
}

int TStringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const NameValue split = SplitNameValue(lines_[i]);
    // A line "preset" with no "=" never matches the name "preset".
    if (split.has_value && SameTextIgnoringCase(split.name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Names(std::size_t index) const {
  const NameValue split = SplitNameValue(lines_.at(index));
  return split.has_value ? std::string(split.name) : std::string();
}

std::string TStringList::ValueFromIndex(std::size_t index) const {
  return std::string(SplitNameValue(lines_.at(index)).value);
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(static_cast<std::size_t>(index));
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  // Only the first line with the name is replaced or deleted; later duplicates stay. The line is
  // rewritten with `name` as passed, so "Preset=fast" set through "preset" becomes "preset=slow".
  if (value.empty()) {
    if (index >= 0) Delete(static_cast<std::size_t>(index));
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (index < 0) {
    lines_.push_back(std::move(line));
  } else {
    lines_[static_cast<std::size_t>(index)] = std::move(line);
  }
}

}  // namespace zembra::base
