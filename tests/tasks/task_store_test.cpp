/*
 * Tests the SQLite-backed task store, TPersistentManager, which keeps conversion tasks and a tree
 * of categories. Each test gets a fresh temporary folder, and the fixture opens the store on a
 * file path inside it. RawDatabase is a second connection that the tests use to read rows directly
 * and to plant dates or damage that the store's own calls cannot produce. Tasks go from NewDbTask
 * (unfinished) to FinishDbTask (filed under a category) and may then be cleared or deleted.
 * Damaged rows are checked through ReportCapture. The last test kills forked child processes in
 * the middle of writes and then checks that every row is still whole.
 */
#include "tasks/task_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/published_xml.h"
#include "support/report_capture.h"

namespace zembra::tasks {
namespace {

using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

// Every store is opened with this root folder, and it becomes the Path of the root category row.
constexpr char kRootFolder[] = "/home/u/Conversion";
// Qt format for the ConvertedDate text. It is used both to format expected values and to parse the
// planted dates back.
constexpr char kDateFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

// A connection of the test's own, to look at rows and to arrange what the store's operations
// cannot (dates, damage).
class RawDatabase {
 public:
  // SQLite usually returns a handle even when opening fails, so sqlite3_errmsg can still describe
  // the failure and the destructor still closes the handle.
  explicit RawDatabase(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~RawDatabase() { sqlite3_close_v2(db_); }
  // Copying is deleted so that the handle is closed exactly once.
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Prepares the SQL and binds each parameter as text at positions 1, 2 and so on. It steps
  // through every row and reads each column as text, with nullopt for SQL NULL. Integers therefore
  // come back as their text, so an ID of 1 reads as "1". It throws if preparing fails or if
  // stepping ends on anything other than SQLITE_DONE.
  Rows Query(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLITE_TRANSIENT makes SQLite take its own copy of each bound string.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    Rows rows;
    int result = SQLITE_OK;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        row.push_back(text == nullptr
                          ? std::nullopt
                          : std::optional<std::string>(reinterpret_cast<const char*>(text)));
      }
      rows.push_back(std::move(row));
    }
    // The statement is finalized before the result check, so it is released on both the success
    // path and the error path.
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    return rows;
  }

  // For statements whose rows are not wanted; errors still throw through Query.
  void Run(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    Query(sql, parameters);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Returns placeholder text instead of throwing, so the before-and-after comparison of a refused
// file still gets a value to compare.
std::string ReadBytes(const std::string& file) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) return "<unreadable>";
  return in.readAll().toStdString();
}

// The target is built from the source name, so "c.avi" gives "/home/u/Conversion/c.avi.mp4", which
// is what the reopen test checks.
void MakeSettings(TConversionSettings& settings, const std::string& source, std::int32_t category) {
  settings.SetSourceFile("/home/u/Videos/" + source);
  settings.SetTargetFile("/home/u/Conversion/" + source + ".mp4");
  settings.SetProfile("iPhone MPEG4");
  settings.SetCategoryId(category);
}

// The exact ConvertSettings text that an unfinished task's row should hold, before finishing
// writes a Duration into it.
std::string SettingsText(const std::string& source, std::int32_t category) {
  TConversionSettings settings;
  MakeSettings(settings, source, category);
  return SettingsToText(settings);
}

// Keeps list order, so comparisons against these IDs also check the order the store returned.
std::vector<std::int32_t> Ids(const std::vector<StoredTask>& tasks) {
  std::vector<std::int32_t> ids;
  for (const StoredTask& task : tasks) ids.push_back(task.id);
  return ids;
}

class TaskStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The two subfolders do not exist yet in the fresh temporary folder, so the first Open must
    // create the whole path.
    file_ = folder_.path().toStdString() + "/Quillon/ZembraCHS/av.cfg";
  }

  // Each call makes a new store on the same file, which lets tests check what survives a reopen.
  std::unique_ptr<TPersistentManager> Open() {
    return std::make_unique<TPersistentManager>(file_, kRootFolder);
  }

  // A converting task for `source` filed, once finished, under `category`.
  std::int32_t StartTask(TPersistentManager& store, const std::string& source,
                         std::int32_t category) {
    TConversionSettings settings;
    MakeSettings(settings, source, category);
    // NewDbTask returns the new row's ID. The row stays marked converting, with no date, category
    // or log.
    return store.NewDbTask(settings);
  }

  // Finishes with a duration of 10.0, so the stored settings carry that Duration and the row gets
  // a date, a category and the given log.
  std::int32_t FinishedTask(TPersistentManager& store, const std::string& source,
                            std::int32_t category, const base::TStringList& log = {}) {
    TConversionSettings settings;
    MakeSettings(settings, source, category);
    const std::int32_t id = store.NewDbTask(settings);
    store.FinishDbTask(id, category, settings, 10.0, log);
    return id;
  }

  // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
  QTemporaryDir folder_;
  std::string file_;
};

