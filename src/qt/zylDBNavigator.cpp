#include "qt/zylDBNavigator.h"

#include <QHBoxLayout>

#include "qt/zylDBMessages.h"

namespace {
struct ButtonFace {
  const char* text;
  const char* hint;
};
constexpr ButtonFace kFaces[] = {{"|\u25C0", "First record"}, {"\u25C0", "Prior record"},
                                 {"\u25B6", "Next record"},   {"\u25B6|", "Last record"},
                                 {"+", "Insert record"},      {"\u2212", "Delete record"},
                                 {"\u25B2", "Edit record"},   {"\u2714", "Post edit"},
                                 {"\u2716", "Cancel edit"},   {"\u21BB", "Refresh data"}};
}  // namespace

TzylDBNavigator::TzylDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  for (int i = 0; i < static_cast<int>(FButtons.size()); ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kFaces[i].text));
    b->setToolTip(QString::fromUtf8(kFaces[i].hint));
    b->setObjectName(QString::fromUtf8(kFaces[i].hint));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(b, &QToolButton::clicked, this,
            [this, i] { BtnClick(static_cast<TzylNavigateBtn>(i)); });
    row->addWidget(b);
    FButtons[static_cast<size_t>(i)] = b;
  }
  Confirm = [this](const QString& q) { return zylConfirm(this, q); };
  ShowError = [this](const QString& m) { zylShowError(this, m); };
  FLink.OnActiveChanged = FLink.OnDataSetChanged =
      FLink.OnEditingChanged = [this] { UpdateButtons(); };
  FLink.OnDataSetScrolled = [this](int) { UpdateButtons(); };
  UpdateButtons();
}

TzylDBNavigator::~TzylDBNavigator() {
  FLink.SetDataSource(nullptr);
}

void TzylDBNavigator::SetDataSource(TDataSource* ds) {
  FLink.SetDataSource(ds);
  UpdateButtons();
}

void TzylDBNavigator::BtnClick(TzylNavigateBtn b) {
  TDataSet* ds = FLink.DataSet();
  if (!ds || !ds->Active()) return;
  zylGuarded(
      [&] {
        switch (b) {
          case nbFirst: ds->First(); break;
          case nbPrior: ds->Prior(); break;
          case nbNext: ds->Next(); break;
          case nbLast: ds->Last(); break;
          case nbInsert: ds->Insert(); break;
          case nbDelete:
            if (!ds->IsEmpty() && Confirm(zylDeleteRecordQuestion)) ds->Delete();
            break;
          case nbEdit: ds->Edit(); break;
          case nbPost: ds->Post(); break;
          case nbCancel: ds->Cancel(); break;
          case nbRefresh: ds->Refresh(); break;
        }
      },
      ShowError);
  UpdateButtons();
}

void TzylDBNavigator::UpdateButtons() {
  TDataSet* ds = FLink.DataSet();
  bool active = FLink.Active() && ds && ds->Active();
  bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
  bool browsing = active && !editing;
  bool canModify = active && !FLink.ReadOnly() && ds->CanModify();
  bool up = browsing && !ds->Bof();
  bool down = browsing && !ds->Eof();
  FButtons[nbFirst]->setEnabled(up);
  FButtons[nbPrior]->setEnabled(up);
  FButtons[nbNext]->setEnabled(down);
  FButtons[nbLast]->setEnabled(down);
  FButtons[nbInsert]->setEnabled(canModify && !editing);
  FButtons[nbDelete]->setEnabled(canModify && browsing && !ds->IsEmpty());
  FButtons[nbEdit]->setEnabled(canModify && browsing && !ds->IsEmpty());
  FButtons[nbPost]->setEnabled(canModify && editing);
  FButtons[nbCancel]->setEnabled(canModify && editing);
  FButtons[nbRefresh]->setEnabled(browsing);
}
