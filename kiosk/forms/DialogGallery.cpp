#include "kiosk/forms/DialogGallery.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <string>

#include "common/DecimalText.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/partners/UnitInternalTransfer.h"

#include "kiosk/forms/UFrmBaseClassWeigh.h"
#include "kiosk/forms/UFrmBaseWeightList.h"
#include "kiosk/forms/UFrmCarKeyboard.h"
#include "kiosk/forms/UFrmChoiseMessage3.h"
#include "kiosk/forms/UFrmConfig_carCamera.h"
#include "kiosk/forms/UFrmConfig_scalora.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside.h"
#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFCMaterialCar.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "kiosk/forms/UFrmOKMessage.h"
#include "kiosk/forms/UFrmPasswordUpdate.h"
#include "kiosk/forms/UFrmUrlTest.h"
#include "kiosk/forms/UFrmVersion.h"
#include "kiosk/forms/UFrmWeightUrl.h"

namespace velmar {

// Each name here needs a branch in MakeDialog() that compares against exactly the same spelling,
// case included. A name added only here makes MakeDialog() return null, and a branch added only
// there works but is not listed.
QStringList DialogNames() {
  return {QStringLiteral("TFrmChoiseMessage"),
          QStringLiteral("TFrmChoiseMessage3"),
          QStringLiteral("TFrmOKMessage"),
          QStringLiteral("TFrmPasswordUpdate"),
          QStringLiteral("TFrmTareWeighUpdate"),
          QStringLiteral("TFrmCarKeyboard"),
          QStringLiteral("TFrmBaseWeightList"),
          QStringLiteral("TFrmConfig_carCamera"),
          QStringLiteral("TFrmUrlTest"),
          QStringLiteral("TFrmConfig_scalora"),
          QStringLiteral("TFrmWeightUrl"),
          QStringLiteral("TFrmVersion"),
          QStringLiteral("TFrmNFC"),
          QStringLiteral("TFrmNFCShip"),
          QStringLiteral("TFrmNFCCheck"),
          QStringLiteral("TFrmHarlo2_ShipOutside"),
          QStringLiteral("TFrmNFCMaterialCar"),
          QStringLiteral("TFrmBaseClassWeigh")};
}

namespace {

// A working day at one weighbridge as the back office lists it: trucks that
// left, trucks still on site, a sales pick-up and an outside ship.
ListPage SampleRecordPage() {
  // Weights are kept as text so that a truck still on site can leave its second and net weights
  // blank. Net is typed in, not calculated, so a changed weight needs its net changed by hand: in
  // the first row 35.42 - 14.86 = 20.56.
  struct Sample {
    const char* plate;
    const char* flow;
    // "2" marks a truck that has left and gets the leaving columns filled below; "1" marks one
    // still on site, whose row ends with its first weighing.
    const char* flag;
    const char* first;
    const char* second;
    const char* net;
    // Must be HH:MM:SS with leading zeros, because the leaving time is worked out from fixed
    // character positions.
    const char* time;
  } samples[] = {
      {"闽A12345", "", "2", "35.42", "14.86", "20.56", "08:02:11"},
      {"闽A6D721", "30销售提货", "2", "48.1", "16.35", "31.75", "08:20:45"},
      {"闽C87215", "", "1", "33.08", "", "", "08:41:03"},
      {"闽D00913", "40外船过磅", "2", "51.3", "17.02", "34.28", "09:05:37"},
      {"闽A1Q558", "01内转称重", "2", "29.66", "13.4", "16.26", "09:31:20"},
      {"闽E55120", "32仓库调拨", "1", "41.27", "", "", "09:58:02"},
      {"闽A90231", "", "2", "38.9", "15.11", "23.79", "10:14:49"},
      {"闽B33K08", "22二期原料收料", "2", "46.05", "16.8", "29.25", "10:40:16"},
      {"闽A77162", "", "1", "27.5", "", "", "11:02:58"},
      {"闽F21809", "30销售提货", "2", "49.74", "17.26", "32.48", "11:27:33"},
      {"闽A30517", "02重车复磅", "2", "44.12", "44.09", "0.03", "13:05:09"},
      {"闽G61120", "", "2", "36.6", "14.92", "21.68", "13:44:27"},
  };
  ListPage page;
  // Both flags are set so the page stands for a list that was fetched and understood.
  page.readable = page.accepted = true;
  double sum = 0;
  int n = 0;
  for (const Sample& s : samples) {
    ++n;
    ListRow r;
    const std::string no = std::to_string(n);
    const std::string at = std::string("2026-12-15 ") + s.time;
    r[kColId] = std::to_string(1200 + n);
    r[kColCarNo] = s.plate;
    // The padding keeps the running number at two digits up to 99: row 1 gives JC20261215001 and
    // row 10 gives JC20261215010.
    r[kColArriveNo] = "JC202612150" + std::string(no.size() < 2 ? "0" : "") + no;
    r[kColArriveType] = s.flow;
    r[kColArriveTime] = r[kColArriveWeighTime] = at;
    r[kColArriveWeight] = r[kColFirstWeight] = s.first;
    r[14] = r[31] = "一号磅";
    r[kColFlag] = s.flag;
    r[kColMark] = "0";
    // Every third row goes without a card number, so the list also shows blank cells: rows 3, 6, 9
    // and 12.
    if (n % 3 != 0) {
      char card[16];
      // Multiplying by the row number gives each row a different card, the same on every run. Row
      // 1 is 00B1E28F: eight digits and the terminator, which fit the 16 characters.
      std::snprintf(card, sizeof card, "%08X", 0x00B1C3A0u + static_cast<unsigned>(n) * 7919u);
      r[15] = r[17] = card;
    }
    // The comparison goes through std::string because == on two char pointers would compare
    // addresses, not text.
    if (std::string(s.flag) == "2") {
      // Left about half an hour after the first weighing.
      const int minutes = ((s.time[0] - '0') * 10 + (s.time[1] - '0')) * 60 +
                          (s.time[3] - '0') * 10 + (s.time[4] - '0') + 24 + n;
      char leave[32];
      // The first row arrives at 08:02:11, so minutes is 482 + 24 + 1 = 507, which prints as
      // 08:27:11; the seconds are copied from the arrival. Nothing wraps at midnight, so an
      // arrival must be early enough to leave the same day. The latest one here, 13:44, leaves at
      // 14:20.
      std::snprintf(leave, sizeof leave, "2026-12-15 %02d:%02d:%s", minutes / 60, minutes % 60,
                    s.time + 6);
      r[kColLeaveTime] = r[kColLeaveWeighTime] = leave;
      r[kColSecondWeight] = s.second;
      r[kColNet] = s.net;
      sum += DecimalOr(s.net, 0);
    }
    page.rows.push_back(r);
  }
  // Only trucks that left are added up, nine of the twelve rows, for 210.08 in all.
  page.netSum = FormatDecimal(sum, 4);
  return page;
}

// A back office as a configured kiosk holds it, for the forms that show its
// state; it never goes to the network. Its folder goes when the program ends.
class SampleBackoffice {
 public:
  // One instance serves both the TFrmConfig_scalora and TFrmVersion dialogs, so a change made to
  // it through one form is still there when the next is built.
  static UnitScalora& Get() {
    static SampleBackoffice sample;
    return *sample.bo;
  }

