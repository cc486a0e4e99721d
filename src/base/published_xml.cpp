/*
 * Writes the published properties of a TPersistent as an XML document and reads them back through
 * the same property tables. Writing first builds an OutElement tree under a "data" element with
 * PropFormat "node" and a class element named by ClassName, then emits it. Reading parses the
 * whole document into an InElement tree, keeping elements a fault cut short but marking them
 * incomplete. Reader then walks the object's table, converts text to PropertyValue and stores it
 * through each setter. Strict reading throws PersistenceError at the first problem; tolerant
 * reading records it and carries on. ParsePublishedXml lets one parse be read into several
 * objects.
 */
#include "base/published_xml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace zembra::base {
namespace {

using base::PropertyInfo;
using base::PropertyKind;
using base::PropertyValue;
using base::TPersistent;
using base::TStringList;

// The writer always uses these exact names. The reader ignores the document element's name and
// matches attribute names ignoring ASCII case.
constexpr char kDocumentElement[] = "data";
constexpr char kFormatAttribute[] = "PropFormat";
constexpr char kCountAttribute[] = "Count";
// A damaged Count must not make the reader allocate without bound; real lists hold a few
// dozen lines.
constexpr std::int64_t kMaxListLines = 1 << 16;
// Stored objects nest three levels deep; anything far deeper is not ours, and the tree reader
// recurses once a level.
constexpr int kMaxNesting = 64;

// ---------------------------------------------------------------- writing

struct OutElement {
  std::string name;
  std::string text;
  // Set only for string lists, and written as the Count attribute even when it is "0".
  std::optional<std::string> count;
  // For an object these are its properties; for a list, one element per non-empty line. Emit
  // writes them before any text.
  std::vector<OutElement> children;
};

// Refuses text the document could not give back unchanged.
void CheckStorable(std::string_view property, const std::string& text) {
  // Decoding and re-encoding gives back the same bytes only for valid UTF-8, because invalid
  // sequences decode to replacement characters.
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (decoded.toUtf8() != QByteArray(text.data(), static_cast<qsizetype>(text.size()))) {
    throw PersistenceError("The text of " + std::string(property) + " is not valid UTF-8");
  }
  for (const QChar c : decoded) {
    const char16_t u = c.unicode();
    const bool allowed_control = u == u'\t' || u == u'\n' || u == u'\r';
    // XML 1.0 has no form for other control characters, U+FFFE or U+FFFF. The check runs on UTF-16
    // units, so surrogate pairs pass.
    if ((u < 0x20 && !allowed_control) || u == 0xFFFE || u == 0xFFFF) {
      throw PersistenceError("The text of " + std::string(property) +
                             " holds a character that cannot be stored");
    }
  }
}

// "l" and the line's index.
std::string LineName(std::size_t index) {
  // Index 0 gives "l0" and index 12 gives "l12"; the reader also accepts a capital L.
  std::string name(1, 'l');
  name += std::to_string(index);
  return name;
}

// Appends one element per published property, in table order. A value equal to what is taken as
// its default is left out: empty text, zero for 64-bit and real numbers, the declared default for
// integers, enumerations and booleans, and an object with nothing to write.
void CollectProperties(const TPersistent& object, std::vector<OutElement>& out) {
  for (const PropertyInfo& info : object.PublishedProperties()) {
    OutElement element{std::string(info.name), {}, std::nullopt, {}};
    switch (info.kind) {
      case PropertyKind::kObject:
        CollectProperties(base::PropertyObject(info, object), element.children);
        // An owned object with no stored property leaves no element; the reader then keeps that
        // object unchanged.
        if (element.children.empty()) continue;
        break;
      case PropertyKind::kString:
        element.text = std::get<std::string>(info.get(object));
        if (element.text.empty()) continue;
        CheckStorable(info.name, element.text);
        break;
      case PropertyKind::kInteger:
      case PropertyKind::kEnumeration: {
        const std::int64_t value = std::get<std::int64_t>(info.get(object));
        // declared_default is optional, so a property without one never compares equal and is
        // always written.
        if (info.declared_default == value) continue;
        if (info.kind == PropertyKind::kInteger) {
          element.text = std::to_string(value);
        } else if (value >= 0 && static_cast<std::size_t>(value) < info.enum_names.size()) {
          element.text = info.enum_names[static_cast<std::size_t>(value)];
        } else {
          // An ordinal outside the name table has no name to store, so the whole write fails. For
          // example, value 3 fails with three names.
          throw PersistenceError("No name for value " + std::to_string(value) + " of " +
                                 element.name);
        }
        break;
      }
      case PropertyKind::kBoolean: {
        const std::int64_t value = std::get<bool>(info.get(object)) ? 1 : 0;
        if (info.declared_default == value) continue;
        // Stored as "1" or "0", the only two forms Convert accepts.
        element.text.assign(1, value != 0 ? '1' : '0');
        break;
      }
      case PropertyKind::kInt64: {
        const std::int64_t value = std::get<std::int64_t>(info.get(object));
        // 64-bit integers and reals have no declared default, so only zero is left out.
        if (value == 0) continue;
        element.text = std::to_string(value);
        break;
      }
      case PropertyKind::kSingle:
      case PropertyKind::kDouble: {
        const double value = std::get<double>(info.get(object));
        if (value == 0.0) continue;
        // A kSingle is formatted as a float, so 0.1f is stored as "0.1" rather than the longer
        // digits of its double value.
        element.text = FormatStoredReal(value, info.kind == PropertyKind::kSingle);
        break;
      }
      case PropertyKind::kStringList: {
        const TStringList lines = std::get<TStringList>(info.get(object));
        // Count holds the full length, empty lines included, so an empty line needs no element.
        // For example, {"a", "", "c"} gives Count="3" with only l0 and l2.
        element.count = std::to_string(lines.Count());
        for (std::size_t i = 0; i < lines.Count(); ++i) {
          if (lines[i].empty()) continue;
          CheckStorable(info.name, lines[i]);
          element.children.push_back({LineName(i), lines[i], std::nullopt, {}});
        }
        break;
      }
    }
    out.push_back(std::move(element));
  }
}

void WriteText(QXmlStreamWriter& writer, const std::string& text) {
  // A bare carriage return would come back as a line feed (end-of-line normalisation), so it
  // travels as a character reference.
  const QStringList pieces =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(u'\r');
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    // Each split boundary was one carriage return, so "a\rb" is written as "a", then &#13;, then
    // "b".
    if (i > 0) writer.writeEntityReference(QStringLiteral("#13"));
    if (!pieces[i].isEmpty()) writer.writeCharacters(pieces[i]);
  }
}

