// How long a truck waits for its ticket: from the printer call to the PDF
// handed to lp (a fake lp that notes the moment it starts) through the warm
// LibreOffice, first and following tickets, beside a bare cold LibreOffice
// conversion of the same filled workbook, all in the same run; then, when
// asked, a long day of tickets with the warm instance's resident memory as
// it goes and how often it was replaced. Prints figures; asserts nothing.
//
//   bench_tickets [RUNS] [DAY_TICKETS]
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/velmarQRCode.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"

namespace fs = std::filesystem;
using namespace velmar;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

double WallMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(const std::string& what, const std::vector<double>& v) {
  std::cout << what << ": median " << Median(v) << " ms, min "
            << *std::min_element(v.begin(), v.end()) << " ms, max "
            << *std::max_element(v.begin(), v.end()) << " ms\n";
}

// Keeps a copy of the filled workbook and returns at once.
class KeepOutput : public TicketOutput {
 public:
  fs::path keep;
  bool Available(TicketMode) override { return true; }
  bool Deliver(TicketMode, const fs::path& workbook, std::string_view, std::string_view,
               std::string&) override {
    fs::copy_file(workbook, keep, fs::copy_options::overwrite_existing);
    return true;
  }
};

TSCBaseWeight Weight() {
  TSCBaseWeight r;
  r.carNo = "苏A12345";
  r.arriveNo = "A20240101-7";
  r.arriveWeighTime = "2024-01-01 08:00:00";
  r.arriveWeighAmount = "30.5";
  r.loadometerNo1 = "1号磅";
  r.printTime = "2024-01-01 08:30:00";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto dir = MakePrivateDir("velmar-bench-tickets-");
  if (!dir) return 1;
  fs::path work = *dir;
  std::string error;
  if (!WriteTicketTemplates(work / "Excel", error)) {
    std::cerr << error << "\n";
    return 1;
  }
  fs::create_directories(work / "bin");
  fs::path stamp = work / "bin" / "lp.started";
  {
    std::ofstream lp(work / "bin" / "lp");
    lp << "#!/bin/sh\ndate +%s%N > \"$(dirname \"$0\")/lp.started\"\n";
  }
  fs::permissions(work / "bin" / "lp", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  setenv("PATH", ((work / "bin").string() + ":" + (path ? path : "")).c_str(), 1);

  LogUnit log(work / "Log");
  TicketEnvironment env(SystemTime(), log);
  env.setting = [](std::string_view code) {
    return code == "printSubTitle" ? std::string("1") : std::string();
  };
  env.saveQr = [](const fs::path& f, std::string_view t, int w, int h) {
    return SaveQRCodeBitmap(f, t, w, h);
  };
  env.newSheet = [] { return std::make_unique<XlsxSheet>(); };

  // The kiosk's output: a warm instance of the bench's own program folder,
  // ended with the output.
  LibreOfficeOptions warmOptions;
  warmOptions.warm = true;
  warmOptions.stopWarmWithOutput = true;
  warmOptions.officeDir = work / "Office";
  LibreOfficeOutput lo(warmOptions);
  KeepOutput keep;
  keep.keep = work / "filled.xlsx";
  TicketEnvironment fillEnv = env;
  fillEnv.output = &keep;
  TicketPrinters fill(fillEnv, work / "Excel");
  env.output = &lo;
  TicketPrinters printers(env, work / "Excel");

  fs::path bareProfile = work / "bare-profile";
  std::string bareUrl = "-env:UserInstallation=file://" + bareProfile.string();
  auto bare = [&] {
    auto t0 = std::chrono::steady_clock::now();
    ProgramResult r = RunProgram({"soffice", bareUrl, "--headless", "--convert-to", "pdf",
                                  "--outdir", (work / "bare").string(), keep.keep.string()},
                                 std::chrono::seconds(120));
    if (r.status != 0) std::cerr << "bare conversion failed: " << r.output << "\n";
    return Ms(std::chrono::steady_clock::now() - t0).count();
  };
  // Two workbooks in one LibreOffice run: the second costs what a ticket
  // would cost an instance that is already running.
  auto bareTwo = [&] {
    fs::copy_file(keep.keep, work / "filled2.xlsx", fs::copy_options::overwrite_existing);
    auto t0 = std::chrono::steady_clock::now();
    RunProgram({"soffice", bareUrl, "--headless", "--convert-to", "pdf", "--outdir",
                (work / "bare").string(), keep.keep.string(), (work / "filled2.xlsx").string()},
               std::chrono::seconds(120));
    return Ms(std::chrono::steady_clock::now() - t0).count();
  };
  auto ticket = [&] {
    TSCBaseWeight r = Weight();
    fs::remove(stamp);
    double t0 = WallMs();
    bool ok = printers.PrintArriveTicket("PrintOut", "", &r);
    std::ifstream in(stamp);
    long long ns = 0;
    in >> ns;
    if (!ok || ns == 0) {
      std::cerr << "ticket failed\n";
      return -1.0;
    }
    return ns / 1e6 - t0;
  };
  auto ownWork = [&] {
    TSCBaseWeight r = Weight();
    auto t0 = std::chrono::steady_clock::now();
    fill.PrintArriveTicket("PrintOut", "", &r);
    return Ms(std::chrono::steady_clock::now() - t0).count();
  };

  // The first ticket starts the instance (and builds its profile).
  double first = ticket();
  // One untimed round of the rest: the first start of a profile builds it.
  ownWork();
  bare();
  std::vector<double> tickets, bares, twos, own;
  for (int i = 0; i < runs; ++i) {
    own.push_back(ownWork());
    tickets.push_back(ticket());
    bares.push_back(bare());
    twos.push_back(bareTwo());
  }
  std::cout << "ticket 进场过磅单 with QR, " << runs << " runs each, interleaved\n";
  std::cout << "first ticket (starts the warm instance): " << first << " ms\n";
  Report("following ticket -> PDF handed to lp", tickets);
  Report("bare soffice --convert-to pdf       ", bares);
  Report("bare conversion of two workbooks    ", twos);
  Report("own work (copy, fill, QR, save)     ", own);
  std::cout << "ratio following ticket / bare conversion: " << Median(tickets) / Median(bares)
            << " (aim: under 0.15)\n";
  // Peak memory of the instance: the largest high-water mark in its group.
  long peakKb = 0;
  if (auto pid = lo.Warm()->Running()) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (getpgid(std::stoi(name)) != *pid) continue;
      std::ifstream status(e.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKb = std::max(peakKb, std::stol(line.substr(6)));
    }
  }
  std::cout << "warm instance peak memory: " << peakKb / 1024 << " MiB\n";

  int day = 0;
  if (argc > 2) std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), day);
  if (day > 0) {
    const auto& w = lo.Warm()->Options();
    std::cout << "a day of " << day << " tickets (replaced after " << w.maxConversions
              << " conversions or past " << (w.memoryCeiling >> 20) << " MiB resident)\n";
    auto instance = lo.Warm()->Running();
    int replaced = 0, failed = 0;
    std::uint64_t most = 0;
    std::vector<double> waits, afterChange;
    std::vector<int> firstAfter;
    for (int i = 1; i <= day; ++i) {
      const double wait = ticket();
      if (wait < 0) ++failed;
      waits.push_back(wait);
      const std::uint64_t now = lo.Warm()->ResidentBytes();
      most = std::max(most, now);
      if (auto pid = lo.Warm()->Running(); pid != instance) {
        ++replaced;
        instance = pid;
        // The next ticket is the new instance's first.
        firstAfter.push_back(i + 1);
      }
      if (!firstAfter.empty() && firstAfter.back() == i) afterChange.push_back(wait);
      if (i % 100 == 0 || i == day)
        std::cout << "  after " << i << " tickets: " << (now >> 20) << " MiB resident, " << replaced
                  << " replaced\n";
    }
    std::cout << "most resident " << (most >> 20) << " MiB; " << failed << " tickets failed\n";
    Report("day ticket -> PDF handed to lp      ", waits);
    if (!afterChange.empty()) Report("first ticket of a new instance      ", afterChange);
  }
  // The instance's process id lives in the work folder: the instance is
  // ended before the folder goes.
  lo.Warm()->Stop();
  fs::remove_all(work);
  return 0;
}