 private:
  SampleBackoffice() {
    const std::filesystem::path dir = dir_.path().toStdString();
    log.emplace(dir / "Log");
    bo.emplace(SystemTime(), *log, PumpHook{}, dir, "sample");
    bo->SetServer("http://192.168.4.99:22570/", "Admin", "", false);
    bo->Device.deviceId = "6F2A9C1E-4B7D-4E0A-9C3B-52D18E7A0F41";
    bo->Device.loadometerNo = "A01";
    bo->Device.loadometerName = "一号磅 东门";
    bo->Device.loadometerPhone = "0591-8765432";
    bo->Device.tMark = "3";
    auto set = [this](std::string_view code, const char* value) {
      // A code the back office does not know yields null and is passed over, leaving the other
      // settings to be applied.
      if (TSCBaseConfig* c = bo->FindBaseConfig(code)) c->configName = value;
    };
    set("Download", "http://192.168.4.99:22570/download/");
    set("DownloadVersion", "21.08.01.01");
  }
  // The order of these three members matters. They are destroyed in reverse, so the back office
  // goes first, then the log it was given, and the folder holding both their files is removed
  // last. The optionals let the constructor body work out the path before building them.
  QTemporaryDir dir_;
  std::optional<LogUnit> log;
  std::optional<UnitScalora> bo;
};

// An internal-transfer system that is not there (nothing listens on its
// port): the shift-tare form shows it cannot tell the shift. Its folder goes
// when the program ends.
class SampleTransfer {
 public:
  static UnitInternalTransfer& Get() {
    static SampleTransfer sample;
    return *sample.transfer;
  }

