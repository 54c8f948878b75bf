#pragma once
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/forms/UFrmBaseWeightList_Steps.h"
#include "kiosk/forms/VelmarDialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace velmar {

class BaseWeightListModel;
class GridKeyFilter;
class GridSearchBar;

// The weighing records of the own back office: search, reprint a ticket,
// void an old open first weighing. Opened with the plate on the scale.
class TFrmBaseWeightList : public VelmarDialog {
  Q_OBJECT
 public:
  // ports null: the list only shows what Fill gives it (screenshots).
  TFrmBaseWeightList(QWidget* parent, BaseWeightListPorts* ports, const QString& plate = {});
  ~TFrmBaseWeightList() override;

  // The grid's layout name in Gridswidth.ini.
  static std::string LayoutName() { return "TFrmBaseWeightList!@#AdvGrid1"; }

  // Shows a page of records: the rows, their numbers, buttons and the footer.
  void Fill(ListPage page);
  // Data rows shown (the footer row not counted); one blank row after a
  // failed query.
  int DataRows() const;
  const ListRow& StoredRow(int row) const;
  // The date before which open first weighings may be voided.
  const std::string& VoidLimitDate() const { return voidLimit_; }

  void SBtnSearchClick();
  void SBtnClearClick();
  // The reprint of a row's ticket, as the buttons and Ctrl+P do it.
  void ReprintRow(int row, std::string_view mode);
  // The double click on a row's first weight.
  void VoidRow(int row);

  QDateEdit* DTPorderdate = nullptr;
  QDateEdit* DTPorderdate2 = nullptr;  // shows no date at its minimum
  QLineEdit* edt_carNo = nullptr;
  QPushButton* BtnCarNo_XG = nullptr;
  QLineEdit* edt_arriveNo = nullptr;
  QLineEdit* edt_loadometerName = nullptr;
  QLineEdit* edt_loadometerNo = nullptr;  // hidden
  QLineEdit* edt_nfcUUid = nullptr;
  QLineEdit* Edt_nfcId = nullptr;  // hidden
  QLineEdit* edt_externalCode = nullptr;
  QLineEdit* edt_pageSize = nullptr;
  QComboBox* edt_arriveType = nullptr;
  QCheckBox* ckb1 = nullptr;
  QCheckBox* ckb2 = nullptr;
  QCheckBox* ckb_invalid = nullptr;
  QPushButton* SBtnSearch = nullptr;
  QPushButton* SBtnClear = nullptr;
  QPushButton* SBtnExit = nullptr;
  QTableView* AdvGrid1 = nullptr;
  // Over the grid after a failed query: that it failed, and why.
  QLabel* lbl_queryFailed = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildGrid();
  void BuildFixedColumns();
  // Lays the fixed columns' view over the grid's left edge, and the failed
  // query's message over the rows.
  void PlaceFixedColumns();
  // Widens the weighing number's and the flow's columns to their longest text.
  void WidenReadColumns();
  void ResetGrid();
  void ShowQueryFailed(const QString& text);
  void ButtonPressed(int row, int col);
  void BtnCarNo_XGClick();
  void LoadLayout();

  BaseWeightListPorts* ports_;
  BaseWeightListModel* model_ = nullptr;
  std::string voidLimit_;
  GridSearchBar* searchBar_ = nullptr;
  GridKeyFilter* gridKeys_ = nullptr;
  QTableView* fixed_ = nullptr;  // the fixed columns over the grid's left edge
};

}  // namespace velmar
