/*
 * Keeps the program's tasks and categories in an SQLite file. The constructor opens the file only
 * if it is empty or starts with the SQLite header, then Prepare refuses a file whose tables or
 * schema version are not this program's, and creates the schema and the root category in one
 * transaction. A task is inserted as a converting row and later turned into a finished row filed
 * under a category by FinishDbTask. Loading reads rows first, parses their settings texts on
 * several threads, then builds the objects on the calling thread. Categories are walked depth
 * first from the top-level parent.
 */
#include "tasks/task_store.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/published_xml.h"
#include "media/reporting.h"

namespace zembra::tasks {
namespace {

// Raised whenever the layout of the tables changes; a file with a higher number was written
// by a newer program and is left alone.
constexpr std::int64_t kSchemaVersion = 1;
// A second instance of the program may hold the write lock for a moment.
constexpr int kBusyTimeoutMilliseconds = 5000;
// Category trees are a few levels deep; the limit only guards against damaged data.
constexpr int kMaxCategoryDepth = 256;
// Written by FinishDbTask and read back by LoadTasks with Qt::ISODateWithMs, so the two must keep
// agreeing: date, a literal T, then the time with milliseconds.
constexpr char kDateFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

// Converting is 1 for unfinished rows and 0 once FinishDbTask has filed them, and only finished
// rows get a CategoryId. The index follows the filter and order of kSelectConverted, and
// user_version must equal kSchemaVersion.
constexpr char kCreateSchema[] = R"sql(
CREATE TABLE Conversions (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Converting BOOLEAN NOT NULL DEFAULT 1,
  ConvertSettings TEXT,
  ConvertedDate DATETIME,
  CategoryId INTEGER,
  Log TEXT
);
CREATE TABLE Categories (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Category VARCHAR,
  Path VARCHAR,
  Parent INTEGER NOT NULL DEFAULT -1
);
CREATE INDEX ConversionsByCategory ON Conversions (Converting, CategoryId, ConvertedDate);
PRAGMA user_version = 1;
)sql";

// IDs come from AUTOINCREMENT, so a deleted category's number is never handed out again and a
// task still running for it cannot end up filed under a stranger.
constexpr std::string_view kInsertRootCategory =
    "INSERT INTO Categories (ID, Category, Path, Parent) VALUES (?, ?, ?, ?)";
constexpr std::string_view kSelectCategoryExists = "SELECT ID FROM Categories WHERE ID = ?";
constexpr std::string_view kInsertTask =
    "INSERT INTO Conversions (Converting, ConvertSettings) VALUES (1, ?)";
// The settings are written again because FinishDbTask has just stored the run's duration in them.
constexpr std::string_view kFinishTask =
    "UPDATE Conversions SET Converting = 0, ConvertSettings = ?, ConvertedDate = ?, "
    "CategoryId = ?, Log = ? WHERE ID = ?";
constexpr std::string_view kDeleteTask = "DELETE FROM Conversions WHERE ID = ?";
constexpr std::string_view kClearLog = "UPDATE Conversions SET Log = NULL WHERE ID = ?";
constexpr std::string_view kSaveLog = "UPDATE Conversions SET Log = ? WHERE ID = ?";
constexpr std::string_view kSelectConverting =
    "SELECT ID, ConvertSettings, Log FROM Conversions WHERE Converting = 1 ORDER BY ID";
// Newest first; ID DESC orders rows finished in the same millisecond.
constexpr std::string_view kSelectConverted =
    "SELECT ID, ConvertSettings, Log, ConvertedDate FROM Conversions "
    "WHERE Converting = 0 AND CategoryId = ? ORDER BY ConvertedDate DESC, ID DESC";
constexpr std::string_view kSelectCategories =
    "SELECT ID, Category, Path, Parent FROM Categories WHERE Parent = ? ORDER BY ID";
constexpr std::string_view kInsertCategory =
    "INSERT INTO Categories (Category, Path, Parent) VALUES (?, ?, ?)";
constexpr std::string_view kUpdateCategory =
    "UPDATE Categories SET Category = ?, Path = ? WHERE ID = ?";
constexpr std::string_view kDeleteCategory = "DELETE FROM Categories WHERE ID = ?";
// Only finished rows carry a CategoryId, so converting tasks are never matched here.
constexpr std::string_view kDeleteCategoryTasks = "DELETE FROM Conversions WHERE CategoryId = ?";

// Every statement the operations use, compiled once at opening so that a file whose tables
// lack a column is refused then rather than at the first action that needs it.
constexpr std::string_view kAllStatements[] = {
    kSelectCategoryExists,
    kInsertTask,
    kFinishTask,
    kDeleteTask,
    kClearLog,
    kSelectConverting,
    kSelectConverted,
    kSelectCategories,
    kInsertCategory,
    kUpdateCategory,
    kDeleteCategory,
    kDeleteCategoryTasks,
    kSaveLog,
};

// The message names the file and the reason.
StoreError NotATaskStore(const std::filesystem::path& file, const std::string& reason) {
  return StoreError(file.string() + " is not a task store and is left unchanged: " + reason, true);
}

// An error from create_directories is only possible when the path has a parent folder; otherwise
// `error` stays clear.
sqlite::Database OpenFile(const std::filesystem::path& file) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    throw StoreError("Cannot create the folder of the task store (" + file.string() +
                     "): " + error.message());
  }
  // Another kind of file is not even opened: SQLite would take a journal lying beside it for
  // its own and empty it.
  if (std::ifstream in{file, std::ios::binary}) {
    // The explicit length keeps the header's trailing NUL, which a plain literal would drop.
    constexpr std::string_view kHeader("SQLite format 3\0", 16);
    std::string start(kHeader.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A zero-byte file passes, so SQLite can create the store in it. A file shorter than 16 bytes
    // fails, because the unread tail of `start` stays NUL and cannot match the header. A file that
    // cannot be opened for reading is not checked at all.
    if (in.gcount() > 0 && start != kHeader) {
      throw NotATaskStore(file, sqlite3_errstr(SQLITE_NOTADB));
    }
  }
  return sqlite::Database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Splits on CR, LF or CRLF, with CRLF counted as one break. "a\r\nb\n" gives ["a","b"], "a\n\nb"
// gives ["a","","b"] and "\n\r" gives two empty lines. A final terminator adds no empty line, and
// empty text gives an empty list.
base::TStringList SplitLog(const std::string& text) {
  base::TStringList lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.Add(text.substr(start));
      break;
    }
    lines.Add(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// Every line, including the last, ends in CRLF. Lines without breaks of their own therefore come
// back unchanged from SplitLog. An empty list gives an empty string, not NULL.
std::string JoinLog(const base::TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::int32_t ToId(std::int64_t value) { return static_cast<std::int32_t>(value); }

// Below this many documents a thread of its own costs more than it saves.
constexpr std::size_t kDocumentsPerParseThread = 64;

// Takes the settings texts of `rows` apart, on every processor when there are many: a category
// of a thousand finished tasks is listed at the click. Parsing touches nothing but the texts;
// reading them into objects, which may report, stays on the calling thread.
template <typename Row>
std::vector<ParsedPublishedXml> ParseAll(const std::vector<Row>& rows, std::string Row::*settings) {
  std::vector<ParsedPublishedXml> parsed(rows.size());
  // With 1000 rows, wanted is 15, so an 8-processor machine uses 8 threads. Fewer than 128 rows
  // make wanted at most 1 and keep the work on the calling thread.
  const std::size_t wanted = rows.size() / kDocumentsPerParseThread;
  const std::size_t threads =
      std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()), wanted);
  const auto parse_every = [&](std::size_t first, std::size_t step) {
    // Strided slices: thread t takes indices t, t+threads, and so on. Each slot of `parsed` is
    // written by exactly one thread, so no locking is needed.
    for (std::size_t i = first; i < rows.size(); i += step) {
      parsed[i] = base::ParsePublishedXml(rows[i].*settings);
    }
  };
  if (threads <= 1) {
    parse_every(0, 1);
    return parsed;
  }
  {
    std::vector<std::jthread> workers;
    // Workers take slices 1 and up while the calling thread takes slice 0. The jthreads join when
    // the block closes, before `parsed` is returned.
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(parse_every, t, threads);
    parse_every(0, threads);
  }  // joined
  return parsed;
}

}  // namespace

