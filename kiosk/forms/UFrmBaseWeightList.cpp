/*
 * Lists weighing records in a grid where the operator can search, reprint and void them. A search
 * gathers the filter fields into a ListFilterInput, blanks the grid, asks the back office through
 * ports_ and passes the page to Fill() or the failure text to ShowQueryFailed(). showEvent() sets
 * the void limit and the first date anew, and done() saves the column layout and drops the rows.
 * Waiting for an answer can run the window's events and so replace the model's rows, which is why
 * reprinting and voiding work on copies. With null ports_ the form still opens, but it queries,
 * prints and voids nothing.
 */
#include "kiosk/forms/UFrmBaseWeightList.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QTableView>
#include <QVBoxLayout>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/qt/UMyUtils_qt.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/FormWait.h"
#include "kiosk/forms/UFrmBaseWeightList_Grid.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 760;
// Shared by the grid and the fixed view over it; with different heights their rows would not lie
// side by side.
constexpr int kRowHeight = 32;
// Room beside a column's caption for the header's margins and border.
constexpr int kCaptionPadding = 16;
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TFrmBaseWeightList::TFrmBaseWeightList(QWidget* parent, BaseWeightListPorts* ports,
                                       const QString& plate)
    : VelmarDialog(parent, QStringLiteral("TFrmBaseWeightList"), kWidth, kHeight), ports_(ports) {
  setWindowTitle(QStringLiteral("过磅单列表"));
  setFont(KioskFont(16));

  auto* root = new QVBoxLayout(this);
  auto* filters = new QGridLayout;
  root->addLayout(filters);
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromUtf8(name));
    return e;
  };
  auto label = [&](const char* text, int row, int col) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    filters->addWidget(l, row, col);
  };

  DTPorderdate = new QDateEdit(this);
  DTPorderdate->setObjectName(QStringLiteral("DTPorderdate"));
  DTPorderdate->setDisplayFormat(kDateFormat);
  // Read-only for the operator: showEvent() and a key combination in keyPressEvent() set it.
  DTPorderdate->setReadOnly(true);
  DTPorderdate2 = new QDateEdit(this);
  DTPorderdate2->setObjectName(QStringLiteral("DTPorderdate2"));
  DTPorderdate2->setDisplayFormat(kDateFormat);
  DTPorderdate2->setCalendarPopup(true);
  // Its minimum shows blank: no upper date in the query.
  DTPorderdate2->setSpecialValueText(QStringLiteral(" "));
  DTPorderdate2->setDate(QDate::currentDate());
  label("过磅日期", 0, 0);
  filters->addWidget(DTPorderdate, 0, 1);
  filters->addWidget(DTPorderdate2, 0, 2);

  edt_carNo = edit("edt_carNo");
  edt_carNo->setText(plate);
  BtnCarNo_XG = new QPushButton(QStringLiteral("改"), this);
  BtnCarNo_XG->setObjectName(QStringLiteral("BtnCarNo_XG"));
  BtnCarNo_XG->setFixedWidth(44);
  label("车 牌 号", 0, 3);
  auto* plateBox = new QHBoxLayout;
  plateBox->addWidget(edt_carNo);
  plateBox->addWidget(BtnCarNo_XG);
  filters->addLayout(plateBox, 0, 4);

  edt_arriveNo = edit("edt_arriveNo");
  label("称重序号", 0, 5);
  filters->addWidget(edt_arriveNo, 0, 6);

  edt_loadometerName = edit("edt_loadometerName");
  edt_loadometerName->setReadOnly(true);
  edt_loadometerNo = edit("edt_loadometerNo");
  // The hidden field carries the weighbridge number a search filters by; the visible one beside it
  // only shows the name.
  edt_loadometerNo->hide();
  label("地磅编号", 0, 7);
  filters->addWidget(edt_loadometerName, 0, 8);

  edt_nfcUUid = edit("edt_nfcUUid");
  Edt_nfcId = edit("Edt_nfcId");
  // Not typed into: a search writes here the card id that the filter worked out from the typed
  // number.
  Edt_nfcId->hide();
  label("nfc卡号", 1, 0);
  filters->addWidget(edt_nfcUUid, 1, 1, 1, 2);

  edt_externalCode = edit("edt_externalCode");
  label("关联单号", 1, 3);
  filters->addWidget(edt_externalCode, 1, 4);

  edt_arriveType = new QComboBox(this);
  edt_arriveType->setObjectName(QStringLiteral("edt_arriveType"));
  for (std::string_view flow : BaseWeightListFlows()) edt_arriveType->addItem(Q(flow));
  label("类型", 1, 5);
  filters->addWidget(edt_arriveType, 1, 6);

  edt_pageSize = edit("edt_pageSize");
  edt_pageSize->setText(QStringLiteral("500"));
  label("条数", 1, 7);
  filters->addWidget(edt_pageSize, 1, 8);

  auto* actions = new QHBoxLayout;
  ckb1 = new QCheckBox(QStringLiteral("在场"), this);
  ckb1->setObjectName(QStringLiteral("ckb1"));
  ckb2 = new QCheckBox(QStringLiteral("离场"), this);
  ckb2->setObjectName(QStringLiteral("ckb2"));
  ckb_invalid = new QCheckBox(QStringLiteral("含删除"), this);
  ckb_invalid->setObjectName(QStringLiteral("ckb_invalid"));
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumSize(110, 40);
    b->setFont(KioskFont(18, true));
    actions->addWidget(b);
    return b;
  };
  actions->addWidget(ckb1);
  actions->addWidget(ckb2);
  actions->addWidget(ckb_invalid);
  actions->addWidget(WaitLine());
  actions->addStretch();
  SBtnSearch = button("SBtnSearch", "查询");
  SBtnClear = button("SBtnClear", "清空");
  SBtnExit = button("SBtnExit", "退出");
  root->addLayout(actions);

  AdvGrid1 = new QTableView(this);
  AdvGrid1->setObjectName(QStringLiteral("AdvGrid1"));
  root->addWidget(AdvGrid1, 1);
  searchBar_ = new GridSearchBar(AdvGrid1, this);
  searchBar_->hide();
  root->addWidget(searchBar_);
  // Has to follow the search bar, which the grid's key filter takes as an argument.
  BuildGrid();

  connect(SBtnSearch, &QPushButton::clicked, this, [this] { SBtnSearchClick(); });
  connect(SBtnClear, &QPushButton::clicked, this, [this] { SBtnClearClick(); });
  connect(SBtnExit, &QPushButton::clicked, this, [this] { reject(); });
  connect(BtnCarNo_XG, &QPushButton::clicked, this, [this] { BtnCarNo_XGClick(); });
  connect(edt_carNo, &QLineEdit::returnPressed, this, [this] {
    if (!edt_carNo->text().trimmed().isEmpty()) SBtnSearchClick();
  });
  // A card reader types the number and ends with Return, into whichever of
  // the two fields has the focus; the number is used once.
  auto cardEntered = [this] {
    // Return in the page size field with no card number typed therefore does nothing.
    if (edt_nfcUUid->text().trimmed().isEmpty()) return;
    SBtnSearchClick();
    // Cleared only after the search, which reads the number from this field.
    edt_nfcUUid->clear();
  };
  connect(edt_nfcUUid, &QLineEdit::returnPressed, this, cardEntered);
  connect(edt_pageSize, &QLineEdit::returnPressed, this, cardEntered);
}

