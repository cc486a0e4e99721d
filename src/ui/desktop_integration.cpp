#include "ui/desktop_integration.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <functional>
#include <memory>

// The resources live in a static library: nothing would pull their objects into the program
// unless something names them. The registration functions are global, so this is too.
static void RegisterZembraResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(translations);
    return true;
  }();
  (void)registered;
}

namespace zembra::ui {

namespace {

constexpr char kTranslationFile[] = ":/translations/zembra_en.qm";
// The translator's object name, by which a second installation on the same application is
// recognised.
constexpr char kTranslatorName[] = "zembraEnglishTranslator";
constexpr char kQtTranslatorName[] = "qtChineseTranslator";

}  // namespace

QIcon ZembraIcon(const QString& name) {
  RegisterZembraResources();
  const QString file = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
  if (!QFile::exists(file)) return QIcon();
  return QIcon(file);
}

QIcon ApplicationIcon() { return ZembraIcon(QString::fromLatin1(kDesktopName)); }

bool WantsEnglishTranslation(const QLocale& locale) {
  return locale.language() != QLocale::Chinese && locale.language() != QLocale::C;
}

namespace {

// Installs on the application, once per application object, the translator called `name` that
// `load` fills, when it is `wanted`; whether it is installed now (a translator installed before
// stays, wanted or not).
bool InstallNamedTranslator(const char* name, bool wanted,
                            const std::function<bool(QTranslator&)>& load) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  const QString object_name = QString::fromLatin1(name);
  if (application->findChild<QTranslator*>(object_name, Qt::FindDirectChildrenOnly) != nullptr) {
    return true;
  }
  if (!wanted) return false;
  auto translator = std::make_unique<QTranslator>();
  translator->setObjectName(object_name);
  if (!load(*translator)) return false;
  // From here the application object owns it, so it goes with it.
  QTranslator* installed = translator.release();
  installed->setParent(application);
  return QCoreApplication::installTranslator(installed);
}

}  // namespace

bool InstallTranslation(const QLocale& locale) {
  return InstallNamedTranslator(kTranslatorName, WantsEnglishTranslation(locale),
                                [](QTranslator& translator) {
                                  RegisterZembraResources();
                                  return translator.load(QString::fromLatin1(kTranslationFile));
                                });
}

bool InstallQtTranslation(const QLocale& locale) {
  return InstallNamedTranslator(
      kQtTranslatorName, !WantsEnglishTranslation(locale), [](QTranslator& translator) {
        return translator.load(QStringLiteral("qtbase_zh_CN"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
      });
}

}  // namespace zembra::ui