TEST_F(TaskStore, AMissingFileIsCreatedWithBothTablesAndTheRootCategory) {
  // The store is discarded at once; creating the file and schema happens while it is being
  // constructed.
  Open();
  ASSERT_TRUE(std::filesystem::exists(file_));
  {
    RawDatabase raw(file_);
    EXPECT_EQ(raw.Query("SELECT ID, Category, Path, Parent FROM Categories"),
              (Rows{{"1", "已转换", kRootFolder, "-1"}}));
    EXPECT_EQ(raw.Query("SELECT count(*) FROM Conversions"), (Rows{{"0"}}));
    EXPECT_EQ(raw.Query("PRAGMA journal_mode"), (Rows{{"wal"}}));
    // The schema version; the refusal test shows that a file at version 2 is rejected.
    EXPECT_EQ(raw.Query("PRAGMA user_version"), (Rows{{"1"}}));
  }
  // Opening again adds nothing.
  const std::vector<CategoryTreeEntry> tree = Open()->LoadCategoryTree();
  ASSERT_EQ(tree.size(), 1U);
  EXPECT_EQ(tree[0].category.id, kRootCategoryId);
  EXPECT_EQ(tree[0].category.caption, "已转换");
  EXPECT_EQ(tree[0].category.folder, kRootFolder);
  EXPECT_EQ(tree[0].depth, 0);
}

TEST_F(TaskStore, TaskRowsThroughTheirLifecycle) {
  auto store = Open();
  const std::int32_t phone = store->NewCategory("Phone", "/home/u/Conversion/phone", 1);
  TConversionSettings first;
  MakeSettings(first, "a.avi", phone);
  const std::string first_text = SettingsToText(first);
  const std::int32_t id1 = store->NewDbTask(first);
  const std::int32_t id2 = StartTask(*store, "b.avi", phone);
  // IDs are handed out in increasing order.
  EXPECT_GT(id2, id1);

  RawDatabase raw(file_);
  const std::string select =
      "SELECT ID, Converting, ConvertSettings, ConvertedDate, CategoryId, Log FROM Conversions "
      "ORDER BY ID";
  // Unfinished rows hold only their settings: Converting is 1, and the date, category and log are
  // NULL.
  EXPECT_EQ(raw.Query(select),
            (Rows{{std::to_string(id1), "1", first_text, std::nullopt, std::nullopt, std::nullopt},
                  {std::to_string(id2), "1", SettingsText("b.avi", phone), std::nullopt,
                   std::nullopt, std::nullopt}}));

  // The bounds are widened by 1 ms on each side, so a millisecond-precision completion time taken
  // between the two readings falls inside them.
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  const TaskCompletion completion =
      store->FinishDbTask(id1, phone, first, 12.25, {"line one", "", "line three"});
  const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
  // FinishDbTask writes the duration into the caller's settings object, and that changed text is
  // what gets stored.
  EXPECT_EQ(first.Duration(), 12.25);
  EXPECT_EQ(completion.category_id, phone);
  EXPECT_TRUE(before <= completion.converted_date && completion.converted_date <= after);

  // ORDER BY ID with LIMIT 1 picks id1's row.
  const Rows rows = raw.Query(select + " LIMIT 1");
  ASSERT_EQ(rows.size(), 1U);
  const std::string finished_text = SettingsToText(first);
  EXPECT_NE(finished_text.find("<Duration>12.25</Duration>"), std::string::npos);
  // The log is stored with CRLF after each line, so the empty middle line becomes "line
  // one\r\n\r\nline three\r\n".
  EXPECT_EQ(rows[0], (Row{std::to_string(id1), "0", finished_text,
                          completion.converted_date.toString(kDateFormat).toStdString(),
                          std::to_string(phone), "line one\r\n\r\nline three\r\n"}));
  // Sortable as text: ISO 8601 local time with milliseconds.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)")
                  .match(QString::fromStdString(*rows[0][3]))
                  .hasMatch())
      << *rows[0][3];

  // Reading the row back splits the log into the same three lines, keeping the empty one.
  const std::vector<StoredTask> listed = store->LoadConvertedTask(phone);
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].log, (base::TStringList{"line one", "", "line three"}));
  EXPECT_EQ(listed[0].converted_date, completion.converted_date);

  // ClearLog sets the column to NULL, and the loaded log is then empty.
  store->ClearLog(id1);
  EXPECT_EQ(raw.Query("SELECT Log FROM Conversions WHERE ID = ?", {std::to_string(id1)}),
            (Rows{{std::nullopt}}));
  EXPECT_TRUE(store->LoadConvertedTask(phone)[0].log.Empty());

  store->DeleteTask(id2);
  store->DeleteTask(12345);  // gone already: nothing to do
  EXPECT_EQ(raw.Query("SELECT ID FROM Conversions"), (Rows{{std::to_string(id1)}}));
  // A task whose row is gone cannot be stored as finished; that is not passed over.
  TConversionSettings second;
  MakeSettings(second, "b.avi", phone);
  EXPECT_THROW(store->FinishDbTask(id2, phone, second, 1.0, {}), StoreError);
}