 private:
  SampleTransfer() {
    const std::filesystem::path dir = dir_.path().toStdString();
    log.emplace(dir / "Log");
    transfer.emplace(SystemTime(), *log, PumpHook{}, dir, "sample");
    transfer->SetServer("http://127.0.0.1:1/", "sample", "sample", "30", false);
  }
  // Declared first for the same reason as in SampleBackoffice: the folder must outlast the log and
  // the client that were given paths inside it.
  QTemporaryDir dir_;
  std::optional<LogUnit> log;
  std::optional<UnitInternalTransfer> transfer;
};

// Answers no to everything: a screenshot asks nothing.
class SilentOperator : public OperatorPort {
 public:
  void Message(std::string_view, MessageKind) override {}
  bool Ask(std::string_view, QuestionKind) override { return false; }
  bool Password(std::string_view) override { return false; }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view, bool) override { return std::nullopt; }
};
// The card forms on show: no system behind them, nothing to weigh.
CardFormHost& CardHost() {
  // Static because the card forms are returned to the caller and go on using the host after the
  // function that built them has ended.
  static IdleCardHost host;
  return host;
}

// A weighing card form for a truck weighing in, with a message shown.
template <typename F>
std::unique_ptr<QDialog> CardForm(const QString& text, const char* sample) {
  // F can be any form with this constructor and these members; the result converts to a QDialog
  // pointer on return. A text from the caller replaces the sample message.
  auto form = std::make_unique<F>(nullptr, CardClients{}, CardHost());
  form->edt_carNo->setText(QStringLiteral("闽A12345"));
  form->lbl_inputPlate->setText(QStringLiteral("进场过磅"));
  form->ShowCardId("0000ABCD");
  form->ShowMessage(text.isEmpty() ? std::string(sample) : text.toStdString());
  return form;
}

// Open outside-ship notes, loading and unloading, some without goods.
std::vector<TKT2WhDeliver> SampleShips(int count) {
  static constexpr const char* kShips[] = {
      "远航号", "海丰8",       "闽运1号", "中远海运长江之星二号",
      "鑫海",   "东方明珠266", "福顺",    "泰和号"};
  std::vector<TKT2WhDeliver> notes;
  for (int i = 0; i < count; ++i) {
    TKT2WhDeliver n;
    n.id = "N" + std::to_string(i + 1);
    n.deliverNo = "FH" + std::to_string(20261200 + i);
    n.carNumber = kShips[i % 8];
    // There are eight names, so from the ninth note on a number keeps them distinct: i = 8 gives
    // 远航号1. The default of nine ships therefore shows one such name.
    if (i >= 8) n.carNumber += std::to_string(i / 8);
    n.goodsId = "G" + std::to_string(i % 5);
    // Blank for i = 6, 13 and so on; otherwise odd notes carry 铁矿石 and even ones 废钢.
    n.goodsName = i % 7 == 6 ? "" : (i % 2 ? "铁矿石" : "废钢");
    n.flag = "1";
    n.mark = i % 3 ? "2" : "3";
    notes.push_back(std::move(n));
  }
  return notes;
}

}  // namespace

