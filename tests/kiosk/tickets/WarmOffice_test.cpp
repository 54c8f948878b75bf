// Tickets through the warm LibreOffice: one instance for ticket after ticket,
// and every ticket still prints when two come at once or one workbook is
// broken. The suite's LibreOffice tests share the instance. (An instance that
// dies, hangs or cannot start: WarmOfficeFaults_test.cpp.)
#include <gtest/gtest.h>

#include <thread>

#include "tests/kiosk/tickets/WarmTicket.h"

namespace velmar {
namespace {

using test::WarmTicket;
using test::Weight;

TEST_F(WarmTicket, TicketAfterTicketInOneRunningInstance) {
  MakePrinters();
  TSCBaseWeight r = Weight("T0");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  auto first = Instance();
  ASSERT_TRUE(first) << "the first ticket leaves the instance running";
  for (int i = 1; i < 20; ++i) {
    r = Weight("T" + std::to_string(i));
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << i << Errors();
  }
  EXPECT_EQ(Jobs(), 20);
  EXPECT_EQ(Instance(), first) << "no ticket started another instance";
  EXPECT_NE(PrintedText().find("T19"), std::string::npos);
}

TEST_F(WarmTicket, TwoTicketsAtOnceBothPrint) {
  MakePrinters();
  TSCBaseWeight a = Weight("TWO-A"), b = Weight("TWO-B");
  bool okA = false, okB = false;
  std::thread other([&] { okA = printers->PrintArriveTicket("PrintOut", "", &a); });
  okB = printers->PrintArriveTicket("PrintOut", "", &b);
  other.join();
  EXPECT_TRUE(okA) << Errors();
  EXPECT_TRUE(okB) << Errors();
  EXPECT_EQ(Jobs(), 2);
}

// A workbook LibreOffice cannot read fails the ticket without touching the
// spooler, and the next ticket prints.
TEST_F(WarmTicket, AWorkbookItCannotOpenFailsAlone) {
  MakePrinters();
  test::WriteFile(tmp / "broken.xlsx", std::string("PK\x03\x04", 4) + "truncated");
  std::string error;
  EXPECT_FALSE(output->Deliver(TicketMode::Print, tmp / "broken.xlsx", "", "broken", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Jobs(), 0);
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  EXPECT_EQ(Jobs(), 1);
}

}  // namespace
}  // namespace velmar
