#include "ui/file_name_edit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace zembra::ui {

FileNameEdit MakeFileNameEdit(QWidget* parent, const QString& object_name,
                              const QString& dialog_caption, const QString& filter) {
  FileNameEdit file;
  file.row = new QWidget(parent);
  file.edit = new QLineEdit(file.row);
  file.edit->setObjectName(object_name);
  // Room for a usual path below the home folder without scrolling.
  file.edit->setMinimumWidth(file.edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
  file.browse = new QToolButton(file.row);
  file.browse->setObjectName(object_name + QStringLiteral("Browse"));
  file.browse->setIcon(file.row->style()->standardIcon(QStyle::SP_DirOpenIcon));
  file.browse->setToolTip(dialog_caption);
  auto* layout = new QHBoxLayout(file.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(file.edit, 1);
  layout->addWidget(file.browse);

  QLineEdit* edit = file.edit;
  QObject::connect(file.browse, &QToolButton::clicked, edit, [edit, dialog_caption, filter] {
    const QFileInfo typed(edit->text().trimmed());
    const QString from = !edit->text().trimmed().isEmpty() && typed.absoluteDir().exists()
                             ? typed.absoluteFilePath()
                             : QDir::homePath();
    const QString chosen =
        QFileDialog::getOpenFileName(edit->window(), dialog_caption, from, filter);
    if (!chosen.isEmpty()) edit->setText(QDir::toNativeSeparators(chosen));
  });
  return file;
}

bool NamesExistingFile(const QLineEdit& edit) {
  const QString path = edit.text();
  return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace zembra::ui