TEST_F(TaskStore, ACompletionIsFiledUnderTheRootOnceItsCategoryIsGone) {
  auto store = Open();
  const std::int32_t kept = store->NewCategory("Kept", "/k", 1);
  const std::int32_t gone = store->NewCategory("Gone", "/g", 1);
  const std::int32_t kept_task = StartTask(*store, "k.avi", kept);
  const std::int32_t gone_task = StartTask(*store, "g.avi", gone);
  // The category is deleted while one of its tasks is still unfinished.
  store->DeleteCategory(gone);
  // Numbers are never handed out twice, so the running task cannot land in a newcomer.
  EXPECT_GT(store->NewCategory("Newcomer", "/n", 1), gone);

  TConversionSettings settings;
  MakeSettings(settings, "k.avi", kept);
  EXPECT_EQ(store->FinishDbTask(kept_task, kept, settings, 1.0, {}).category_id, kept);
  MakeSettings(settings, "g.avi", gone);
  // Finishing the orphaned task files it under the root, and the returned completion says so.
  EXPECT_EQ(store->FinishDbTask(gone_task, gone, settings, 1.0, {}).category_id, kRootCategoryId);

  EXPECT_EQ(Ids(store->LoadConvertedTask(kept)), (std::vector<std::int32_t>{kept_task}));
  EXPECT_EQ(Ids(store->LoadConvertedTask(kRootCategoryId)), (std::vector<std::int32_t>{gone_task}));
}