// Elements from CollectProperties hold either children or text, never both.
void Emit(QXmlStreamWriter& writer, const OutElement& element) {
  writer.writeStartElement(QString::fromStdString(element.name));
  if (element.count) {
    writer.writeAttribute(QLatin1StringView(kCountAttribute),
                          QString::fromStdString(*element.count));
  }
  for (const OutElement& child : element.children) Emit(writer, child);
  if (!element.text.empty()) WriteText(writer, element.text);
  writer.writeEndElement();
}

// ---------------------------------------------------------------- reading

// The document as a tree. An element whose end tag was never reached (the parse stopped
// inside it) is not complete: what it holds so far may be cut short.
struct InElement {
  QString name;
  QXmlStreamAttributes attributes;
  // All the element's character data concatenated, including any whitespace between its child
  // elements.
  QString text;
  std::vector<InElement> children;
  // Set only when the element's end tag was read.
  bool complete = false;
};

// Reads up to the matching end tag, recursing once per child. On a reader error it returns at
// once, which leaves this element and every open ancestor incomplete.
void ParseContent(QXmlStreamReader& reader, InElement& element, int depth) {
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // The document element is depth 1, so more than 64 levels of nesting raise an error that
        // ends the whole parse.
        if (depth >= kMaxNesting) {
          reader.raiseError(QStringLiteral("Elements nested too deeply"));
          return;
        }
        element.children.push_back({reader.name().toString(), reader.attributes(), {}, {}, false});
        ParseContent(reader, element.children.back(), depth + 1);
        if (reader.hasError()) return;
        break;
      }
      case QXmlStreamReader::Characters:
        // Character data can arrive in several pieces, for example around a character reference or
        // a child element, so it is appended.
        element.text += reader.text();
        break;
      case QXmlStreamReader::EndElement:
        element.complete = true;
        return;
      default:
        break;
    }
  }
}

}  // namespace

