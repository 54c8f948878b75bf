#pragma once
#include <QString>
#include <functional>
#include <string>

#include "kiosk/forms/UFrmUrlTest_Rules.h"
#include "kiosk/forms/VelmarDialog.h"
#include "kiosk/net/HttpClient.h"

class QLabel;
class QPushButton;

namespace velmar {

// "网页测试": fetches one address with a plain GET and shows what came back:
// the status, the type and the size of the reply, and the picture when it
// is one. It shows no page and runs no script.
class TFrmUrlTest : public VelmarDialog {
  Q_OBJECT
 public:
  explicit TFrmUrlTest(QWidget* parent = nullptr, PumpHook pump = {});

  std::string FUrl;
  std::string FTitle;
  // The GET; the default goes to the network with short time-outs.
  std::function<HttpReply(const std::string& url)> fetch;

  // Fetches FUrl and shows the outcome; runs once the form is shown.
  void Load();
  // The last fetch's outcome, as lbl_status shows it.
  QString StatusText() const;
  bool ShowsPicture() const;

  QLabel* lbl_url = nullptr;
  QLabel* lbl_status = nullptr;
  QLabel* img_page = nullptr;
  QPushButton* Panel1 = nullptr;  // "点击关闭"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PumpHook pump_;
};

}  // namespace velmar