TFrmBaseWeightList::~TFrmBaseWeightList() = default;

// Builds the grid once, in an order that matters: the model comes before the fixed view that
// shares it, the fixed view before the saved widths that it must follow, and the failure label,
// gridKeys_ and model before ResetGrid(), whose Fill() uses all three.
void TFrmBaseWeightList::BuildGrid() {
  const auto& columns = BaseWeightListColumns();
  model_ = new BaseWeightListModel(this);
  AdvGrid1->setModel(model_);
  AdvGrid1->verticalHeader()->hide();
  AdvGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  AdvGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AdvGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  AdvGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  AdvGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  AdvGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  AdvGrid1->setStyleSheet(QStringLiteral("QTableView { gridline-color: black; }"));
  AdvGrid1->setItemDelegate(
      new BaseWeightListDelegate(AdvGrid1, [this](int row, int col) { ButtonPressed(row, col); }));
  AdvGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  FingerScrollBars(AdvGrid1);
  // A caption wider than its column's width widens the column: at the
  // kiosk's type the widths alone cut "称重序号" and its neighbours.
  const QFontMetrics captions(AdvGrid1->horizontalHeader()->font());
  // A width of 0 marks a column that is kept in the model but hidden. For the others, a width of
  // 60 with a caption measuring 70 pixels becomes 70 + 16 = 86.
  for (int c = 0; c < kListColumnCount; ++c) {
    const BaseWeightListColumn& col = columns[static_cast<std::size_t>(c)];
    if (col.width == 0)
      AdvGrid1->setColumnHidden(c, true);
    else
      AdvGrid1->setColumnWidth(
          c, std::max(col.width, captions.horizontalAdvance(Q(col.caption)) + kCaptionPadding));
  }
  BuildFixedColumns();
  // A finger drags the rows; a mouse still selects and double-clicks.
  QScroller::grabGesture(AdvGrid1->viewport(), QScroller::TouchGesture);

  std::filesystem::path layoutFile = ports_ ? ports_->layoutFile : std::filesystem::path{};
  gridKeys_ = new GridKeyFilter(AdvGrid1, LayoutName(), searchBar_,
                                ports_ ? ports_->gridUi : nullptr, layoutFile);
  AdvGrid1->installEventFilter(this);
  connect(AdvGrid1, &QTableView::clicked, this,
          [this](const QModelIndex&) { ClampGridCursor(gridKeys_->Grid()); });
  // Only a double-click in this one column starts voiding; elsewhere it does nothing here.
  connect(AdvGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() == kColArriveWeight) VoidRow(index.row());
  });
  lbl_queryFailed = new QLabel(AdvGrid1);
  lbl_queryFailed->setObjectName(QStringLiteral("lbl_queryFailed"));
  lbl_queryFailed->setFont(KioskFont(20, true));
  lbl_queryFailed->setStyleSheet(QStringLiteral("color: red;"));
  lbl_queryFailed->setAlignment(Qt::AlignCenter);
  lbl_queryFailed->setWordWrap(true);
  // The label lies over the rows, so clicks and drags on it must pass through to the grid.
  lbl_queryFailed->setAttribute(Qt::WA_TransparentForMouseEvents);
  lbl_queryFailed->hide();
  // Replaces the default widths set above by the saved ones; run earlier, the loop would overwrite
  // them.
  LoadLayout();
  ResetGrid();
}