TPersistentManager::TPersistentManager(const std::filesystem::path& file,
                                       const std::string& root_category_folder)
    : db_(OpenFile(file)) {
  Prepare(root_category_folder);
}

TPersistentManager::~TPersistentManager() = default;

// Order matters: read-only checks first, then connection settings, then the single writing
// transaction.
void TPersistentManager::Prepare(const std::string& root_category_folder) {
  // Look before changing anything: a file that is not ours must stay exactly as it is.
  std::int64_t version = 0;
  bool has_conversions = false;
  bool has_categories = false;
  bool has_other_tables = false;
  try {
    // Failures of the wrapper here, such as a file SQLite cannot read, are reported as
    // NotATaskStore.
    sqlite::Statement pragma(db_, "PRAGMA user_version");
    if (pragma.Step()) version = pragma.Int64(0);
    sqlite::Statement tables(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.Step()) {
      const std::string name = tables.Text(0);
      // SQLite table names are case-insensitive, hence the comparison. sqlite_sequence appears
      // because of AUTOINCREMENT and does not make a file foreign.
      if (base::SameTextIgnoringCase(name, "Conversions")) {
        has_conversions = true;
      } else if (base::SameTextIgnoringCase(name, "Categories")) {
        has_categories = true;
      } else if (!base::SameTextIgnoringCase(name, "sqlite_sequence")) {
        has_other_tables = true;
      }
    }
  } catch (const StoreError& failure) {
    throw NotATaskStore(file(), failure.reason());
  }
  if (version > kSchemaVersion) {
    throw StoreError("The task store " + file().string() +
                         " was written by a newer version of the program (schema " +
                         std::to_string(version) + ") and is left unchanged",
                     true);
  }
  const bool empty = !has_conversions && !has_categories && !has_other_tables;
  // A file with foreign tables but neither of ours is reported as lacking Conversions.
  if (!empty && !(has_conversions && has_categories)) {
    throw NotATaskStore(
        file(), std::string("no table ") + (has_conversions ? "Categories" : "Conversions"));
  }
  if (!empty) {
    try {
      // Each statement is only compiled, never run; compiling fails on a missing column.
      for (const std::string_view sql : kAllStatements) sqlite::Statement check(db_, sql);
    } catch (const StoreError& failure) {
      throw NotATaskStore(file(), failure.reason());
    }
  }

  // Writes waiting on another connection's lock retry for up to five seconds before failing.
  sqlite3_busy_timeout(db_.handle(), kBusyTimeoutMilliseconds);
  // Readers never block the writer and a crash never leaves a half-written transaction.
  db_.Execute("PRAGMA journal_mode = WAL");
  db_.Execute("PRAGMA synchronous = FULL");

  // Schema creation and the root insertion commit together, so neither is left half done.
  sqlite::Transaction transaction(db_);
  if (empty) db_.Execute(kCreateSchema);
  bool has_root = false;
  {
    sqlite::Statement root(db_, kSelectCategoryExists);
    root.Bind(1, std::int64_t{kRootCategoryId});
    has_root = root.Step();
  }
  // Checked even in an existing store, which may lack the root row.
  if (!has_root) {
    // Finished tasks whose category is gone are filed here, so it must exist.
    sqlite::Statement insert(db_, kInsertRootCategory);
    insert.Bind(1, std::int64_t{kRootCategoryId})
        .Bind(2, std::string_view(kRootCategoryCaption))
        .Bind(3, std::string_view(root_category_folder))
        .Bind(4, std::int64_t{kTopLevelParent})
        .Run();
  }
  transaction.Commit();
}