TEST_F(TaskStore, AReopenedStoreListsUnfinishedAndFinishedTasks) {
  std::int32_t converting_a = 0;
  std::int32_t converting_b = 0;
  std::int32_t category = 0;
  std::vector<std::int32_t> finished;
  {
    auto store = Open();
    category = store->NewCategory("Clips", "/c", 1);
    // Category 7 was never created. An unfinished task keeps it anyway, because until it finishes
    // its category lives only in its settings.
    converting_a = StartTask(*store, "a.avi", 7);
    for (const char* source : {"c.avi", "d.avi", "e.avi"}) {
      finished.push_back(FinishedTask(*store, source, category, {"done", source}));
    }
    // Filed under the root, so it must not show up in the category's list.
    FinishedTask(*store, "elsewhere.avi", kRootCategoryId);
    converting_b = StartTask(*store, "b.avi", category);
  }
  {
    // Completion order decides, across a year's end and down to the millisecond.
    RawDatabase raw(file_);
    // finished[0] gets a middle date, finished[1] the earliest (the year before), and finished[2]
    // the latest by one millisecond. Newest first therefore gives finished[2], finished[0],
    // finished[1].
    const char* dates[] = {"2024-03-10T09:00:00.000", "2023-12-31T23:59:59.999",
                           "2024-03-10T09:00:00.001"};
    for (std::size_t i = 0; i < finished.size(); ++i) {
      raw.Run("UPDATE Conversions SET ConvertedDate = ? WHERE ID = ?",
              {dates[i], std::to_string(finished[i])});
    }
  }

  auto store = Open();
  // Unfinished tasks come back in ID order, so a comes before b.
  const std::vector<StoredTask> converting = store->LoadConvertingTask();
  ASSERT_EQ(Ids(converting), (std::vector<std::int32_t>{converting_a, converting_b}));
  EXPECT_EQ(SettingsToText(*converting[0].settings), SettingsText("a.avi", 7));
  EXPECT_EQ(converting[0].category_id, 7);  // chosen in the wizard
  EXPECT_EQ(converting[1].category_id, category);
  EXPECT_TRUE(converting[0].log.Empty());
  EXPECT_FALSE(converting[0].converted_date.isValid());

  const std::vector<StoredTask> listed = store->LoadConvertedTask(category);
  ASSERT_EQ(Ids(listed), (std::vector<std::int32_t>{finished[2], finished[0], finished[1]}));
  // listed[1] is finished[0], the row made from c.avi.
  EXPECT_EQ(listed[1].converted_date,
            QDateTime::fromString("2024-03-10T09:00:00.000", kDateFormat));
  EXPECT_EQ(listed[1].log, (base::TStringList{"done", "c.avi"}));
  EXPECT_EQ(listed[1].category_id, category);
  EXPECT_EQ(listed[1].settings->TargetFile(), "/home/u/Conversion/c.avi.mp4");
  EXPECT_EQ(listed[1].settings->Duration(), 10.0);
}

TEST_F(TaskStore, DeletingACategoryRemovesItsTasksOnly) {
  auto store = Open();
  const std::int32_t doomed = store->NewCategory("Doomed", "/d", 1);
  const std::int32_t other = store->NewCategory("Other", "/o", 1);
  FinishedTask(*store, "d1.avi", doomed);
  FinishedTask(*store, "d2.avi", doomed);
  const std::int32_t survivor = FinishedTask(*store, "o.avi", other);
  const std::int32_t running = StartTask(*store, "r.avi", doomed);

  // d1 and d2 go with the category. The running task r stays, because an unfinished row has no
  // CategoryId yet.
  store->DeleteCategory(doomed);
  RawDatabase raw(file_);
  EXPECT_EQ(raw.Query("SELECT ID FROM Categories ORDER BY ID"),
            (Rows{{"1"}, {std::to_string(other)}}));
  EXPECT_EQ(raw.Query("SELECT ID FROM Conversions ORDER BY ID"),
            (Rows{{std::to_string(survivor)}, {std::to_string(running)}}));

  // The root cannot be deleted: this throws invalid_argument and leaves its row in place.
  EXPECT_THROW(store->DeleteCategory(kRootCategoryId), std::invalid_argument);
  EXPECT_EQ(raw.Query("SELECT count(*) FROM Categories WHERE ID = 1"), (Rows{{"1"}}));
}