void TFrmBaseWeightList::BuildFixedColumns() {
  // The row numbers stay at the left while the other columns scroll under
  // them: a view of the same rows, showing only the fixed columns, lies over
  // the grid's left edge and follows its rows.
  fixed_ = new QTableView(AdvGrid1);
  fixed_->setObjectName(QStringLiteral("AdvGrid1Fixed"));
  fixed_->setModel(AdvGrid1->model());
  // With one selection model, a row chosen in either view is highlighted across both. It must
  // belong to the same model, so setModel() comes first.
  fixed_->setSelectionModel(AdvGrid1->selectionModel());
  fixed_->setItemDelegate(new BaseWeightListDelegate(fixed_));
  fixed_->setFocusPolicy(Qt::NoFocus);
  fixed_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fixed_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fixed_->setSelectionMode(QAbstractItemView::SingleSelection);
  fixed_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  fixed_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fixed_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fixed_->setFrameShape(QFrame::NoFrame);
  fixed_->setStyleSheet(QStringLiteral("QTableView { gridline-color: black; }"));
  fixed_->setFont(AdvGrid1->font());
  fixed_->verticalHeader()->hide();
  fixed_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  fixed_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The view's style sheet would give its caption the application's type.
  fixed_->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView { font-size: %1px; }")
          .arg(AdvGrid1->horizontalHeader()->font().pixelSize()));
  fixed_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Columns up to kColRowNo stay visible here unless the grid hides them too.
  for (int c = 0; c < kListColumnCount; ++c)
    fixed_->setColumnHidden(c, c > kColRowNo || AdvGrid1->isColumnHidden(c));
  // Both are children of the grid; without this the viewport could cover the fixed view.
  AdvGrid1->viewport()->stackUnder(fixed_);
  // The two scroll bars drive each other without looping, because setValue() emits valueChanged
  // only when the value changes. Both views scroll per pixel, so a value means the same offset in
  // each.
  connect(AdvGrid1->verticalScrollBar(), &QAbstractSlider::valueChanged,
          fixed_->verticalScrollBar(), &QAbstractSlider::setValue);
  connect(fixed_->verticalScrollBar(), &QAbstractSlider::valueChanged,
          AdvGrid1->verticalScrollBar(), &QAbstractSlider::setValue);
  // Fires for widths set by code as well as by dragging, so a loaded layout reaches the fixed view
  // too. Columns beyond kColRowNo are not shown there and need nothing.
  connect(AdvGrid1->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int col, int, int size) {
            if (col > kColRowNo) return;
            fixed_->setColumnWidth(col, size);
            PlaceFixedColumns();
          });
  connect(AdvGrid1->verticalHeader(), &QHeaderView::sectionResized, fixed_,
          [this](int row, int, int size) { fixed_->setRowHeight(row, size); });
  PlaceFixedColumns();
}