std::string TPersistentManager::GetConvertSettings(const TConversionSettings& settings) {
  return SettingsToText(settings);
}

// The new row's ID comes from this connection's last insert.
std::int32_t TPersistentManager::NewDbTask(const TConversionSettings& settings) {
  const std::string text = GetConvertSettings(settings);
  sqlite::Statement insert(db_, kInsertTask);
  insert.Bind(1, std::string_view(text)).Run();
  return ToId(db_.LastInsertRowId());
}

// Changes `settings` in place: the caller's copy gets the duration that was stored.
TaskCompletion TPersistentManager::FinishDbTask(std::int32_t task_id, std::int32_t category_id,
                                                TConversionSettings& settings, double duration,
                                                const base::TStringList& log) {
  settings.SetDuration(duration);
  const std::string text = GetConvertSettings(settings);
  // Stored at millisecond precision; the caller gets back exactly what was stored.
  const QString date = QDateTime::currentDateTime().toString(QLatin1StringView(kDateFormat));

  TaskCompletion completion;
  // Parsing back the formatted text makes the returned date exactly the stored one, truncated to
  // milliseconds, rather than the live clock value.
  completion.converted_date = QDateTime::fromString(date, QLatin1StringView(kDateFormat));
  sqlite::Transaction transaction(db_);
  {
    sqlite::Statement exists(db_, kSelectCategoryExists);
    exists.Bind(1, std::int64_t{category_id});
    // A category deleted while the task ran sends the task to the root category, which Prepare
    // guarantees exists.
    completion.category_id = exists.Step() ? category_id : kRootCategoryId;
  }
  const std::string date_text = date.toStdString();
  const std::string log_text = JoinLog(log);
  sqlite::Statement update(db_, kFinishTask);
  update.Bind(1, std::string_view(text))
      .Bind(2, std::string_view(date_text))
      .Bind(3, std::int64_t{completion.category_id})
      .Bind(4, std::string_view(log_text))
      .Bind(5, std::int64_t{task_id})
      .Run();
  // An ID with no row throws before Commit, so nothing of this transaction is committed.
  if (db_.Changes() == 0) {
    throw StoreError("Task " + std::to_string(task_id) + " is not in the task store " +
                     file().string());
  }
  transaction.Commit();
  return completion;
}