TEST_F(TaskStore, TheCategoryTreeIsReadDepthFirst) {
  auto store = Open();
  // Values are bound, never spliced into the statement.
  const std::string awkward = "O'Brien's \"clips\"; DROP TABLE Conversions;--";
  // The categories are created interleaved, yet the walk lists each one's subtree right after it.
  // The root comes first, at depth 0 like the top-level categories.
  const std::int32_t a = store->NewCategory("A", "/a", kTopLevelParent);
  const std::int32_t a1 = store->NewCategory("A1", "/a/1", a);
  const std::int32_t b = store->NewCategory(awkward, "/b", kTopLevelParent);
  const std::int32_t a1a = store->NewCategory("A1a", "/a/1/a", a1);
  const std::int32_t a2 = store->NewCategory("A2", "/a/2", a);
  // Renames a2 and moves its folder; the walk and the child list both show the new values.
  store->UpdateCategory(a2, "A two", "/a/two");

  std::vector<std::tuple<std::int32_t, int, std::string>> walked;
  for (const CategoryTreeEntry& entry : store->LoadCategoryTree()) {
    walked.emplace_back(entry.category.id, entry.depth, entry.category.caption);
  }
  using Entry = std::tuple<std::int32_t, int, std::string>;
  EXPECT_EQ(walked, (std::vector<Entry>{{kRootCategoryId, 0, "已转换"},
                                        {a, 0, "A"},
                                        {a1, 1, "A1"},
                                        {a1a, 2, "A1a"},
                                        {a2, 1, "A two"},
                                        {b, 0, awkward}}));
  // Only direct children come back, so a1 and a2 are listed and the grandchild a1a is not.
  const std::vector<StoredCategory> children = store->LoadConvertedNodes(a);
  ASSERT_EQ(children.size(), 2U);
  EXPECT_EQ(children[1].folder, "/a/two");
  EXPECT_EQ(children[1].parent, a);

  // Damaged parent links: a category that is its own parent at the top level, and a loop
  // that nothing reaches. The walk ends and lists each reachable category once.
  {
    RawDatabase raw(file_);
    // A top-level row whose own ID is also its parent value. It must be listed once and not walked
    // again.
    raw.Run("INSERT INTO Categories (ID, Category, Path, Parent) VALUES (-1, 'Self', '/s', -1)");
    // 900 and 901 point at each other and nothing reaches them, so neither appears, and the tree
    // grows by exactly one entry.
    raw.Run("INSERT INTO Categories (ID, Category, Path, Parent) VALUES (900, 'Loop', '/l', 901)");
    raw.Run("INSERT INTO Categories (ID, Category, Path, Parent) VALUES (901, 'Loop', '/l', 900)");
  }
  const std::vector<CategoryTreeEntry> tree = store->LoadCategoryTree();
  EXPECT_EQ(tree.size(), walked.size() + 1);
  EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                          [](const CategoryTreeEntry& e) { return e.category.id == -1; }),
            1);
}

TEST_F(TaskStore, ADamagedSettingsRowIsReportedOnceAndTheOthersStillLoad) {
  auto store = Open();
  const std::int32_t category = store->NewCategory("Clips", "/c", 1);
  const std::int32_t first = FinishedTask(*store, "1.avi", category);
  const std::int32_t damaged = FinishedTask(*store, "2.avi", category);
  const std::int32_t last = FinishedTask(*store, "3.avi", category);
  const std::int32_t converting = StartTask(*store, "4.avi", category);
  const std::int32_t converting_damaged = StartTask(*store, "5.avi", category);
  {
    RawDatabase raw(file_);
    // Settings text cut off in the middle of the XML.
    raw.Run("UPDATE Conversions SET ConvertSettings = ? WHERE ID = ?",
            {"<data><TConversionSettings><DvdTitle>x</DvdTitle>", std::to_string(damaged)});
    raw.Run("UPDATE Conversions SET ConvertSettings = NULL WHERE ID = ?",
            {std::to_string(converting_damaged)});
  }
  // Collects the error boxes raised while this object is alive.
  testing::ReportCapture reports;
  // Loads twice. Each damaged row is still reported only once, so two boxes in total rather than
  // four.
  for (int shown = 0; shown < 2; ++shown) {
    const std::vector<StoredTask> listed = store->LoadConvertedTask(category);
    std::vector<std::int32_t> ids = Ids(listed);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{first, last}));
    EXPECT_EQ(Ids(store->LoadConvertingTask()), (std::vector<std::int32_t>{converting}));
  }
  ASSERT_EQ(reports.error_boxes.size(), 2U);
  // Each message names the task ID and the store's file.
  EXPECT_NE(reports.error_boxes[0].find("task " + std::to_string(damaged)), std::string::npos)
      << reports.error_boxes[0];
  EXPECT_NE(reports.error_boxes[0].find(file_), std::string::npos) << reports.error_boxes[0];
  EXPECT_NE(reports.error_boxes[1].find("task " + std::to_string(converting_damaged)),
            std::string::npos)
      << reports.error_boxes[1];
}

