#pragma once
#include <QObject>
#include <optional>
#include <vector>

namespace velmar {

// A finger often lands twice where it meant to tap once. When the first tap
// opens a form, the second lands on whatever control of the new form lies
// under it (a second form opened on top, a button pressed unseen). So the
// press of a double tap whose first tap is still being handled goes nowhere,
// and so does its release.
class TapGuard : public QObject {
 public:
  // The application's guard, watching every input event from its first use.
  static TapGuard& Instance();

  // Held while the handler of a tap runs (it may open a form and wait in
  // it): a press that comes within the double-click interval of that tap's
  // release belongs to the same double tap and is dropped.
  class Opening {
   public:
    Opening();
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit TapGuard(QObject* parent) : QObject(parent) {}

  std::optional<unsigned long> lastRelease_;
  // The release times of the taps whose handlers run, innermost last.
  std::vector<std::optional<unsigned long>> opening_;
  bool dropRelease_ = false;
};

}  // namespace velmar
