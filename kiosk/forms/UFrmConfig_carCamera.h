#pragma once
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "kiosk/devices/UnitModbusTcp.h"
#include "kiosk/devices/UnitPLC_XinJe.h"
#include "kiosk/forms/UFrmConfig_carCamera_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmar {

class TFrmUrlTest;

// "系统设置": the kiosk's local device settings (plate and video cameras, the
// weight service and its rate, the light-curtain source, inputs and rate),
// with their checks, defaults and tests. It writes no file: the opener takes
// the values back when it was confirmed.
class TFrmConfig_carCamera : public VelmarDialog {
  Q_OBJECT
 public:
  explicit TFrmConfig_carCamera(QWidget* parent = nullptr, PumpHook pump = {});
  ~TFrmConfig_carCamera() override;

  bool FAccepted = false;
  std::string FLogoUrl;
  // The form's own PLC and TCP client for the curtain test; the client's
  // time-outs bound the test.
  TPLC_XinJe plc;
  TModbusTcpClient plcClient;
  // Speaks the voice test; the default is the kiosk's speech.
  std::function<bool(std::string_view)> speak;
  // Runs a web test window; the default shows it modally. Tests answer it.
  std::function<void(TFrmUrlTest&)> runUrlTest;

  void SetValues(const DeviceSettings& v);
  DeviceSettings Values() const;

  void BtnYesClick();
  void BtnDefaultClick();
  void BtnServerIpClick();
  void BtnWebTestClick();
  void BtnSpVoiceClick();
  void BtnRasterTestClick();

  QLineEdit* edt_leftIp = nullptr;
  QCheckBox* ckb_leftIp = nullptr;
  QLineEdit* edt_rightIp = nullptr;
  QCheckBox* ckb_rightIp = nullptr;
  QLineEdit* edt_midIp = nullptr;
  QLineEdit* edt_midIp2 = nullptr;
  QCheckBox* ckb_midIp = nullptr;
  QLineEdit* edt_weightIp = nullptr;
  QLineEdit* edt_weightIPRate = nullptr;
  QLineEdit* edt_rasterIp = nullptr;
  QCheckBox* ckb_rasterIP = nullptr;
  QLineEdit* edt_rasterIPRate = nullptr;
  QComboBox* edt_raster1 = nullptr;
  QComboBox* edt_raster2 = nullptr;
  QLineEdit* edt_rasterTest = nullptr;
  QPushButton* BtnYes = nullptr;
  QPushButton* BtnCancle = nullptr;
  QPushButton* BtnDefault = nullptr;
  QPushButton* BtnServerIp = nullptr;
  QPushButton* BtnWebTest = nullptr;
  QPushButton* BtnSpVoice = nullptr;
  QPushButton* BtnRasterTest = nullptr;

 protected:
  void ResetResult() override;

 private:
  void OpenUrlTest(const std::string& title, const std::string& url);
  void ColourCurtain(QComboBox* box, const std::string& state);

  PumpHook pump_;
  bool curtainTestRuns_ = false;
};

}  // namespace velmar