// Enough rows that their settings are taken apart on several threads: every row still comes
// back whole and in order, and damaged ones are reported in row order.
TEST_F(TaskStore, ALargeCategoryLoadsWholeInOrderWithItsDamagedRowsReported) {
  // Enough rows for settings to be parsed on several threads.
  constexpr int kRows = 300;
  auto store = Open();
  const std::int32_t category = store->NewCategory("Clips", "/c", 1);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < kRows; ++i) {
    // Each row's log holds its own index, so a mix-up between rows during parallel loading would
    // show.
    ids.push_back(FinishedTask(*store, std::to_string(i) + ".avi", category,
                               engine::TStringList{"line " + std::to_string(i)}));
  }
  // The damaged rows sit near the start, in the middle and near the end.
  const std::vector<std::int32_t> damaged = {ids[5], ids[150], ids[298]};
  {
    RawDatabase raw(file_);
    for (const std::int32_t id : damaged) {
      raw.Run("UPDATE Conversions SET ConvertSettings = ? WHERE ID = ?",
              {"<data><TConversionSettings><DvdTitle>x</DvdTitle>", std::to_string(id)});
    }
  }
  testing::ReportCapture reports;
  const std::vector<StoredTask> listed = store->LoadConvertedTask(category);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kRows) - damaged.size());
  std::set<std::int32_t> seen;
  for (const StoredTask& task : listed) {
    // Recovers the creation index from the ID, so the source file and the log can be checked
    // against the same row.
    const auto index =
        static_cast<std::size_t>(std::find(ids.begin(), ids.end(), task.id) - ids.begin());
    ASSERT_LT(index, ids.size());
    EXPECT_EQ(task.settings->SourceFile(), "/home/u/Videos/" + std::to_string(index) + ".avi");
    ASSERT_EQ(task.log.Count(), 1U);
    EXPECT_EQ(task.log[0], "line " + std::to_string(index));
    // No row may come back twice.
    EXPECT_TRUE(seen.insert(task.id).second);
  }
  // Newest first: the same date for many rows, then the higher ID first.
  for (std::size_t i = 1; i < listed.size(); ++i) {
    EXPECT_TRUE(listed[i - 1].converted_date > listed[i].converted_date ||
                (listed[i - 1].converted_date == listed[i].converted_date &&
                 listed[i - 1].id > listed[i].id));
  }
  ASSERT_EQ(reports.error_boxes.size(), damaged.size());
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    // Listed newest first, so reported from the last damaged row back.
    const std::int32_t id = damaged[damaged.size() - 1 - i];
    EXPECT_NE(reports.error_boxes[i].find("task " + std::to_string(id)), std::string::npos)
        << reports.error_boxes[i];
  }
}

TEST_F(TaskStore, FilesThatAreNotTaskStoresAreRefusedAndLeftUntouched) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // Returns a maker that runs the given statements on a new SQLite file and closes it again.
  const auto database = [](std::vector<std::string> statements) {
    return [statements](const std::string& file) {
      RawDatabase raw(file);
      for (const std::string& sql : statements) raw.Run(sql);
    };
  };
  // Both tables with every column, enough to look like a store apart from the version.
  const char* kTables[] = {
      "CREATE TABLE Conversions (ID INTEGER PRIMARY KEY, Converting BOOLEAN, "
      "ConvertSettings TEXT, ConvertedDate DATETIME, CategoryId INTEGER, Log TEXT)",
      "CREATE TABLE Categories (ID INTEGER PRIMARY KEY, Category VARCHAR, Path VARCHAR, "
      "Parent INTEGER)"};
  const std::vector<Case> cases = {
      {"random bytes",
       [](const std::string& file) {
         std::ofstream out(file, std::ios::binary);
         // 4096 bytes from a fixed formula, so the file is the same on every run.
         for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 131 + 7) % 256));
       }},
      {"a text file",
       [](const std::string& file) { std::ofstream(file) << "<data PropFormat=\"node\"/>\n"; }},
      {"a newer schema", database({kTables[0], kTables[1], "PRAGMA user_version = 2"})},
      {"someone else's database", database({"CREATE TABLE Profiles (Name TEXT)"})},
      {"a table without a column",
       database(
           {"CREATE TABLE Conversions (ID INTEGER PRIMARY KEY, Converting BOOLEAN)", kTables[1]})},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string file = folder_.path().toStdString() + "/" + std::to_string(index++) + ".cfg";
    c.make(file);
    // The bytes are taken before the open attempt, so any change made by the store would show.
    const std::string bytes = ReadBytes(file);
    try {
      TPersistentManager store(file, kRootFolder);
      ADD_FAILURE() << c.what << " was opened";
    } catch (const StoreError& error) {
      // The error must name the file it refused.
      EXPECT_NE(std::string(error.what()).find(file), std::string::npos)
          << c.what << ": " << error.what();
    }
    EXPECT_EQ(ReadBytes(file), bytes) << c.what;
    // A refused file must not be left with a WAL companion.
    EXPECT_FALSE(std::filesystem::exists(file + "-wal")) << c.what;
  }
  // A folder where the file should be.
  const std::string folder = folder_.path().toStdString() + "/folder.cfg";
  // A directory sits where the store expects a file.
  std::filesystem::create_directory(folder);
  EXPECT_THROW((TPersistentManager{folder, kRootFolder}), StoreError);
}

