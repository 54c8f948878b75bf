#pragma once
#include <QPointer>
#include <QString>

class QLabel;

namespace velmar {

class VelmarDialog;

// One call of a form that waits on a peer (a login, a save, a query, a
// download, the lane's weighing). While it waits the form says so on a line
// and the pointer is busy, so the operator sees that the form works rather
// than hangs. The wait runs the window's events, so two more things can
// happen meanwhile, and each form handles them the same way:
// - another click of the same form would start a second call: it finds
//   Started() false and does nothing;
// - the operator closes the form: Cancelled() turns true, and the call's
//   answer then changes nothing and shows nothing. The operator's cancel
//   wins over whatever the peer answers later.
class FormWait {
 public:
  // line: where the form says it waits; null: the form's own wait line.
  FormWait(VelmarDialog& form, const QString& text, QLabel* line = nullptr);
  ~FormWait();
  FormWait(const FormWait&) = delete;
  FormWait& operator=(const FormWait&) = delete;

  // False when another call of the form still waits: this one must not run.
  bool Started() const { return started_; }
  // The form was closed since this call started.
  bool Cancelled() const;

 private:
  QPointer<VelmarDialog> form_;
  QPointer<QLabel> line_;
  QString text_;
  bool started_ = false;
  unsigned closings_ = 0;
};

}  // namespace velmar