// An unknown ID changes nothing and raises no error; the same holds for ClearLog and SaveLog.
void TPersistentManager::DeleteTask(std::int32_t task_id) {
  sqlite::Statement(db_, kDeleteTask).Bind(1, std::int64_t{task_id}).Run();
}

void TPersistentManager::ClearLog(std::int32_t task_id) {
  sqlite::Statement(db_, kClearLog).Bind(1, std::int64_t{task_id}).Run();
}

void TPersistentManager::SaveLog(std::int32_t task_id, const base::TStringList& log) {
  sqlite::Statement(db_, kSaveLog).Bind(1, JoinLog(log)).Bind(2, std::int64_t{task_id}).Run();
}

std::vector<StoredTask> TPersistentManager::LoadTasks(sqlite::Statement& select, bool finished) {
  struct Row {
    std::int32_t id;
    std::string settings;
    std::string log;
    std::string date;
  };
  std::vector<Row> rows;
  // All rows are read before parsing so that the work can be split.
  while (select.Step()) {
    // Only the finished-task query has a fourth column.
    rows.push_back({ToId(select.Int64(0)), select.Text(1), select.Text(2),
                    finished ? select.Text(3) : std::string()});
  }
  const std::vector<ParsedPublishedXml> parsed = ParseAll(rows, &Row::settings);

  std::vector<StoredTask> tasks;
  tasks.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    StoredTask task;
    task.id = rows[i].id;
    task.settings = std::make_unique<TConversionSettings>();
    try {
      SettingsFromText(parsed[i], *task.settings);
    } catch (const PersistenceError& error) {
      // One damaged row must not hide the rest of the user's history.
      if (reported_rows_.insert(task.id).second) {
        media::ShowError("The settings of task " + std::to_string(task.id) + " in " +
                         file().string() + " cannot be read: " + error.what());
      }
      continue;
    }
    task.log = SplitLog(rows[i].log);
    // Taken from the settings; LoadConvertedTask then overwrites it with the category it queried.
    task.category_id = task.settings->CategoryId();
    if (finished) {
      task.converted_date =
          QDateTime::fromString(QString::fromStdString(rows[i].date), Qt::ISODateWithMs);
    }
    tasks.push_back(std::move(task));
  }
  return tasks;
}