// Runs the store in a child process that finishes the unfinished tasks one by one and deletes a
// category every third task, and kills it `delay` after it has done a few. Returns why the
// round did not go as planned, or nothing.
std::string FinishTasksUntilKilled(const std::string& file, int first_category, int categories,
                                   std::chrono::milliseconds delay) {
  // How many tasks the child finishes before telling the parent it has started.
  constexpr int kSignalAfter = 5;
  int ready[2];
  if (pipe(ready) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    // The child only writes to the pipe.
    close(ready[0]);
    try {
      TPersistentManager store(file, kRootFolder);
      int done = 0;
      for (const StoredTask& task : store.LoadConvertingTask()) {
        // Runs for done equal to 1, 4, 7 and so on. For example, ID 10004 gives 10004 / 3 = 3334,
        // and 3334 % 200 = 134, so with the first category at 100 it deletes category 234.
        if (done % 3 == 1) store.DeleteCategory(first_category + (task.id / 3) % categories);
        TConversionSettings settings;
        // A copy is made because FinishDbTask writes the duration into the settings it is given.
        settings.Assign(*task.settings);
        // A duration of ID + 0.5 and a log naming the ID make each finished row identify itself in
        // the final checks.
        store.FinishDbTask(task.id, task.category_id, settings, task.id + 0.5,
                           {"finished", std::to_string(task.id)});
        // If the signal byte cannot be written, the child exits with code 3, so the round ends
        // without the SIGKILL it is waiting for.
        if (++done == kSignalAfter && write(ready[1], "x", 1) != 1) _exit(3);
      }
    } catch (...) {
      // _exit skips exit handlers and static destructors inherited from the test process.
      _exit(2);
    }
    _exit(0);
  }
  // With the write end closed here, the read returns end-of-file if the child dies without
  // writing, instead of blocking.
  close(ready[1]);
  char byte = 0;
  const ssize_t got = read(ready[0], &byte, 1);
  // SIGKILL gives the store no chance to clean up, so any write in progress is cut off.
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  int status = 0;
  // Reaps the child and collects its status for WIFSIGNALED.
  waitpid(child, &status, 0);
  close(ready[0]);
  if (got != 1) return "the child failed before finishing a few tasks";
  if (!WIFSIGNALED(status)) return "the child ran to the end before it was killed";
  return {};
}