// Fits the fixed view to the grid's present size and column widths. It has to run again whenever
// either changes, which the sectionResized connection and eventFilter() see to.
void TFrmBaseWeightList::PlaceFixedColumns() {
  if (!fixed_) return;
  int width = 0;
  for (int c = 0; c <= kColRowNo; ++c) {
    // A hidden column adds nothing to the width, so the fixed view ends exactly where the
    // scrolling columns begin.
    if (AdvGrid1->isColumnHidden(c)) continue;
    fixed_->setColumnWidth(c, AdvGrid1->columnWidth(c));
    width += AdvGrid1->columnWidth(c);
  }
  // Its caption row as high as the grid's, so the rows lie side by side.
  fixed_->horizontalHeader()->setFixedHeight(AdvGrid1->horizontalHeader()->height());
  const int frame = AdvGrid1->frameWidth();
  fixed_->setGeometry(frame + AdvGrid1->verticalHeader()->width(), frame, width,
                      AdvGrid1->viewport()->height() + AdvGrid1->horizontalHeader()->height());
  // BuildFixedColumns() calls this before the label has been made.
  if (lbl_queryFailed) {
    // Over the rows beside the fixed columns, where the records would be.
    const QRect rows = AdvGrid1->viewport()->geometry();
    // At most four rows high: with 600 pixels of rows, min(600, 4 * 32) gives 128.
    lbl_queryFailed->setGeometry(rows.left() + width, rows.top(), rows.width() - width,
                                 std::min(rows.height(), 4 * kRowHeight));
    lbl_queryFailed->raise();
  }
}

void TFrmBaseWeightList::LoadLayout() {
  if (!ports_) return;
  // An empty path selects the overload that takes no file. done() makes the same choice, so widths
  // are loaded from where they were saved.
  if (ports_->layoutFile.empty())
    GridColWidths(gridKeys_->Grid(), kGridLoadNamed, LayoutName());
  else
    GridColWidths(ports_->layoutFile, gridKeys_->Grid(), kGridLoadNamed, LayoutName());
}

void TFrmBaseWeightList::done(int result) {
  // Saved for every way of closing, since accept() and reject() both end in done().
  if (ports_) {
    if (ports_->layoutFile.empty())
      GridColWidths(gridKeys_->Grid(), kGridSaveNamed, LayoutName());
    else
      GridColWidths(ports_->layoutFile, gridKeys_->Grid(), kGridSaveNamed, LayoutName());
  }
  // A closed list keeps no records: a day of them is many megabytes, which
  // the allocator is then asked to hand back to the system rather than keep
  // for a list that may not open again today.
  model_->SetRows({}, {});
#ifdef __GLIBC__
  // Has to come after SetRows(), as only memory already freed can be handed back.
  malloc_trim(0);
#endif
  VelmarDialog::done(result);
}