struct ParsedDocument {
  std::optional<InElement> root;
  std::string error;  // empty when well-formed
};

namespace {

// Only the first top-level element becomes the root. On a reader error the tree built so far is
// kept, so a tolerant read can still use the complete parts.
ParsedDocument Parse(std::string_view document) {
  ParsedDocument parsed;
  QXmlStreamReader reader(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
  while (!reader.atEnd() && !parsed.root) {
    if (reader.readNext() == QXmlStreamReader::StartElement) {
      parsed.root = InElement{reader.name().toString(), reader.attributes(), {}, {}, false};
      ParseContent(reader, *parsed.root, 1);
    }
  }
  // Whatever follows the document element must be well-formed too.
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError()) {
    parsed.error = "Malformed XML at line " + std::to_string(reader.lineNumber()) + ", column " +
                   std::to_string(reader.columnNumber()) + ": " +
                   reader.errorString().toStdString();
  } else if (!parsed.root) {
    // Reached when no reader error was raised but no start element was found.
    parsed.error = "The document holds no element";
  }
  return parsed;
}

// Compares one UTF-16 unit with one byte and folds only A to Z. So "Count" matches "count", but a
// name with non-ASCII letters never matches its UTF-8 spelling.
bool SameName(QStringView a, std::string_view b) {
  if (a.size() != static_cast<qsizetype>(b.size())) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const char16_t x = a[i].unicode();
    const auto y = static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    const auto lower = [](char16_t c) -> char16_t {
      return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

// The first child with the name wins; later duplicates are ignored.
const InElement* FindChild(const InElement& parent, std::string_view name) {
  for (const InElement& child : parent.children) {
    if (SameName(child.name, name)) return &child;
  }
  return nullptr;
}

std::optional<QString> FindAttribute(const InElement& element, std::string_view name) {
  for (const QXmlStreamAttribute& attribute : element.attributes) {
    if (SameName(attribute.name(), name)) return attribute.value().toString();
  }
  return std::nullopt;
}

// The number's characters without surrounding blanks and without a leading "+", which
// from_chars does not take; empty when nothing number-like is left.
std::string NumberText(const QString& text) {
  std::string digits = text.trimmed().toStdString();
  if (!digits.empty() && digits.front() == '+') {
    digits.erase(0, 1);
    // Only one "+" is dropped. "+-5" is refused here because from_chars would accept the "-5" that
    // remains.
    if (!digits.empty() && digits.front() == '-') return {};
  }
  return digits;
}

template <typename Integer>
std::optional<Integer> ParseInteger(const QString& text) {
  const std::string digits = NumberText(text);
  const char* first = digits.data();
  const char* last = first + digits.size();
  Integer value{};
  const auto [end, error] = std::from_chars(first, last, value);
  // end != last refuses trailing characters such as "12abc". An out-of-range value gives
  // result_out_of_range, so "3000000000" fails as int32.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

std::optional<double> ParseReal(const QString& text) {
  const std::string digits = NumberText(text);
  const char* first = digits.data();
  const char* last = first + digits.size();
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// kNode reads each value as the text of a child element; kAttribute reads it from an attribute of
// the object's element.
enum class Form { kNode, kAttribute };
enum class Strictness { kStrict, kTolerant };

class Reader {
 public:
  Reader(Form form, Strictness strictness) : form_(form), strictness_(strictness) {}

  // Walks the table in declaration order, so setters run in the same order as in the written
  // document.
  void ReadObject(const InElement& element, TPersistent& object) {
    for (const PropertyInfo& info : object.PublishedProperties()) {
      if (info.kind == PropertyKind::kObject) {
        // A missing object element leaves the whole object as it is.
        if (const InElement* child = FindChild(element, info.name)) {
          ReadObject(*child, base::PropertyObject(info, object));
        }
      } else if (info.kind == PropertyKind::kStringList) {
        // A list without its element is left unchanged, unlike a missing scalar, which
        // ApplyMissing resets.
        if (const InElement* child = FindChild(element, info.name)) ReadList(*child, info, object);
      } else {
        ReadValue(element, info, object);
      }
    }
  }

  const std::string& problem() const { return problem_; }

 private:
  void ReadValue(const InElement& element, const PropertyInfo& info, TPersistent& object) {
    std::optional<QString> text;
    if (form_ == Form::kAttribute) {
      // Attribute values arrive whole with the start tag, so completeness is not checked in this
      // form.
      text = FindAttribute(element, info.name);
    } else if (const InElement* child = FindChild(element, info.name)) {
      // Cut short by a parse fault: the text may be a fragment, so the value stays.
      if (!child->complete) return;
      text = child->text;
    } else if (!element.complete) {
      // The parse stopped before the element could appear: not known to be missing.
      return;
    }
    if (!text) {
      ApplyMissing(info, object);
      return;
    }
    std::optional<PropertyValue> value = Convert(*text, info);
    if (!value) {
      Damaged("Invalid value \"" + text->toStdString() + "\" for " + std::string(info.name), info,
              object);
      return;
    }
    // Only classes that implement TReadFallback check ranges; other classes take any value that
    // converts.
    if (const auto* fallback = dynamic_cast<const TReadFallback*>(&object);
        fallback != nullptr && !fallback->Accepts(info, *value)) {
      Damaged("Value \"" + text->toStdString() + "\" out of range for " + std::string(info.name),
              info, object);
      return;
    }
    info.set(object, *value);
  }

  void ReadList(const InElement& element, const PropertyInfo& info, TPersistent& object) {
    // A list cut short by a parse fault stays as it was rather than losing its tail.
    if (!element.complete && form_ == Form::kNode) return;
    const std::optional<QString> count_text = FindAttribute(element, kCountAttribute);
    const std::optional<std::int64_t> count =
        count_text ? ParseInteger<std::int64_t>(*count_text) : std::nullopt;
    // Bounds the allocation. A Count of 1000000 exceeds kMaxListLines (65536), so the list is
    // marked damaged instead of being allocated.
    if (!count || *count < 0 || *count > kMaxListLines) {
      Damaged("Invalid line count for " + std::string(info.name), info, object);
      return;
    }
    std::vector<std::string> lines(static_cast<std::size_t>(*count));
    std::vector<bool> filled(lines.size(), false);
    const auto take = [&](QStringView name, const QString& text) {
      // Only "l" or "L" followed by digits names a line; "l-1", "lx" and a bare "l" are skipped.
      if (name.size() < 2 || (name[0] != u'l' && name[0] != u'L')) return;
      for (const QChar c : name.mid(1)) {
        if (c < u'0' || c > u'9') return;
      }
      const std::optional<std::int64_t> index = ParseInteger<std::int64_t>(name.mid(1).toString());
      // Indices at or beyond Count are dropped, and so is a digit run too long for int64, because
      // ParseInteger fails on it.
      if (!index || *index >= *count) return;
      const auto at = static_cast<std::size_t>(*index);
      if (filled[at]) return;  // the first element of a name wins
      filled[at] = true;
      lines[at] = text.toStdString();
    };
    if (form_ == Form::kAttribute) {
      for (const QXmlStreamAttribute& attribute : element.attributes) {
        take(attribute.name(), attribute.value().toString());
      }
    } else {
      for (const InElement& child : element.children) take(child.name, child.text);
    }
    // Lines that had no element stay empty, so the list always ends up with exactly Count lines.
    TStringList list;
    for (std::string& line : lines) list.Add(std::move(line));
    info.set(object, list);
  }

  static std::optional<PropertyValue> Convert(const QString& text, const PropertyInfo& info) {
    switch (info.kind) {
      case PropertyKind::kString:
        return text.toStdString();
      case PropertyKind::kInteger:
        // Parsed as int32 so that text out of the 32-bit range fails before it is widened.
        if (auto value = ParseInteger<std::int32_t>(text)) return std::int64_t{*value};
        return std::nullopt;
      case PropertyKind::kInt64:
        if (auto value = ParseInteger<std::int64_t>(text)) return *value;
        return std::nullopt;
      case PropertyKind::kSingle:
      case PropertyKind::kDouble:
        if (auto value = ParseReal(text)) return *value;
        return std::nullopt;
      case PropertyKind::kBoolean: {
        const QString flag = text.trimmed();
        if (flag == u"1") return true;
        if (flag == u"0") return false;
        return std::nullopt;
      }
      case PropertyKind::kEnumeration: {
        const QString name = text.trimmed();
        for (std::size_t i = 0; i < info.enum_names.size(); ++i) {
          // Yields the ordinal of the first name that matches, ignoring ASCII case.
          if (SameName(name, info.enum_names[i])) return static_cast<std::int64_t>(i);
        }
        return std::nullopt;
      }
      case PropertyKind::kStringList:
      case PropertyKind::kObject:
        break;
    }
    return std::nullopt;
  }

  // The class's FallbackValue comes first; without one, a kind default applies where there is one.
  static void ApplyMissing(const PropertyInfo& info, TPersistent& object) {
    if (const auto* fallback = dynamic_cast<const TReadFallback*>(&object)) {
      if (std::optional<PropertyValue> value = fallback->FallbackValue(info)) {
        info.set(object, *value);
        return;
      }
    }
    switch (info.kind) {
      case PropertyKind::kString:
        info.set(object, std::string());
        break;
      case PropertyKind::kSingle:
      case PropertyKind::kDouble:
        info.set(object, 0.0);
        break;
      case PropertyKind::kInteger:
      case PropertyKind::kEnumeration:
        // Without a declared default, integers, enumerations and booleans keep their current
        // value.
        if (info.declared_default) info.set(object, *info.declared_default);
        break;
      case PropertyKind::kBoolean:
        if (info.declared_default) info.set(object, *info.declared_default != 0);
        break;
      case PropertyKind::kInt64:
      case PropertyKind::kStringList:
      case PropertyKind::kObject:
        // Keep the value: for a new object that is its initial one.
        break;
    }
  }

  // Strict mode throws. Tolerant mode keeps only the first message and resets the property as if
  // it were missing, except a list, which stays as it was.
  void Damaged(std::string message, const PropertyInfo& info, TPersistent& object) {
    if (strictness_ == Strictness::kStrict) throw PersistenceError(message);
    if (problem_.empty()) problem_ = std::move(message);
    if (info.kind != PropertyKind::kStringList) ApplyMissing(info, object);
  }

  Form form_;
  Strictness strictness_;
  std::string problem_;
};

// Reads `document` into `object`; returns the first problem met (tolerant) or throws it
// (strict).
std::string Read(const ParsedDocument& parsed, TPersistent& object, Strictness strictness) {
  // In strict mode a parse fault throws before any property is set; tolerant mode reads what the
  // partial tree holds.
  if (!parsed.error.empty() && strictness == Strictness::kStrict) {
    throw PersistenceError(parsed.error);
  }
  if (!parsed.root) return parsed.error;
  // The document element's own name is not checked; only its format attribute matters.
  Form form = Form::kNode;
  if (const std::optional<QString> format = FindAttribute(*parsed.root, kFormatAttribute)) {
    if (SameName(*format, "attr")) {
      form = Form::kAttribute;
    } else if (!SameName(*format, "node")) {
      const std::string message =
          "Unsupported " + std::string(kFormatAttribute) + " \"" + format->toStdString() + "\"";
      if (strictness == Strictness::kStrict) throw PersistenceError(message);
      return message;
    }
  }
  Reader reader(form, strictness);
  // Without an element named by ClassName, nothing is read and no problem is reported.
  if (const InElement* element = FindChild(*parsed.root, object.ClassName())) {
    reader.ReadObject(*element, object);
  }
  // A parse fault takes precedence over any problem met while reading.
  return parsed.error.empty() ? reader.problem() : parsed.error;
}

}  // namespace

// Produces the shortest general-form text that reads back as the same float or double.
std::string FormatStoredReal(double value, bool single) {
  char buffer[64];
  const std::to_chars_result result =
      single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                             std::chars_format::general)
             : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  return std::string(buffer, result.ptr);
}

std::string WritePublishedXml(const TPersistent& object, XmlLayout layout) {
  // The result nests as data, then the class element, then one element per stored property.
  OutElement document{kDocumentElement, {}, std::nullopt, {}};
  OutElement& class_element =
      document.children.emplace_back(OutElement{std::string(object.ClassName()), {}, {}, {}});
  CollectProperties(object, class_element.children);

  QByteArray bytes;
  QXmlStreamWriter writer(&bytes);
  if (layout == XmlLayout::kIndented) {
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
  }
  writer.writeStartElement(QLatin1StringView(kDocumentElement));
  // The writer always produces node form; attribute form is only ever read.
  writer.writeAttribute(QLatin1StringView(kFormatAttribute), QStringLiteral("node"));
  Emit(writer, class_element);
  writer.writeEndElement();
  if (layout == XmlLayout::kIndented) {
    // The writer starts a formatted document with a line break of its own.
    while (bytes.startsWith('\n')) bytes.remove(0, 1);
    bytes.append('\n');
  }
  // Checked once all writing is done; a failure discards the whole text.
  if (writer.hasError()) throw PersistenceError("The document could not be written");
  return bytes.toStdString();
}

void ReadPublishedXml(std::string_view document, TPersistent& object) {
  // Properties read before a problem keep their new values when PersistenceError is thrown.
  Read(Parse(document), object, Strictness::kStrict);
}

TolerantReadResult ReadPublishedXmlTolerantly(std::string_view document, TPersistent& object) {
  return {Read(Parse(document), object, Strictness::kTolerant)};
}

// Defined here, where ParsedDocument is a complete type, as std::unique_ptr's destructor requires.
ParsedPublishedXml::ParsedPublishedXml() = default;
ParsedPublishedXml::~ParsedPublishedXml() = default;
ParsedPublishedXml::ParsedPublishedXml(ParsedPublishedXml&&) noexcept = default;
ParsedPublishedXml& ParsedPublishedXml::operator=(ParsedPublishedXml&&) noexcept = default;

ParsedPublishedXml ParsePublishedXml(std::string_view document) {
  ParsedPublishedXml parsed;
  parsed.parsed_ = std::make_unique<ParsedDocument>(Parse(document));
  return parsed;
}

void ReadPublishedXml(const ParsedPublishedXml& document, TPersistent& object) {
  // A default-constructed or moved-from holder has no parse, and is refused like a document with
  // no element.
  if (!document.parsed_) throw PersistenceError("The document holds no element");
  Read(*document.parsed_, object, Strictness::kStrict);
}

}  // namespace zembra::base
