/*
 * Shows the reply to one GET in a dialog: a status line, and the body as a picture when Qt can
 * decode it. Showing the form resets the labels and queues Load, which checks the address, calls
 * the replaceable fetch and fills the labels from its reply. FUrl and FTitle must be set before
 * the form is shown, since showEvent reads them.
 */
#include "kiosk/forms/UFrmUrlTest.h"

#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "kiosk/forms/UFrmVersion_Rules.h"

namespace velmar {

TFrmUrlTest::TFrmUrlTest(QWidget* parent, PumpHook pump)
    : VelmarDialog(parent, QStringLiteral("TFrmUrlTest"), 900, 640), pump_(std::move(pump)) {
  setWindowTitle(QStringLiteral("网页测试"));
  auto* root = new QVBoxLayout(this);
  lbl_url = new QLabel(this);
  lbl_url->setObjectName(QStringLiteral("lbl_url"));
  lbl_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lbl_status = new QLabel(this);
  lbl_status->setObjectName(QStringLiteral("lbl_status"));
  lbl_status->setWordWrap(true);
  img_page = new QLabel(this);
  img_page->setObjectName(QStringLiteral("img_page"));
  img_page->setAlignment(Qt::AlignCenter);
  img_page->setMinimumHeight(400);
  img_page->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
  Panel1 = new QPushButton(QStringLiteral("点击关闭"), this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setMinimumHeight(60);
  Panel1->setFont(KioskFont(24, true));
  Panel1->setFlat(true);
  root->addWidget(lbl_url);
  root->addWidget(lbl_status);
  root->addWidget(img_page, 1);
  root->addWidget(Panel1);
  connect(Panel1, &QPushButton::clicked, this, &QDialog::reject);

  // Reads pump_ through this at each call; being a plain member, fetch can be replaced by a
  // function that needs no network.
  fetch = [this](const std::string& url) { return FetchForUrlTest(url, pump_); };
}

void TFrmUrlTest::showEvent(QShowEvent* event) {
  VelmarDialog::showEvent(event);
  if (!FTitle.empty()) setWindowTitle(Q(FTitle));
  lbl_url->setText(Q(FUrl));
  lbl_status->clear();
  img_page->clear();
  // After the form is on screen, so the operator sees it wait.
  if (!FUrl.empty()) QMetaObject::invokeMethod(this, &TFrmUrlTest::Load, Qt::QueuedConnection);
}

void TFrmUrlTest::Load() {
  // Load is public and can run again without a showEvent, so the old picture goes first; a refused
  // address or a failed fetch then leaves none.
  img_page->clear();
  if (!IsWebAddress(FUrl)) {
    lbl_status->setText(QStringLiteral("不是网页地址"));
    return;
  }
  lbl_status->setText(QStringLiteral("正在打开..."));
  const HttpReply reply = fetch(FUrl);
  lbl_status->setText(Q(UrlTestSummary(reply)));
  QImage picture;
  // Decoding is tried whatever the content type says; a body that is no picture leaves img_page
  // empty, and the status line alone tells of it.
  if (reply.ok && picture.loadFromData(reinterpret_cast<const uchar*>(reply.body.data()),
                                       static_cast<int>(reply.body.size()))) {
    // Shown at its own size, and made smaller only when it does not fit.
    if (picture.width() > img_page->width() || picture.height() > img_page->height())
      picture = picture.scaled(img_page->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The tighter side decides the scale: in a 900 by 400 label, a picture of 1800 by 1200 becomes
    // 600 by 400.
    img_page->setPixmap(QPixmap::fromImage(picture));
  }
}

QString TFrmUrlTest::StatusText() const { return lbl_status->text(); }

bool TFrmUrlTest::ShowsPicture() const { return !img_page->pixmap().isNull(); }

}  // namespace velmar