std::vector<StoredTask> TPersistentManager::LoadConvertingTask() {
  sqlite::Statement select(db_, kSelectConverting);
  return LoadTasks(select, false);
}

std::vector<StoredTask> TPersistentManager::LoadConvertedTask(std::int32_t category_id) {
  sqlite::Statement select(db_, kSelectConverted);
  select.Bind(1, std::int64_t{category_id});
  std::vector<StoredTask> tasks = LoadTasks(select, true);
  // The row's CategoryId governs over whatever the settings text says.
  for (StoredTask& task : tasks) task.category_id = category_id;
  return tasks;
}

std::vector<StoredCategory> TPersistentManager::LoadConvertedNodes(std::int32_t parent_id) {
  sqlite::Statement select(db_, kSelectCategories);
  select.Bind(1, std::int64_t{parent_id});
  std::vector<StoredCategory> categories;
  while (select.Step()) {
    categories.push_back(
        {ToId(select.Int64(0)), select.Text(1), select.Text(2), ToId(select.Int64(3))});
  }
  return categories;
}

// Entries come out in pre-order, each parent before its children. For example, A (depth 0) holding
// B (depth 1) holding C (depth 2), then a second top-level D (depth 0), lists as A, B, C, D.
std::vector<CategoryTreeEntry> TPersistentManager::LoadCategoryTree() {
  std::vector<CategoryTreeEntry> tree;
  std::set<std::int32_t> visited;
  const auto add_children = [&](const auto& self, std::int32_t parent, int depth) -> void {
    if (depth > kMaxCategoryDepth) return;
    for (StoredCategory& category : LoadConvertedNodes(parent)) {
      // Damaged parent links must not send the walk round in circles.
      if (!visited.insert(category.id).second) continue;
      const std::int32_t id = category.id;
      tree.push_back({std::move(category), depth});
      self(self, id, depth + 1);
    }
  };
  // The root category is stored with kTopLevelParent as its parent, so it is listed at depth 0.
  add_children(add_children, kTopLevelParent, 0);
  return tree;
}

std::int32_t TPersistentManager::NewCategory(const std::string& caption, const std::string& folder,
                                             std::int32_t parent_id) {
  // The parent ID is stored as given, without a check that it exists.
  sqlite::Statement(db_, kInsertCategory)
      .Bind(1, std::string_view(caption))
      .Bind(2, std::string_view(folder))
      .Bind(3, std::int64_t{parent_id})
      .Run();
  return ToId(db_.LastInsertRowId());
}

void TPersistentManager::UpdateCategory(std::int32_t category_id, const std::string& caption,
                                        const std::string& folder) {
  sqlite::Statement(db_, kUpdateCategory)
      .Bind(1, std::string_view(caption))
      .Bind(2, std::string_view(folder))
      .Bind(3, std::int64_t{category_id})
      .Run();
}

void TPersistentManager::DeleteCategory(std::int32_t category_id) {
  if (category_id == kRootCategoryId) {
    throw std::invalid_argument("The root category cannot be deleted");
  }
  // The category row and its finished tasks go in one transaction.
  sqlite::Transaction transaction(db_);
  sqlite::Statement(db_, kDeleteCategory).Bind(1, std::int64_t{category_id}).Run();
  sqlite::Statement(db_, kDeleteCategoryTasks).Bind(1, std::int64_t{category_id}).Run();
  transaction.Commit();
}

}  // namespace zembra::tasks
