#include "qt/zylDBControls.h"

#include <QPixmap>

#include "qt/zylDBMessages.h"

void TzylFieldControl::WriteBack(const std::function<void(TField*)>& write) {
  TField* f = Field();
  if (FShowing || !f || f->ReadOnly()) return;
  zylGuarded(
      [&] {
        if (FLink.Edit()) write(f);
      },
      ShowError);
}

TzylDBEdit::TzylDBEdit(QWidget* parent) : QLineEdit(parent) {
  ShowError = [this](const QString& m) { zylShowError(this, m); };
  FLink.OnDataChange = [this] { Show(); };
  FLink.OnStateChange = [this] { setReadOnly(!Field()); };
  connect(this, &QLineEdit::editingFinished, this, [this] {
    if (!isModified()) return;
    std::string text = this->text().toStdString();
    WriteBack([&](TField* f) { f->SetText(text); });
    setModified(false);
  });
  setReadOnly(true);
}

void TzylDBEdit::Show() {
  FShowing = true;
  TField* f = Field();
  TDataSet* ds = FLink.DataSet();
  bool has = f && ds && ds->Active() && (!ds->IsEmpty() || ds->State() == dsInsert);
  setText(has ? QString::fromStdString(f->Text()) : QString());
  setModified(false);
  FShowing = false;
}

TzylDBMemo::TzylDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  ShowError = [this](const QString& m) { zylShowError(this, m); };
  FLink.OnDataChange = [this] { Show(); };
  FLink.OnStateChange = [this] { setReadOnly(!Field()); };
  setReadOnly(true);
}

void TzylDBMemo::Show() {
  FShowing = true;
  TField* f = Field();
  TDataSet* ds = FLink.DataSet();
  bool has = f && ds && ds->Active() && (!ds->IsEmpty() || ds->State() == dsInsert);
  setPlainText(has ? QString::fromStdString(f->AsString()) : QString());
  document()->setModified(false);
  FShowing = false;
}

void TzylDBMemo::focusOutEvent(QFocusEvent* e) {
  if (document()->isModified()) {
    std::string text = toPlainText().toStdString();
    WriteBack([&](TField* f) { f->SetAsString(text); });
    document()->setModified(false);
  }
  QPlainTextEdit::focusOutEvent(e);
}

TzylDBImage::TzylDBImage(QWidget* parent) : QLabel(parent) {
  FLink.OnDataChange = [this] { Show(); };
  setScaledContents(true);
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::StyledPanel);
}

void TzylDBImage::Show() {
  TField* f = Field();
  TDataSet* ds = FLink.DataSet();
  QPixmap pm;
  FHasPicture = false;
  if (f && ds && ds->Active() && !ds->IsEmpty() && !f->IsNull()) {
    std::vector<uint8_t> bytes = f->AsBytes();
    FHasPicture = pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  }
  if (FHasPicture)
    setPixmap(pm);
  else
    clear();
}
