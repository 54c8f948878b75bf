#include "kiosk/forms/FormWait.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>

#include "kiosk/forms/VelmarDialog.h"

namespace velmar {

FormWait::FormWait(VelmarDialog& form, const QString& text, QLabel* line)
    : form_(&form), line_(line ? line : form.WaitLine()), text_(text) {
  if (form.waiting_) return;
  form.waiting_ = true;
  started_ = true;
  closings_ = form.closings_;
  line_->setText(text_);
  line_->show();
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // The call may hold the window until its first pump: the line is drawn
  // now, not then.
  line_->repaint();
}

FormWait::~FormWait() {
  if (!started_) return;
  QApplication::restoreOverrideCursor();
  if (line_) {
    // A form's own message line keeps whatever the call's outcome put there.
    if (line_->text() == text_) line_->clear();
    if (form_ && line_ == form_->waitLine_) line_->hide();
  }
  if (form_) form_->waiting_ = false;
}

bool FormWait::Cancelled() const { return !form_ || form_->closings_ != closings_; }

}  // namespace velmar
