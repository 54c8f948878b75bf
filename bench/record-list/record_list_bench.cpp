// The weighing-record list against the fake back office on loopback,
// offscreen, as the kiosk runs it (the back office's waits pump the
// window's events). For a page of N records: how long "查询" takes until the
// rows are drawn, the longest stretch the window's thread was held
// meanwhile (a 5 ms heartbeat on it), and the process's resident memory
// before the list opened, with the page shown, after it closed, and after
// the allocator was asked to give back what it keeps free.
//
//   bench_record_list [N ...]   (default 100 1000 10000 100000)
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/qt/QtExecutor.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmBaseWeightList.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/net/JsonReaders.h"
#include "tests/support/WindowHold.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace {

using namespace velmar;

struct SilentOperator : OperatorPort {
  void Message(std::string_view, MessageKind) override {}
  bool Ask(std::string_view, QuestionKind) override { return false; }
  bool Password(std::string_view) override { return false; }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view, bool) override { return std::nullopt; }
};

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// A day's records as the back office lists them: trucks that left and
// trucks still on site, with every field the list shows.
std::string Page(int records) {
  std::string body = R"({"code":0,"data":{"list":[)";
  for (int i = 0; i < records; ++i) {
    const bool left = i % 3 != 0;
    const std::string n = std::to_string(100000 + i);
    const std::string at = "2026-12-18 08:15:30";
    ordered_json w = {{"id", n},
                      {"carNo", "闽A" + n.substr(1)},
                      {"arriveNo", "JC2026121" + n},
                      {"arriveSerial", "a3f1c2d4-" + n},
                      {"arriveType", "30销售提货"},
                      {"arriveTime", at},
                      {"arriveWeighTime", at},
                      {"arriveWeighAmount", "35.52"},
                      {"loadometerNo1", "LB01"},
                      {"loadometerName1", "一号磅"},
                      {"nfcId", "00BC614E"},
                      {"leaveTime", left ? "2026-12-18 17:40:00" : ""},
                      {"leaveWeighTime", left ? "2026-12-18 17:40:00" : ""},
                      {"leaveWeighAmount", left ? "15.25" : ""},
                      {"realQuantity", left ? "20.27" : ""},
                      {"loadometerNo2", left ? "LB01" : ""},
                      {"loadometerName2", left ? "一号磅" : ""},
                      {"tFlag", left ? "2" : "1"},
                      {"tMark", "0"},
                      {"externalCode", "XS2026121" + n}};
    body += (i ? "," : "") + w.dump();
  }
  return body + "]}}";
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000, 10000, 100000};

  const auto dir =
      std::filesystem::temp_directory_path() / ("bench_record_list_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string password = Md5Lower("bench");
  fake::FakeBackoffice fake(
      ordered_json{{"users", {{{"username", "Admin"}, {"password", password}}}}});
  if (!fake.Start(0)) {
    std::fprintf(stderr, "the fake back office did not start\n");
    return 1;
  }
  LogUnit log(dir / "Log");
  UnitScalora bo(SystemTime(), log, QtEventPump(), dir);
  bo.SetServer(fake.BaseUrl(), "Admin", password, false);
  SilentOperator op;

  // Qt's first form and first paint (type, style) cost their own memory
  // once: a small list is shown and closed before anything is measured.
  sizes.insert(sizes.begin(), 100);
  bool warmUp = true;
  std::printf("%8s  %9s  %12s  %10s  %10s  %10s  %10s  %s\n", "records", "query ms", "longest hold",
              "RSS before", "RSS shown", "RSS closed", "RSS trimmed", "shown");
  for (int records : sizes) {
    fake::PeerFault page;
    page.path = "api/sys/getBaseWeightPage";
    page.body = Page(records);
    page.times = 1;
    const double replyMb = static_cast<double>(page.body->size()) / (1 << 20);
    fake.ClearFaults();
    fake.AddFault(std::move(page));
    malloc_trim(0);
    const double before = ResidentMb();
    BaseWeightListPorts ports{bo, op, {}, dir / "Gridswidth.ini", nullptr};
    auto form = std::make_unique<TFrmBaseWeightList>(nullptr, &ports);
    form->show();
    QApplication::processEvents();
    form->edt_pageSize->setText(QString::number(records));

    WindowHold hold;
    hold.Start();
    form->SBtnSearch->click();
    form->repaint();
    QApplication::processEvents();
    const qint64 took = hold.ElapsedMs();
    const qint64 longest = hold.StopMs();
    const double shown = ResidentMb();
    const std::string said = form->DataRows() == records
                                 ? std::to_string(form->DataRows()) + " rows"
                                 : form->lbl_queryFailed->text().toStdString();
    // The fake back office's copy of the reply is not the kiosk's.
    fake.ClearFaults();
    form->reject();
    form.reset();
    QApplication::processEvents();
    const double closed = ResidentMb();
    malloc_trim(0);
    const double trimmed = ResidentMb();
    if (std::exchange(warmUp, false)) continue;
    std::printf(
        "%8d  %9lld  %9lld ms  %7.1f MB  %7.1f MB  %7.1f MB  %7.1f MB  %s (%.1f MB reply)\n",
        records, static_cast<long long>(took), static_cast<long long>(longest), before, shown,
        closed, trimmed, said.c_str(), replyMb);
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