// What text means depends on the dialog: a message, a plate, an expected weight, a list argument
// or a number of entries. Several branches ignore it. Where a sample is provided, an empty text
// selects it.
std::unique_ptr<QDialog> MakeDialog(const QString& name, const QString& text) {
  // Takes the box by value, so ownership passes through the lambda, and accepts any box type that
  // has an FMessage.
  auto message = [&](auto box, const char* sample) -> std::unique_ptr<QDialog> {
    box->FMessage = text.isEmpty() ? QString::fromUtf8(sample) : text;
    return box;
  };
  if (name == QStringLiteral("TFrmChoiseMessage"))
    return message(std::make_unique<TFrmChoiseMessage>(), "未过磅,确定下地磅吗？");
  if (name == QStringLiteral("TFrmChoiseMessage3"))
    return message(std::make_unique<TFrmChoiseMessage3>(),
                   "该车辆已有一条未完成的过磅记录，是否作废后重新称重？");
  if (name == QStringLiteral("TFrmOKMessage"))
    return message(std::make_unique<TFrmOKMessage>(), "请拿小票下磅,没有则联系管理员补打");
  if (name == QStringLiteral("TFrmPasswordUpdate")) return std::make_unique<TFrmPasswordUpdate>();
  if (name == QStringLiteral("TFrmTareWeighUpdate")) {
    auto pad = std::make_unique<TFrmTareWeighUpdate>();
    pad->SetCaption(QStringLiteral("重量"));
    // Here text is the expected value, not the message, and stays empty when none is given.
    pad->FExpected = text.toStdString();
    return pad;
  }
  if (name == QStringLiteral("TFrmCarKeyboard")) {
    auto keyboard = std::make_unique<TFrmCarKeyboard>();
    keyboard->edt_carNumber->setText(text.isEmpty() ? QStringLiteral("闽A12345") : text);
    return keyboard;
  }
  if (name == QStringLiteral("TFrmBaseWeightList")) {
    auto list = std::make_unique<TFrmBaseWeightList>(nullptr, nullptr, text);
    list->Fill(SampleRecordPage());
    return list;
  }
  if (name == QStringLiteral("TFrmConfig_carCamera")) {
    auto form = std::make_unique<TFrmConfig_carCamera>();
    DeviceSettings v;
    // Defaults go in first so that the sample values below have the last word.
    ApplyDeviceDefaults(v);
    v.curtainSource = "192.168.1.50";
    v.weightRate = "700";
    v.curtainRate = "900";
    v.curtain1Input = "X1";
    v.curtain2Input = "X12";
    form->SetValues(v);
    return form;
  }
  if (name == QStringLiteral("TFrmUrlTest")) {
    auto form = std::make_unique<TFrmUrlTest>();
    form->FTitle = "测试打开 - logo图片";
    form->FUrl = "http://192.168.4.99:22570/logo.jpg";
    // The sample shows the page as a reply would leave it, without fetching.
    form->fetch = [](const std::string&) {
      QImage logo(360, 140, QImage::Format_RGB32);
      logo.fill(QColor(0x1F, 0x4E, 0x8C));
      QPainter painter(&logo);
      painter.setPen(Qt::white);
      painter.setFont(KioskFont(44, true));
      painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("无人地磅"));
      // The painter has to let go of the image before it is saved.
      painter.end();
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      logo.save(&buffer, "JPG");
      HttpReply r;
      r.ok = true;
      r.status = 200;
      r.contentType = "image/jpeg";
      r.body = bytes.toStdString();
      return r;
    };
    return form;
  }
  if (name == QStringLiteral("TFrmConfig_scalora")) {
    auto form = std::make_unique<TFrmConfig_scalora>(nullptr, SampleBackoffice::Get());
    return form;
  }
  if (name == QStringLiteral("TFrmWeightUrl")) {
    auto form = std::make_unique<TFrmWeightUrl>();
    form->FCurrentUrl = "http://192.168.4.99:22570/";
    form->FExternalUrl = "http://weigh.example.com:22560/";
    return form;
  }
  if (name == QStringLiteral("TFrmVersion")) {
    // Static so that it outlives the returned form, which is given it to put its questions to.
    static SilentOperator silent;
    auto form = std::make_unique<TFrmVersion>(nullptr, SampleBackoffice::Get(), silent,
                                              std::filesystem::path("/nonexistent"));
    form->FVersionTag = "21.07.07.83";
    return form;
  }
  if (name == QStringLiteral("TFrmNFC"))
    return CardForm<TFrmNFC>(text, "该卡为船绑物料，本页面为内转刷卡【非卸船】");
  if (name == QStringLiteral("TFrmNFCShip"))
    return CardForm<TFrmNFCShip>(text, " 船号:船-7 商品:铁矿 卸载地:一号码头 备注:无 【一期】");
  if (name == QStringLiteral("TFrmNFCCheck")) {
    auto check = std::make_unique<TFrmNFCCheck>(nullptr, CardClients{}, CardHost());
    check->ShowCardId("0000ABCD");
    check->ShowMessage(
        text.isEmpty()
            ? std::string("0000043981 商品:铁矿 启运地:一号码头 备注:无 【一期】【已过磅】")
            : text.toStdString());
    return check;
  }
  if (name == QStringLiteral("TFrmHarlo2_ShipOutside")) {
    // text: how many ships are open (9 unless given).
    OutsideShipPorts ports;
    auto ship = std::make_unique<TFrmHarlo2_ShipOutside>(nullptr, std::move(ports));
    // toInt() yields 0 for text that is not a number, so such a text, like "0", shows the form
    // with no ships.
    ship->Preset(SampleShips(text.isEmpty() ? 9 : text.toInt()));
    ship->edt_carNo->setText(QStringLiteral("闽A12345"));
    ship->lbl_inputPlate->setText(QStringLiteral("进场过磅"));
    return ship;
  }
  if (name == QStringLiteral("TFrmNFCMaterialCar")) {
    // text: how many unloading places have tiles (9 unless given).
    static constexpr const char* kPlaces[] = {"一号堆场", "二号料仓",   "三号码头", "原料库",
                                              "烧结车间", "炼铁厂东门", "焦化",     "成品库"};
    std::vector<TITBaseInLoadGood> places;
    const int count = text.isEmpty() ? 9 : text.toInt();
    for (int i = 0; i < count; ++i) {
      TITBaseInLoadGood p;
      p.loadId = "P" + std::to_string(i + 1);
      p.loadName = kPlaces[i % 8];
      // Same numbering as for the ships: the ninth place, i = 8, becomes 一号堆场1.
      if (i >= 8) p.loadName += std::to_string(i / 8);
      p.loadGoodCount = "1";
      places.push_back(std::move(p));
    }
    auto form = std::make_unique<TFrmNFCMaterialCar>(nullptr, CardClients{}, CardHost(), false);
    form->Preset(std::move(places));
    form->edt_carNo->setText(QStringLiteral("闽A12345"));
    form->lbl_inputPlate->setText(QStringLiteral("进场过磅"));
    return form;
  }
  if (name == QStringLiteral("TFrmBaseClassWeigh")) {
    // The weighbridge number and name repeat those of SampleBackoffice, so the gallery shows one
    // and the same weighbridge; the last two ports are left empty.
    auto tare = std::make_unique<TFrmBaseClassWeigh>(
        nullptr, ShiftTarePorts{SampleTransfer::Get(), "A01", "一号磅 东门", {}, {}});
    tare->edt_carNo->setText(QStringLiteral("闽A12345"));
    tare->edt_tareWeigh->setText(QStringLiteral("15.36"));
    tare->lbl_inputPlate->setText(QStringLiteral("进场过磅"));
    return tare;
  }
  // An unknown name is not an error here; the caller has to check for null.
  return nullptr;
}

}  // namespace velmar