TEST_F(TaskStore, AProcessKilledWhileFinishingTasksLeavesEveryRowWhole) {
  constexpr int kTasks = 600;
  constexpr int kCategories = 200;
  // Finished seed rows in each category, with a dated entry and the log 'seed\r\n' so they can be
  // told apart from the tasks.
  constexpr int kSeedsPerCategory = 5;
  constexpr int kFirstCategory = 100;
  constexpr int kFirstTask = 10000;
  Open();
  {
    RawDatabase raw(file_);
    // The whole setup runs as one transaction.
    raw.Run("BEGIN");
    for (int c = 0; c < kCategories; ++c) {
      const std::string id = std::to_string(kFirstCategory + c);
      // Categories 100 to 299, all under the root.
      raw.Run("INSERT INTO Categories (ID, Category, Path, Parent) VALUES (?, ?, '/c', 1)",
              {id, "C" + id});
      for (int s = 0; s < kSeedsPerCategory; ++s) {
        raw.Run(
            "INSERT INTO Conversions (Converting, ConvertSettings, ConvertedDate, CategoryId, "
            "Log) VALUES (0, ?, '2024-01-01T00:00:00.000', ?, 'seed\r\n')",
            {SettingsText("seed.avi", kFirstCategory + c), id});
      }
    }
    for (int t = 0; t < kTasks; ++t) {
      // Unfinished tasks 10000 to 10599. Task t is filed under category 100 + t % 200 once it
      // finishes.
      raw.Run("INSERT INTO Conversions (ID, Converting, ConvertSettings) VALUES (?, 1, ?)",
              {std::to_string(kFirstTask + t),
               SettingsText("t.avi", kFirstCategory + t % kCategories)});
    }
    raw.Run("COMMIT");
  }
  // Kills at different moments; each round carries on from what the last one left.
  for (const int delay : {0, 3, 7, 12, 18, 25, 33, 42}) {
    const std::string problem = FinishTasksUntilKilled(file_, kFirstCategory, kCategories,
                                                       std::chrono::milliseconds(delay));
    ASSERT_TRUE(problem.empty()) << problem;
  }

  RawDatabase raw(file_);
  // SQLite's own check that the file's structure survived the kills.
  EXPECT_EQ(raw.Query("PRAGMA integrity_check"), (Rows{{"ok"}}));
  int finished = 0;
  int unfinished = 0;
  for (const Row& row :
       raw.Query("SELECT ID, Converting, ConvertSettings, ConvertedDate, CategoryId, Log "
                 "FROM Conversions WHERE ID >= ?",
                 {std::to_string(kFirstTask)})) {
    // t is the task's offset, used to rebuild its expected settings.
    const int t = std::stoi(*row[0]) - kFirstTask;
    if (*row[1] == "1") {
      ++unfinished;
      // An unfinished row must be exactly as it was seeded.
      EXPECT_EQ(row, (Row{row[0], "1", SettingsText("t.avi", kFirstCategory + t % kCategories),
                          std::nullopt, std::nullopt, std::nullopt}));
    } else {
      ++finished;
      EXPECT_EQ(*row[1], "0");
      EXPECT_TRUE(row[3].has_value() && row[4].has_value()) << t;
      // For example, ID 10004 must carry "<Duration>10004.5</Duration>".
      EXPECT_NE(row[2]->find("<Duration>" + *row[0] + ".5</Duration>"), std::string::npos) << t;
      EXPECT_EQ(row[5], "finished\r\n" + *row[0] + "\r\n");
    }
  }
  // Finished tasks filed under a category deleted afterwards went with it.
  EXPECT_GE(kTasks - unfinished, 40);  // eight rounds of at least five
  EXPECT_GT(finished, 0);
  EXPECT_GT(unfinished, 0);
  // Each category is there with all its seeded tasks, or gone together with every task filed
  // under it.
  for (int c = 0; c < kCategories; ++c) {
    const std::string id = std::to_string(kFirstCategory + c);
    const bool present = !raw.Query("SELECT ID FROM Categories WHERE ID = ?", {id}).empty();
    const Rows seeds = raw.Query(
        "SELECT count(*) FROM Conversions WHERE CategoryId = ? AND Log = 'seed\r\n'", {id});
    const Rows filed = raw.Query("SELECT count(*) FROM Conversions WHERE CategoryId = ?", {id});
    if (present) {
      EXPECT_EQ(seeds, (Rows{{std::to_string(kSeedsPerCategory)}})) << id;
    } else {
      EXPECT_EQ(filed, (Rows{{"0"}})) << id;
    }
  }
  // The tree left behind by the kills can still be opened and walked.
  EXPECT_NO_THROW(Open()->LoadCategoryTree());
}

}  // namespace
}  // namespace zembra::tasks
