#include "ui/desktop_integration.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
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

bool InstallTranslation(const QLocale& locale) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  const QString name = QString::fromLatin1(kTranslatorName);
  if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
    return true;
  }
  if (!WantsEnglishTranslation(locale)) return false;
  RegisterZembraResources();
  auto translator = std::make_unique<QTranslator>();
  translator->setObjectName(name);
  if (!translator->load(QString::fromLatin1(kTranslationFile))) return false;
  // From here the application object owns it, so it goes with it.
  QTranslator* installed = translator.release();
  installed->setParent(application);
  return QCoreApplication::installTranslator(installed);
}

bool InstallQtTranslation(const QLocale& locale) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || WantsEnglishTranslation(locale)) return false;
  const QString name = QString::fromLatin1(kQtTranslatorName);
  if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly) != nullptr) {
    return true;
  }
  auto translator = std::make_unique<QTranslator>();
  translator->setObjectName(name);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QTranslator* installed = translator.release();
  installed->setParent(application);
  return QCoreApplication::installTranslator(installed);
}

}  // namespace zembra::ui