void TFrmBaseWeightList::showEvent(QShowEvent* event) {
  VelmarDialog::showEvent(event);
  // Worked out from the current time at each showing and kept for VoidRow(), so the limit stays
  // the same while the form is open.
  voidLimit_ = ListVoidLimit(
      ports_ ? &ports_->backoffice : nullptr,
      S(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
  // The limit must read as yyyy-MM-dd here; any other form gives an invalid date, which the date
  // edit ignores and so keeps its old one.
  DTPorderdate->setDate(QDate::fromString(Q(voidLimit_), kDateFormat));
  // Comes before the weighbridge fields are filled, because it empties them as well.
  SBtnClearClick();
  if (ports_) {
    edt_loadometerNo->setText(Q(ports_->backoffice.Device.loadometerNo));
    edt_loadometerName->setText(Q(ports_->backoffice.Device.loadometerName));
  }
}

// Leaves the dates, the page size and the listed rows alone. The hidden weighbridge number is
// emptied too, so a search after a press on "清空" passes none to the filter.
void TFrmBaseWeightList::SBtnClearClick() {
  ckb1->setChecked(false);
  ckb2->setChecked(false);
  ckb_invalid->setChecked(false);
  for (QLineEdit* e : {edt_loadometerNo, edt_loadometerName, edt_carNo, edt_arriveNo,
                       edt_externalCode, edt_nfcUUid, Edt_nfcId})
    e->clear();
  edt_arriveType->setCurrentIndex(0);
}

void TFrmBaseWeightList::BtnCarNo_XGClick() {
  if (!ports_) return;
  const auto plate = ports_->dialogs.Plate(S(edt_carNo->text()), false);
  // No value from the dialog leaves the plate as it was.
  if (plate) edt_carNo->setText(Q(TrimText(*plate)));
}

void TFrmBaseWeightList::SBtnSearchClick() {
  FormWait wait(*this, QStringLiteral("正在查询，请稍等…"));
  // If the wait does not start, the method ends before touching anything and the grid keeps its
  // rows.
  if (!wait.Started()) return;
  ListFilterInput in;
  in.includeDeleted = ckb_invalid->isChecked();
  in.onSite = ckb1->isChecked();
  in.left = ckb2->isChecked();
  in.fromDate = S(DTPorderdate->date().toString(kDateFormat));
  // The minimum date is the one shown blank; in.toDate then stays empty.
  if (DTPorderdate2->date() != DTPorderdate2->minimumDate())
    in.toDate = S(DTPorderdate2->date().toString(kDateFormat));
  in.loadometerNo = S(edt_loadometerNo->text());
  in.plate = S(edt_carNo->text());
  in.arriveNo = S(edt_arriveNo->text());
  in.externalCode = S(edt_externalCode->text());
  in.flow = S(edt_arriveType->currentText());
  in.cardTyped = S(edt_nfcUUid->text());
  const TSCBaseWeight filter = BuildListFilter(in);
  Edt_nfcId->setText(Q(filter.nfcId));

  // Blanked before the query, so that records of an earlier search do not stand under the new
  // filter while it runs, or after it fails or is cancelled.
  ResetGrid();
  if (!ports_) return;
  std::string told;
  auto page =
      QueryListPage(ports_->backoffice, filter, ListPageSize(S(edt_pageSize->text())), &told);
  // Checked before the page is looked at: a cancelled search shows neither records nor a failure
  // text, only the blank grid.
  if (wait.Cancelled()) return;
  if (page)
    Fill(std::move(*page));
  else
    ShowQueryFailed(Q(told));
}

// Shows one empty row rather than none, without a net sum. Fill() also hides the failure label, so
// a failure has to be shown after this call, not before.
void TFrmBaseWeightList::ResetGrid() {
  ListPage blank;
  blank.rows.emplace_back();
  Fill(std::move(blank));
}

// An empty text keeps the label hidden. The label is placed only now because columns may have been
// resized since it was last shown.
void TFrmBaseWeightList::ShowQueryFailed(const QString& text) {
  lbl_queryFailed->setText(text);
  lbl_queryFailed->setVisible(!text.isEmpty());
  PlaceFixedColumns();
}

int TFrmBaseWeightList::DataRows() const { return model_->DataRows(); }

// Refers into the model's rows, so a caller that may run the window's events has to copy the row
// first, as VoidRow() does.
const ListRow& TFrmBaseWeightList::StoredRow(int row) const { return model_->Row(row); }

void TFrmBaseWeightList::Fill(ListPage page) {
  lbl_queryFailed->hide();
  model_->SetFooterFont([this] {
    QFont f = AdvGrid1->font();
    f.setBold(true);
    return f;
  }());
  model_->SetRows(std::move(page.rows), std::move(page.netSum));
  // Measures the rows just set, so it cannot run before SetRows().
  WidenReadColumns();
  // The new page may be shorter than the old one, which could leave the cursor on a row that is
  // gone.
  ClampGridCursor(gridKeys_->Grid());
}

void TFrmBaseWeightList::WidenReadColumns() {
  // A weighing number and a flow are read whole: their columns grow to the
  // longest they hold, never shrink below the width they had. Laying out
  // each text of a large page would hold the window, so a text's width is
  // first summed from its characters' widths (kept once each), and only the
  // few widest by that sum are laid out in full.
  constexpr std::size_t kLaidOut = 8;
  const QFontMetrics cells(AdvGrid1->font());
  std::unordered_map<char32_t, int> advance;
  for (int c : {static_cast<int>(kColArriveNo), static_cast<int>(kColArriveType)}) {
    std::vector<std::pair<int, QString>> widest;
    std::unordered_map<std::string, bool> seen;
    for (int r = 0; r < DataRows(); ++r) {
      // These two columns show what was stored.
      const std::string& stored = StoredRow(r)[static_cast<std::size_t>(c)];
      // A text met before cannot change the maximum, so each distinct one is measured once. On a
      // blank grid nothing is collected and the widths stay as they are.
      if (stored.empty() || !seen.emplace(stored, true).second) continue;
      const QString text = Q(stored);
      int sum = 0;
      // UCS-4 keeps a character outside the basic plane whole; as UTF-16 its two halves would be
      // measured apart.
      for (char32_t ch : text.toUcs4()) {
        // emplace() inserts 0 only for a character not yet known, and the next line then measures
        // it; a known one returns its stored width.
        auto [at, added] = advance.emplace(ch, 0);
        if (added) at->second = cells.horizontalAdvance(QString::fromUcs4(&ch, 1));
        sum += at->second;
      }
      widest.emplace_back(sum, text);
      // Cut back in batches: the 33rd text triggers a sort that keeps the widest 8, and the next
      // sort comes after 25 more. Sorting at each text would cost far more on a large page.
      if (widest.size() > 4 * kLaidOut) {
        std::partial_sort(widest.begin(), widest.begin() + kLaidOut, widest.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        widest.resize(kLaidOut);
      }
    }
    int needed = 0;
    // Up to 32 texts can be left here, and all are laid out. The exact width counts, as a sum of
    // single characters misses kerning and shaping.
    for (const auto& [sum, text] : widest)
      needed = std::max(needed, cells.horizontalAdvance(text) + kCaptionPadding);
    if (needed > AdvGrid1->columnWidth(c)) AdvGrid1->setColumnWidth(c, needed);
  }
}

void TFrmBaseWeightList::ButtonPressed(int row, int col) {
  // Makes the pressed row the current one, so the grid marks the record being printed.
  AdvGrid1->setCurrentIndex(model_->index(row, col));
  ReprintRow(row, kListPrintOut);
}

void TFrmBaseWeightList::ReprintRow(int row, std::string_view mode) {
  // Catches the row -1 that an invalid current index gives, when the keys are pressed with no cell
  // chosen.
  if (!ports_ || row < 0 || row >= DataRows()) return;
  // The temporary copy lives until the call returns, so the printing does not depend on the model
  // keeping this row.
  ReprintListRow(*ports_, ListRow(StoredRow(row)), mode);
}

void TFrmBaseWeightList::VoidRow(int row) {
  if (!ports_ || row < 0 || row >= DataRows()) return;
  // The questions and the back office's answer run the window's events: a
  // query meanwhile fills the list anew, and the row then is no longer there.
  ListRow record = StoredRow(row);
  const std::uint64_t page = model_->Page();
  // The callback captures record by reference and is valid only during this call. If Page() was 5
  // at the double-click and reads 6 by now, the row number belongs to other records and the grid
  // is left alone.
  VoidListRow(*ports_, record, voidLimit_, [this, row, page, &record] {
    if (model_->Page() == page) model_->SetVoided(row, record);
  });
}

// Handles the grid's own events: a resize or first showing refits the fixed view and is then
// passed on, while the reprint keys are used up here.
bool TFrmBaseWeightList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == AdvGrid1 && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    PlaceFixedColumns();
  if (watched == AdvGrid1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && (key->key() == Qt::Key_F1 || key->key() == Qt::Key_P)) {
      ReprintRow(AdvGrid1->currentIndex().row(), kListExcelOut);
      // Consumed, so that Ctrl+F1 on the grid does not also reach keyPressEvent(), where the same
      // keys move the first date.
      return true;
    }
  }
  return VelmarDialog::eventFilter(watched, event);
}

// Moves the first date 30 days back, for instance from 31 March to 1 March, which the read-only
// field does not let the operator type. The next search uses it; voidLimit_ is unchanged, so
// voiding keeps its limit, and the next showing sets the date back to that limit.
void TFrmBaseWeightList::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (ctrl &&
      (event->key() == Qt::Key_F1 || event->key() == Qt::Key_F2 || event->key() == Qt::Key_Q)) {
    DTPorderdate->setDate(QDate::currentDate().addDays(-30));
    return;
  }
  VelmarDialog::keyPressEvent(event);
}

}  // namespace velmar
