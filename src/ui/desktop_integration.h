// How the program meets the desktop: its icons and its English translation.
//
// The icons are small SVG files under src/ui/icons/, compiled in under ":/icons/" and drawn by
// Qt's SVG icon engine at whatever size a view asks for. The user-interface texts are written in
// Chinese; src/ui/translations/zembra_en.ts holds their English texts, compiled to a .qm file at
// build time and compiled in under ":/translations/". The translation goes on top of the Chinese
// texts for every language but Chinese; a "C" locale names no language and keeps the program's
// own texts. It has to be installed before the first window or action is made, since captions
// are translated when they are set.
//
// The .desktop entry and the scalable application icon are installed by `cmake --install`
// (share/applications/zembra.desktop, share/icons/hicolor/scalable/apps/zembra.svg).
#pragma once

#include <QIcon>
#include <QString>

QT_BEGIN_NAMESPACE
class QLocale;
QT_END_NAMESPACE

namespace zembra::ui {

// The name the desktop knows the program by: its .desktop file's and its icon's base name.
inline constexpr char kDesktopName[] = "zembra";

// ":/icons/<name>.svg" as an icon; a null icon when there is no such file.
QIcon ZembraIcon(const QString& name);
// The program's own mark, for its windows and the desktop.
QIcon ApplicationIcon();

// Whether the English translation applies to a user of `locale`.
bool WantsEnglishTranslation(const QLocale& locale);
// Installs the English translation on the application (which must exist) when `locale` wants
// it, once per application object; returns whether it is installed now.
bool InstallTranslation(const QLocale& locale);
// Installs Qt's own Chinese texts (the standard buttons, the file dialogs) when the program
// speaks its own language to a user of `locale`, so that no English button stands among
// Chinese texts; once per application object; returns whether it is installed now (false when
// Qt's translations are missing).
bool InstallQtTranslation(const QLocale& locale);

}  // namespace zembra::ui
