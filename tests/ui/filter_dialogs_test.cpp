/*
 * Drives the four filter dialogs through their real widgets and checks what reaches the filter
 * objects. The fixture builds a Qt application with the Fusion style over its own user session,
 * and writes the logo, font and subtitle files the dialogs are given into a temporary folder. Each
 * test keeps a dialog host alive, and RunDialog arms a ModalDialogDriver that acts inside the
 * dialog while NewByDialog or EditByDialog is running. Table tests compare OK's state, the
 * proposed code page and the filter's published properties after OK or Cancel. A last test writes
 * one screenshot per dialog.
 */
#include "ui/filter_dialogs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/configuration.h"
#include "filters/av_filter.h"
#include "filters/subtitle_charset.h"
#include "modal_dialog_driver.h"
#include "ui/color_box.h"
#include "ui/data_module.h"
#include "ui/file_name_edit.h"
#include "ui_test_support.h"

namespace zembra::ui {
namespace {

using filters::TLogoFilter;
using filters::TOverlayTextFilter;
using filters::TSubtitleFilter;
using filters::TVideoStdFilter;
using testing::ExistingChild;
using testing::ModalDialogDriver;

// Colours as the filters store them: the three constants put red in the low byte and blue in the
// high one, so yellow is red plus green.
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kBlue = 0xFF0000;
constexpr std::int32_t kYellow = 0x00FFFF;

// `utf8` in `code_page`, as iconv writes it.
std::string Encode(const std::string& utf8, const char* code_page) {
  // iconv_open returns (iconv_t)-1 when it does not know one of the two names; the expectation
  // names the code page that failed.
  iconv_t converter = iconv_open(code_page, "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << code_page;
  // A copy is needed because iconv advances a non-const input pointer.
  std::string input = utf8;
  // Four bytes per input byte plus slack is room enough. For example, a 3-byte UTF-8 CJK character
  // becomes 2 bytes in GBK or UTF-16, and the UTF-16 byte order mark adds 2.
  std::string output(input.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  // iconv returns (size_t)-1 on a character it cannot map or an invalid sequence; the test then
  // goes on with whatever bytes were written.
  EXPECT_NE(iconv(converter, &in, &in_left, &out, &out_left), static_cast<std::size_t>(-1))
      << code_page;
  iconv_close(converter);
  // out_left is the unused tail of the buffer, so this keeps exactly the bytes iconv wrote.
  output.resize(output.size() - out_left);
  return output;
}

// Two SRT cues in simplified Chinese characters, pure ASCII apart from the cue text. They are
// written as UTF-8 and also re-encoded to GBK and UTF-16 for the detection tests.
const std::string kSimplified =
    "1\n00:00:01,000 --> 00:00:03,000\n这是一个字幕测试，欢迎使用视频转换器。\n\n"
    "2\n00:00:04,000 --> 00:00:06,000\n我们今天去公园散步，天气很好。\n";
// The same cues in traditional characters, so they can be encoded as Big5.
const std::string kTraditional =
    "1\n00:00:01,000 --> 00:00:03,000\n這是一個字幕測試，歡迎使用視頻轉換器。\n\n"
    "2\n00:00:04,000 --> 00:00:06,000\n我們今天去公園散步，天氣很好。\n";
// Latin text with accents that is not plain ASCII, so the row encoded in CP1252 is not valid
// UTF-8.
const std::string kWestern =
    "1\n00:00:01,000 --> 00:00:03,000\nVoilà l'été, où est le café? Ça va très bien.\n";
const std::string kCyrillic =
    "1\n00:00:01,000 --> 00:00:03,000\nПривет, как дела? Это тестовые субтитры.\n";

// The offscreen application with the program's look over a user session of the test's own,
// with the files the dialogs are given.
class FilterDialogsTest : public ::testing::Test {
 protected:
  // Fixing the style and its standard palette keeps widget sizes and the screenshots independent
  // of the desktop the test runs on.
  FilterDialogsTest() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // Qt picks the PNG writer from the file suffix. The dialogs test for the file's existence, and
    // the logo rows need a real picture.
    EXPECT_TRUE(QImage(QSize(32, 32), QImage::Format_ARGB32).save(QString::fromStdString(logo)));
    Write(font, "not really a font; the dialogs only ask that it exists");
    Write(utf8_subtitle, kSimplified);
    Write(gbk_subtitle, Encode(kSimplified, "GBK"));
    Write(big5_subtitle, Encode(kTraditional, "BIG5"));
    // The dialog rows expect this file to carry a byte order mark, which lets it be read without
    // any proposal.
    Write(utf16_subtitle, Encode(kSimplified, "UTF-16"));
    // A directory whose name looks like a picture, so the logo check must reject folders and not
    // only absent paths. `missing` is never created.
    std::filesystem::create_directories(folder);
  }

  // Binary mode writes the encoded bytes unchanged.
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Members are built in declaration order. The session comes before the application, and argc and
  // argv come before QApplication, which keeps a reference to argc for its whole lifetime.
  testing::UserSession session;
  int argc = 1;
  char program_name[9] = "ui_tests";
  char* argv[2] = {program_name, nullptr};
  QApplication application{argc, argv};
  testing::TempFolder files;
  // Each path depends on `files`, so these members must stay below it.
  const std::string logo = files.File("logo.png");
  const std::string font = files.File("font.ttf");
  const std::string folder = files.File("pictures.png");
  const std::string missing = files.File("missing.png");
  const std::string utf8_subtitle = files.File("utf8.srt");
  const std::string gbk_subtitle = files.File("gbk.srt");
  const std::string big5_subtitle = files.File("big5.srt");
  const std::string utf16_subtitle = files.File("utf16.srt");
};

// Sets the text directly, not by typing. The dialogs still see textChanged and judge the new path.
void SetPath(QDialog& dialog, const char* edit, const std::string& path) {
  ExistingChild<QLineEdit>(dialog, edit).setText(QString::fromStdString(path));
}

// Selecting all and pressing Delete before typing clears the field as a user would, so the combo's
// edit signals fire. An empty `text` leaves the field empty.
void TypeCodePage(QDialog& dialog, const QString& text) {
  QLineEdit* edit = ExistingChild<QComboBox>(dialog, "cbbCodePage").lineEdit();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Clicks the box itself: a check box stretched by its layout takes clicks only on its
// indicator and caption.
void Toggle(QCheckBox& check) {
  // The point lies a few pixels from the left edge at half height, on the indicator, whatever
  // width the layout gives the box.
  QTest::mouseClick(&check, Qt::LeftButton, {}, QPoint(6, check.height() / 2));
}

// Dialogs keep OK disabled while their input is not acceptable.
bool OkEnabled(QDialog& dialog) { return ExistingChild<QPushButton>(dialog, "btnOK").isEnabled(); }

void ClickOk(QDialog& dialog) {
  QPushButton& ok = ExistingChild<QPushButton>(dialog, "btnOK");
  // On failure ASSERT returns from this helper without clicking, so a disabled OK never counts as
  // a click.
  ASSERT_TRUE(ok.isEnabled());
  QTest::mouseClick(&ok, Qt::LeftButton);
}

// The dialog object name each filter opens.
const char* DialogOf(const filters::TAVFilter& filter) {
  // Checked in this order, anything not a logo, text or subtitle filter maps to the standard
  // filter's dialog.
  if (dynamic_cast<const TLogoFilter*>(&filter)) return "FormLogoFilter";
  if (dynamic_cast<const TOverlayTextFilter*>(&filter)) return "FormTextFilter";
  if (dynamic_cast<const TSubtitleFilter*>(&filter)) return "FormSubtitleFilter";
  return "FormStdFilter";
}

// Opens the filter's dialog (new or edit), does `act` in it, and returns the dialog's answer.
bool RunDialog(filters::TAVFilter& filter, bool edit, const std::function<void(QDialog&)>& act) {
  // The driver is created before the blocking call, so it is in place when the dialog with this
  // object name opens.
  ModalDialogDriver driver(DialogOf(filter), act);
  const bool accepted = edit ? filter.EditByDialog() : filter.NewByDialog();
  // `ran` is false when no such dialog opened, for example with no host installed.
  EXPECT_TRUE(driver.ran) << DialogOf(filter);
  return accepted;
}

TEST_F(FilterDialogsTest, TheDataModuleInstallsTheDialogsForItsLifetime) {
  TVideoStdFilter filter;
  // Nothing hosts the dialogs yet, so the call returns false without showing anything.
  EXPECT_FALSE(filter.NewByDialog());  // no host: nothing opens
  {
    app::TAVConfiguration configuration;
    TdmGlobal data_module(configuration);
    const bool accepted = RunDialog(filter, false, [](QDialog& dialog) {
      // The expected title is checked exactly as the dialog shows it.
      EXPECT_EQ(dialog.windowTitle().toStdString(), "Standar Filters");
      // Equal minimum and maximum sizes mean the dialog cannot be resized.
      EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
      Toggle(ExistingChild<QCheckBox>(dialog, "chkNegate"));
      ClickOk(dialog);
    });
    EXPECT_TRUE(accepted);
    // OK copied the toggled box back into the filter.
    EXPECT_TRUE(filter.Negate());
  }
  // The data module has been destroyed, so its dialogs are gone with it.
  EXPECT_FALSE(filter.EditByDialog());
}

// One row: a new filter's dialog, what the user does in it, and whether OK is enabled then.
struct OkRule {
  // Shown in SCOPED_TRACE so a failure names the row.
  const char* name;
  std::function<std::unique_ptr<filters::TAVFilter>()> make;
  std::function<void(QDialog&)> act;
  // The state OK is expected to have right after `act`.
  bool ok;
  // Subtitle dialog only: the code page field and whether a hint is shown afterwards.
  std::optional<std::string> code_page = std::nullopt;
  bool hint = false;
};

// Fits OkRule::make and RoundTrip::before, which need a factory that returns the base type.
template <class Filter>
std::unique_ptr<filters::TAVFilter> Make() {
  return std::make_unique<Filter>();
}

TEST_F(FilterDialogsTest, OkIsEnabledOnlyWhileTheDialogsRulesHold) {
  // Builds an action that toggles the check box with the given object name.
  const auto check = [](const char* name) {
    return [name](QDialog& dialog) { Toggle(ExistingChild<QCheckBox>(dialog, name)); };
  };
  // Builds an action that sets a valid font and the given subtitle file. The GBK rows below reuse
  // it and then act on the code page.
  const auto subtitle = [this](const std::string& path) {
    return [this, path](QDialog& dialog) {
      SetPath(dialog, "edtFont", font);
      SetPath(dialog, "edtSubtitle", path);
    };
  };
  const std::vector<OkRule> rows = {
      {"logo: empty path", Make<TLogoFilter>, [](QDialog&) {}, false},
      {"logo: no such file", Make<TLogoFilter>, [&](QDialog& d) { SetPath(d, "edtLogo", missing); },
       false},
      {"logo: a folder", Make<TLogoFilter>, [&](QDialog& d) { SetPath(d, "edtLogo", folder); },
       false},
      {"logo: an existing picture", Make<TLogoFilter>,
       [&](QDialog& d) { SetPath(d, "edtLogo", logo); }, true},
      {"text: blanks only", Make<TOverlayTextFilter>,
       [&](QDialog& d) {
         // Blanks and a line break only: with a valid font, OK must stay off because the text has
         // nothing visible.
         QTest::keyClicks(&ExistingChild<QPlainTextEdit>(d, "mmoText"), "   ");
         QTest::keyClick(&ExistingChild<QPlainTextEdit>(d, "mmoText"), Qt::Key_Return);
         SetPath(d, "edtFont", font);
       },
       false},
      {"text: no font file", Make<TOverlayTextFilter>,
       [&](QDialog& d) {
         // Text alone is not enough while the font path names no file.
         QTest::keyClicks(&ExistingChild<QPlainTextEdit>(d, "mmoText"), "Hello");
         SetPath(d, "edtFont", missing);
       },
       false},
      {"text: text and font", Make<TOverlayTextFilter>,
       [&](QDialog& d) {
         QTest::keyClicks(&ExistingChild<QPlainTextEdit>(d, "mmoText"), "Hello");
         SetPath(d, "edtFont", font);
       },
       true},
      {"subtitle: no font file", Make<TSubtitleFilter>,
       [&](QDialog& d) { SetPath(d, "edtSubtitle", utf8_subtitle); }, false, ""},
      {"subtitle: UTF-8 text and a font", Make<TSubtitleFilter>, subtitle(utf8_subtitle), true, ""},
      {"subtitle: UTF-16 with a byte order mark reads as it is", Make<TSubtitleFilter>,
       subtitle(utf16_subtitle), true, ""},
      {"subtitle: GBK text gets GBK proposed", Make<TSubtitleFilter>, subtitle(gbk_subtitle), true,
       "GBK", true},
      {"subtitle: Big5 text gets BIG5 proposed", Make<TSubtitleFilter>, subtitle(big5_subtitle),
       true, "BIG5", true},
      {"subtitle: GBK text without a code page", Make<TSubtitleFilter>,
       [&](QDialog& d) {
         // The GBK file first gets GBK proposed. Clearing the field then disables OK while the
         // hint stays.
         subtitle(gbk_subtitle)(d);
         TypeCodePage(d, QString());
       },
       false, "", true},
      {"subtitle: a code page that does not read the file", Make<TSubtitleFilter>,
       [&](QDialog& d) {
         // UTF-8 cannot decode the GBK bytes, so typing it keeps OK off and the hint on.
         subtitle(gbk_subtitle)(d);
         TypeCodePage(d, QStringLiteral("UTF-8"));
       },
       false, "UTF-8", true},
      {"subtitle: a code page iconv does not know", Make<TSubtitleFilter>,
       [&](QDialog& d) {
         // Here the file is valid UTF-8, so only the unknown name keeps OK off.
         subtitle(utf8_subtitle)(d);
         TypeCodePage(d, QStringLiteral("NO-SUCH-PAGE"));
       },
       false, "NO-SUCH-PAGE", true},
      {"subtitle: a code page chosen first is kept", Make<TSubtitleFilter>,
       [&](QDialog& d) {
         // A code page typed before the file is chosen is not overwritten by a proposal, and no
         // hint appears since GB18030 reads GBK text.
         TypeCodePage(d, QStringLiteral("GB18030"));
         subtitle(gbk_subtitle)(d);
       },
       true, "GB18030", false},
      {"standard: nothing on", Make<TVideoStdFilter>, [](QDialog&) {}, false},
      {"standard: Negate alone", Make<TVideoStdFilter>, check("chkNegate"), true},
      {"standard: Vertical Flip alone", Make<TVideoStdFilter>, check("chkVFlip"), true},
      {"standard: Horizontal Flip alone", Make<TVideoStdFilter>, check("chkHFlip"), true},
      {"standard: Rotate alone", Make<TVideoStdFilter>, check("chkRotate"), true},
      {"standard: Draw Box alone", Make<TVideoStdFilter>, check("chkDrawBox"), true},
      {"standard: Negate on and off again", Make<TVideoStdFilter>,
       [&](QDialog& d) {
         // Toggling twice leaves every switch off again, so OK goes back to disabled.
         check("chkNegate")(d);
         check("chkNegate")(d);
       },
       false},
  };
  // Its lifetime covers each RunDialog below; the first test shows that without a host no dialog
  // opens.
  FilterDialogs dialogs;
  for (const OkRule& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh filter per row, so no row sees another row's values.
    std::unique_ptr<filters::TAVFilter> filter = row.make();
    RunDialog(*filter, false, [&](QDialog& dialog) {
      row.act(dialog);
      EXPECT_EQ(OkEnabled(dialog), row.ok);
      // Checked after `act`, so the proposal shown is the one made for the file the row chose.
      if (row.code_page) {
        EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbCodePage").currentText().toStdString(),
                  *row.code_page);
        EXPECT_EQ(!ExistingChild<QLabel>(dialog, "lblCodePageHint").text().isEmpty(), row.hint);
      }
      // Rejecting closes the dialog without writing into the filter; only OK's state matters here.
      dialog.reject();
    });
  }
}

TEST_F(FilterDialogsTest, TheStandardDialogOpensDegreesAndTheBoxOnlyWithTheirSwitches) {
  FilterDialogs dialogs;
  TVideoStdFilter filter;
  RunDialog(filter, false, [](QDialog& dialog) {
    auto& degree = ExistingChild<QSpinBox>(dialog, "edtDegree");
    auto& box = ExistingChild<QFrame>(dialog, "pnlBox");
    // With no switch on, the degree field and the box panel both start disabled.
    EXPECT_FALSE(degree.isEnabled());
    EXPECT_FALSE(box.isEnabled());
    Toggle(ExistingChild<QCheckBox>(dialog, "chkRotate"));
    EXPECT_TRUE(degree.isEnabled());
    EXPECT_FALSE(box.isEnabled());
    Toggle(ExistingChild<QCheckBox>(dialog, "chkDrawBox"));
    EXPECT_TRUE(box.isEnabled());
    // The width field sits inside pnlBox and follows its state.
    EXPECT_TRUE(ExistingChild<QSpinBox>(dialog, "edtWidth").isEnabled());
    Toggle(ExistingChild<QCheckBox>(dialog, "chkRotate"));
    // Turning Rotate off again disables only the degree field; the box keeps its own switch.
    EXPECT_FALSE(degree.isEnabled());
  });
}

// One row: a filter as it stands, what the user does in its dialog before OK (or Cancel), and
// the filter expected afterwards.
struct RoundTrip {
  const char* name;
  // True opens the dialog with EditByDialog on a configured filter, false with NewByDialog.
  bool edit;
  std::function<std::unique_ptr<filters::TAVFilter>()> before;
  std::function<void(QDialog&)> act;
  // True clicks OK; false rejects the dialog, and `after` must then equal `before`.
  bool accept;
  std::function<std::unique_ptr<filters::TAVFilter>()> after;
};

// The published properties as "name=value" lines, to compare two filters.
std::vector<std::string> Properties(const filters::TAVFilter& filter) {
  std::vector<std::string> lines;
  for (const engine::PropertyInfo& property : filter.PublishedProperties()) {
    const engine::PropertyValue value = property.get(filter);
    std::string text;
    // Only the int64, bool and string alternatives are rendered; any other kind of value gives
    // "name=" with empty text.
    if (const auto* number = std::get_if<std::int64_t>(&value)) text = std::to_string(*number);
    if (const auto* flag = std::get_if<bool>(&value)) text = *flag ? "true" : "false";
    if (const auto* string = std::get_if<std::string>(&value)) text = *string;
    lines.push_back(std::string(property.name) + "=" + text);
  }
  return lines;
}

TEST_F(FilterDialogsTest, DialogsFillFromTheFilterAndReadBackInto) {
  // Each factory returns a lambda, so one row can build identical filters for `before` and
  // `after`.
  const auto logo_filter = [this](int x, int y) {
    return [this, x, y]() -> std::unique_ptr<filters::TAVFilter> {
      auto filter = std::make_unique<TLogoFilter>();
      filter->SetX(x);
      filter->SetY(y);
      filter->SetLogoFile(logo);
      return filter;
    };
  };
  const auto text_filter = [this](const std::string& text) {
    return [this, text]() -> std::unique_ptr<filters::TAVFilter> {
      auto filter = std::make_unique<TOverlayTextFilter>();
      filter->SetText(text);
      filter->SetFontSize(40);
      filter->SetFontFile(font);
      filter->SetX(10);
      filter->SetY(20);
      filter->SetFontColor(kRed);
      filter->SetBgColor(kBlue);
      return filter;
    };
  };
  const auto subtitle_filter = [this](const std::string& file, const std::string& code_page,
                                      std::int32_t color) {
    return [this, file, code_page, color]() -> std::unique_ptr<filters::TAVFilter> {
      auto filter = std::make_unique<TSubtitleFilter>();
      filter->SetSubtitleFile(file);
      filter->SetFontFile(font);
      filter->SetCodePage(code_page);
      filter->SetFontColor(color);
      return filter;
    };
  };
  const auto std_filter = [](const std::string& color, int degree) {
    return [color, degree]() -> std::unique_ptr<filters::TAVFilter> {
      auto filter = std::make_unique<TVideoStdFilter>();
      // All three switches are on so the degree and box fields are enabled and read back.
      filter->SetVerticalFilp(true);
      filter->SetDrawBox(true);
      filter->SetRotate(true);
      filter->SetDegree(degree);
      // A negative offset checks that the box's position survives the dialog's spin box.
      filter->SetBX(-4);
      filter->SetBY(8);
      filter->SetBWidth(100);
      filter->SetBHeight(50);
      filter->SetBColor(color);
      return filter;
    };
  };
  const auto none = [](QDialog&) {};
  const std::vector<RoundTrip> rows = {
      {"logo, unchanged", true, logo_filter(-5, 7), none, true, logo_filter(-5, 7)},
      {"logo, new: the place starts at 0, 0", false, Make<TLogoFilter>,
       [&](QDialog& d) { SetPath(d, "edtLogo", logo); }, true, logo_filter(0, 0)},
      {"logo, cancelled", true, logo_filter(3, 4),
       [](QDialog& d) { ExistingChild<QSpinBox>(d, "edtX2").setValue(99); }, false,
       logo_filter(3, 4)},
      {"text, unchanged: lines end in CR LF", true, text_filter("Hello\r\nWorld\r\n"), none, true,
       text_filter("Hello\r\nWorld\r\n")},
      {"text, typed: the last line gets its line break", true, text_filter("x\r\n"),
       [](QDialog& d) {
         auto& memo = ExistingChild<QPlainTextEdit>(d, "mmoText");
         // Typing replaces the selection. "A", Return, "B" read back as "A\r\nB\r\n": each line,
         // the last included, ends in CR LF.
         memo.selectAll();
         QTest::keyClicks(&memo, "A");
         QTest::keyClick(&memo, Qt::Key_Return);
         QTest::keyClicks(&memo, "B");
       },
       true, text_filter("A\r\nB\r\n")},
      {"text, new: yellow on blue, size 16", false, Make<TOverlayTextFilter>,
       [&](QDialog& d) {
         QTest::keyClicks(&ExistingChild<QPlainTextEdit>(d, "mmoText"), "Hi");
         SetPath(d, "edtFont", font);
       },
       true,
       [&]() -> std::unique_ptr<filters::TAVFilter> {
         auto filter = std::make_unique<TOverlayTextFilter>();
         filter->SetText("Hi\r\n");
         filter->SetFontSize(16);
         filter->SetFontFile(font);
         filter->SetFontColor(kYellow);
         filter->SetBgColor(kBlue);
         return filter;
       }},
      {"subtitle, unchanged", true, subtitle_filter(gbk_subtitle, "GBK", kRed), none, true,
       subtitle_filter(gbk_subtitle, "GBK", kRed)},
      {"subtitle, a colour not in the list", true, subtitle_filter(utf8_subtitle, "", 0x123456),
       none, true, subtitle_filter(utf8_subtitle, "", 0x123456)},
      {"subtitle, a code page typed with blanks is stored trimmed", true,
       subtitle_filter(gbk_subtitle, "GBK", kBlue),
       [](QDialog& d) { TypeCodePage(d, QStringLiteral("  CP936 ")); }, true,
       subtitle_filter(gbk_subtitle, "CP936", kBlue)},
      {"subtitle, new: yellow, nothing proposed for UTF-8", false, Make<TSubtitleFilter>,
       [&](QDialog& d) {
         // UTF-8 needs no code page, so none is proposed and the stored one stays empty; yellow is
         // the default colour.
         SetPath(d, "edtSubtitle", utf8_subtitle);
         SetPath(d, "edtFont", font);
       },
       true, subtitle_filter(utf8_subtitle, "", kYellow)},
      {"standard, Red kept", true, std_filter("Red", 90), none, true, std_filter("Red", 90)},
      {"standard, another colour chosen", true, std_filter("Red", 90),
       [](QDialog& d) {
         auto& colors = ExistingChild<QComboBox>(d, "cbColor");
         // findText gives the index of the entry shown as "Navy".
         colors.setCurrentIndex(colors.findText(QStringLiteral("Navy")));
       },
       true, std_filter("Navy", 90)},
      {"standard, new: Black and 45 degrees", false, Make<TVideoStdFilter>,
       [](QDialog& d) { Toggle(ExistingChild<QCheckBox>(d, "chkNegate")); }, true,
       []() -> std::unique_ptr<filters::TAVFilter> {
         auto filter = std::make_unique<TVideoStdFilter>();
         filter->SetNegate(true);
         filter->SetDegree(45);
         filter->SetBColor("Black");
         return filter;
       }},
  };
  FilterDialogs dialogs;
  for (const RoundTrip& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<filters::TAVFilter> filter = row.before();
    // RunDialog returns what NewByDialog or EditByDialog reported, which must match the button
    // used.
    const bool accepted = RunDialog(*filter, row.edit, [&](QDialog& dialog) {
      row.act(dialog);
      if (row.accept) {
        ClickOk(dialog);
      } else {
        dialog.reject();
      }
    });
    EXPECT_EQ(accepted, row.accept);
    // Both sides use Properties, so each published value must match, not only the ones the row
    // touched.
    EXPECT_EQ(Properties(*filter), Properties(*row.after()));
  }
}

TEST_F(FilterDialogsTest, EditingShowsTheFiltersValues) {
  FilterDialogs dialogs;
  TVideoStdFilter standard;
  standard.SetRotate(true);
  standard.SetDegree(90);
  standard.SetBColor("Red");
  RunDialog(standard, true, [](QDialog& dialog) {
    EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbColor").currentText().toStdString(), "Red");
    EXPECT_EQ(ExistingChild<QSpinBox>(dialog, "edtDegree").value(), 90);
    // The degree field is enabled because the filter arrives with Rotate on.
    EXPECT_TRUE(ExistingChild<QSpinBox>(dialog, "edtDegree").isEnabled());
    EXPECT_TRUE(ExistingChild<QCheckBox>(dialog, "chkRotate").isChecked());
  });
  TOverlayTextFilter text;
  text.SetText("A\r\nB\r\n");
  text.SetFontColor(kRed);
  RunDialog(text, true, [](QDialog& dialog) {
    // Stored CR LF line endings are shown as LF, with no final empty line.
    EXPECT_EQ(ExistingChild<QPlainTextEdit>(dialog, "mmoText").toPlainText().toStdString(), "A\nB");
    EXPECT_EQ(ExistingChild<TColorBox>(dialog, "cbbColor").currentText().toStdString(), "Red");
    // The background colour box is expected hidden in this dialog state.
    EXPECT_FALSE(ExistingChild<TColorBox>(dialog, "cbbBack").isVisible());
  });
  TSubtitleFilter subtitle;
  subtitle.SetSubtitleFile(gbk_subtitle);
  subtitle.SetFontFile(font);
  RunDialog(subtitle, true, [](QDialog& dialog) {
    // The stored (empty) code page stands; the dialog says why it cannot be accepted.
    EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbCodePage").currentText().toStdString(), "");
    EXPECT_FALSE(ExistingChild<QLabel>(dialog, "lblCodePageHint").text().isEmpty());
    EXPECT_FALSE(OkEnabled(dialog));
    // The code page list is expected to hold exactly this many entries.
    EXPECT_EQ(ExistingChild<QComboBox>(dialog, "cbbCodePage").count(), 67);
  });
}

// The desktop's fonts: the browse button opens where they are, and offers the collections and
// OpenType files that most Chinese fonts come as, not TrueType files alone.
TEST_F(FilterDialogsTest, AFontIsChosenWhereTheDesktopKeepsItsFonts) {
  // Fails early when the desktop reports no font folder, since both dialogs are expected to open
  // there.
  const std::filesystem::path fonts = SystemFontFolder().toStdString();
  ASSERT_TRUE(std::filesystem::is_directory(fonts));
  std::string collection;
  // The first .ttc found anywhere below the font folder serves as the file to choose.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fonts)) {
    if (entry.path().extension() == ".ttc") {
      collection = entry.path().string();
      break;
    }
  }
  ASSERT_FALSE(collection.empty()) << "no TrueType collection below " << fonts;
  FilterDialogs dialogs;
  TOverlayTextFilter text;
  TSubtitleFilter subtitle;
  for (filters::TAVFilter* filter : std::initializer_list<filters::TAVFilter*>{&text, &subtitle}) {
    SCOPED_TRACE(DialogOf(*filter));
    RunDialog(*filter, false, [&](QDialog& dialog) {
      QString opened_in;
      QStringList offered;
      // A second driver, armed for the file dialog that the browse button opens inside the filter
      // dialog.
      ModalDialogDriver choose(
          [&](QDialog& shown) {
            // The driver was armed with ModalDialogDriver::FileDialog(), so the dialog it shows is
            // taken to be a QFileDialog.
            auto& chooser = static_cast<QFileDialog&>(shown);
            opened_in = chooser.directory().absolutePath();
            offered = chooser.nameFilters();
            // Typed, as a user may: the dialog need not have listed the folder yet.
            ExistingChild<QLineEdit>(chooser, "fileNameEdit")
                .setText(QString::fromStdString(collection));
            static_cast<QDialog&>(chooser).accept();  // QFileDialog's own
          },
          ModalDialogDriver::FileDialog(), ModalDialogDriver::LeftOpen::kCancelled);
      // Clicking the browse button blocks in the file dialog until `choose` accepts it.
      QTest::mouseClick(&ExistingChild<QToolButton>(dialog, "edtFontBrowse"), Qt::LeftButton);
      EXPECT_TRUE(choose.ran);
      // The chooser must open in the font folder itself, compared as an absolute path.
      EXPECT_EQ(opened_in.toStdString(), fonts.string());
      ASSERT_FALSE(offered.isEmpty());
      // All three kinds must be in the first name filter, the one the chooser selects when it
      // opens.
      for (const char* kind : {"*.ttf", "*.ttc", "*.otf"}) {
        EXPECT_TRUE(offered[0].contains(QLatin1StringView(kind))) << offered[0].toStdString();
      }
      // The accepted file goes into the font field with its full path.
      EXPECT_EQ(ExistingChild<QLineEdit>(dialog, "edtFont").text().toStdString(), collection);
    });
  }
}

TEST_F(FilterDialogsTest, TheCodePageProposalFollowsTheBytesAndTheLocale) {
  struct Row {
    const char* name;
    std::string bytes;
    // Encoded bytes as a subtitle file would hold them.
    const char* locale_codeset;
    // The locale codeset given to CodePageCandidates.
    const char* proposal;
  };
  // Each row's bytes are checked with IsUtf8Text first, so a proposal is never asked of text that
  // would read as UTF-8.
  const std::vector<Row> rows = {
      {"GBK text", Encode(kSimplified, "GBK"), "UTF-8", "GBK"},
      {"Big5 text", Encode(kTraditional, "BIG5"), "UTF-8", "BIG5"},
      {"Western text", Encode(kWestern, "CP1252"), "UTF-8", "CP1252"},
      {"the locale's own code page first", Encode(kCyrillic, "KOI8-R"), "KOI8-R", "KOI8-R"},
      {"the locale's code page when it does not read the text", Encode(kSimplified, "GBK"),
       "ISO-8859-6", "GBK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(filters::IsUtf8Text(row.bytes));
    // ProposeCodePage gets the bytes and the candidate list built from the locale codeset.
    EXPECT_EQ(filters::ProposeCodePage(row.bytes, filters::CodePageCandidates(row.locale_codeset)),
              row.proposal);
  }
  EXPECT_TRUE(filters::IsUtf8Text(kSimplified));
  // A sample cut inside a character is still UTF-8.
  EXPECT_TRUE(filters::IsUtf8Text(kSimplified.substr(0, kSimplified.find("这") + 1)));
  // Overlong forms and surrogates are not.
  EXPECT_FALSE(filters::IsUtf8Text("\xC0\xAF"));
  EXPECT_FALSE(filters::IsUtf8Text("\xED\xA0\x80"));
  // Under a UTF-8 locale the list is the three defaults.
  EXPECT_EQ(filters::CodePageCandidates("UTF-8"),
            (std::vector<std::string>{"GBK", "BIG5", "CP1252"}));
  // A GBK locale yields the same three candidates: its code page is not listed twice.
  EXPECT_EQ(filters::CodePageCandidates("GBK"),
            (std::vector<std::string>{"GBK", "BIG5", "CP1252"}));
  // The UTF-16 file with a byte order mark comes back as the original UTF-8 text.
  EXPECT_EQ(filters::ReadSubtitleSample(utf16_subtitle), kSimplified);
}

TEST_F(FilterDialogsTest, Screenshots) {
  // Screenshots go below the session's home, not the user's real one.
  const testing::ScreenshotFolder out(session.Home() + "/screenshots");
  // The dialogs judge the test's files; the edits then show where a user would keep them
  // (without telling the dialog, which has already judged).
  const auto show_as = [](QDialog& dialog, const char* edit, const char* shown) {
    QLineEdit& field = ExistingChild<QLineEdit>(dialog, edit);
    // The blocker suppresses textChanged, so the dialog keeps the verdict it reached for the real
    // path.
    const QSignalBlocker quiet(&field);
    field.setText(QString::fromLatin1(shown));
  };
  std::vector<QString> written;
  const auto save = [&](QDialog& dialog, const char* name) {
    // Pending layout and paint events are handled before the dialog is rendered.
    QApplication::processEvents();
    const QString path = out.Path(name);
    // grab renders the dialog into a pixmap, which is saved as PNG at the folder's path.
    EXPECT_TRUE(dialog.grab().save(path, "PNG")) << name;
    written.push_back(path);
  };
  FilterDialogs dialogs;
  TLogoFilter logo_filter;
  RunDialog(logo_filter, false, [&](QDialog& d) {
    SetPath(d, "edtLogo", logo);
    // The dialog has already accepted the real logo; only the shown text changes.
    show_as(d, "edtLogo", "/home/user/Pictures/logo.png");
    ExistingChild<QSpinBox>(d, "edtX2").setValue(16);
    ExistingChild<QSpinBox>(d, "edtY2").setValue(16);
    save(d, "filter-logo.png");
  });
  TOverlayTextFilter text_filter;
  RunDialog(text_filter, false, [&](QDialog& d) {
    QTest::keyClicks(&ExistingChild<QPlainTextEdit>(d, "mmoText"), "Summer 2023");
    SetPath(d, "edtFont", font);
    show_as(d, "edtFont", "/home/user/.fonts/DejaVuSans.ttf");
    ExistingChild<QSpinBox>(d, "edtX").setValue(20);
    ExistingChild<QSpinBox>(d, "edtY").setValue(20);
    save(d, "filter-text.png");
  });
  TSubtitleFilter subtitle_filter;
  RunDialog(subtitle_filter, false, [&](QDialog& d) {
    // The GBK file makes the dialog propose GBK and show the hint in the screenshot.
    SetPath(d, "edtSubtitle", gbk_subtitle);
    SetPath(d, "edtFont", font);
    show_as(d, "edtSubtitle", "/home/user/Videos/holiday.srt");
    show_as(d, "edtFont", "/home/user/.fonts/DejaVuSans.ttf");
    save(d, "filter-subtitle.png");
  });
  TVideoStdFilter std_filter;
  RunDialog(std_filter, false, [&](QDialog& d) {
    Toggle(ExistingChild<QCheckBox>(d, "chkHFlip"));
    // Horizontal flip and the box switch on the controls the standard screenshot shows.
    Toggle(ExistingChild<QCheckBox>(d, "chkDrawBox"));
    ExistingChild<QSpinBox>(d, "edtWidth").setValue(200);
    ExistingChild<QSpinBox>(d, "edtHeight").setValue(40);
    save(d, "filter-standard.png");
  });
  // One screenshot for each of the four dialogs.
  ASSERT_EQ(written.size(), 4U);
  // Each image must be wider than 200 pixels.
  for (const QString& path : written) EXPECT_GT(QImage(path).width(), 200) << path.toStdString();
}

}  // namespace
}  // namespace zembra::ui
