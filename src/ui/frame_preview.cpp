// Stand-in until the player lands: the frame's widgets without playback.
#include "ui/frame_preview.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/message_boxes.h"

namespace zembra::ui {

struct TFramePreview::Widgets {
  QLabel* top = nullptr;
  bool active = false;
};

TFramePreview::TFramePreview(QWidget* parent) : QWidget(parent), widgets_(new Widgets) {
  auto* layout = new QVBoxLayout(this);
  widgets_->top = new QLabel(tr("时间范围设置"), this);
  widgets_->top->setObjectName("tlbTop");
  layout->addWidget(widgets_->top);
  layout->addStretch();
}

TFramePreview::~TFramePreview() = default;

bool TFramePreview::OpenVideoFile(const QString& name) {
  widgets_->active = false;
  ShowError(tr("打不开 %1!").arg(name).toStdString());
  return false;
}

void TFramePreview::StopVideo() { widgets_->active = false; }
bool TFramePreview::IsActive() const { return widgets_->active; }
int TFramePreview::SelStart() const { return 0; }
int TFramePreview::SelEnd() const { return 0; }
void TFramePreview::SetVideoFilters(const QString&) {}

void TFramePreview::SetCaptions(const QString& top, const QString&, const QString&,
                                const QString&, const QString&) {
  widgets_->top->setText(top);
}

preview::TAVPlayer* TFramePreview::Player() const { return nullptr; }

}  // namespace zembra::ui
