#include "qt/zylDBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>

#include "qt/zylDBMessages.h"
#include "qt/zylEditMask.h"

namespace {
// Cell editors take the field's edit mask; text that leaves a required position of the
// mask empty is refused with a message, and the field keeps its value.
class TzylGridDelegate : public QStyledItemDelegate {
 public:
  explicit TzylGridDelegate(TzylDBGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    TField* f = FGrid->Model()->ColumnField(index.column());
    if (line && f) {
      TzylEditMask mask = zylParseEditMask(f->EditMask());
      line->setInputMask(mask.InputMask);
      if (mask.InputMask.isEmpty() && f->Size() > 0 && IsText(f)) line->setMaxLength(f->Size());
    }
    return editor;
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    TField* f = FGrid->Model()->ColumnField(index.column());
    if (!line || !f || line->inputMask().isEmpty())
      return QStyledItemDelegate::setModelData(editor, model, index);
    if (!line->hasAcceptableInput()) {
      FGrid->ShowError(zylEditMaskIncomplete.arg(QString::fromStdString(f->DisplayName())));
      return;
    }
    model->setData(index, zylMaskedText(zylParseEditMask(f->EditMask()), line->displayText()));
  }

 private:
  static bool IsText(TField* f) {
    return f->DataType() == ftString || f->DataType() == ftFixedChar ||
           f->DataType() == ftWideString || f->DataType() == ftFixedWideChar;
  }
  TzylDBGrid* FGrid;
};
}  // namespace

TzylDBGrid::TzylDBGrid(QWidget* parent) : QTableView(parent), FModel(new TzylGridModel(this)) {
  setModel(FModel);
  setItemDelegate(new TzylGridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ShowError = [this](const QString& m) { zylShowError(this, m); };
  Confirm = [this](const QString& q) { return zylConfirm(this, q); };
  connect(FModel, &TzylGridModel::CurrentRowChanged, this, &TzylDBGrid::FollowDataSet);
  connect(FModel, &TzylGridModel::ColumnsChanged, this, &TzylDBGrid::LayOutColumns);
  connect(FModel, &TzylGridModel::ErrorRaised, this, [this](const QString& m) { ShowError(m); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (FFollowing || !current.isValid()) return;
            zylGuarded([&] { FModel->SetCurrentRow(current.row()); }, ShowError);
          });
}

TzylDBGrid::~TzylDBGrid() {
  // The model outlives this object's TzylDBGrid part (Qt deletes children later).
  FModel->disconnect(this);
  FModel->SetDataSource(nullptr);
}

void TzylDBGrid::FollowDataSet(int row) {
  if (row < 0 || row == currentIndex().row()) return;
  FFollowing = true;
  int col = std::max(currentIndex().column(), 0);
  selectionModel()->setCurrentIndex(
      FModel->index(row, col), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(FModel->index(row, col));
  FFollowing = false;
}

void TzylDBGrid::LayOutColumns() {
  // DisplayWidth counts characters; a digit's width stands for one, and the title
  // must fit as well.
  const QFontMetrics data = fontMetrics();
  const QFontMetrics title = horizontalHeader()->fontMetrics();
  for (int c = 0; c < FModel->columnCount(); ++c) {
    TField* f = FModel->ColumnField(c);
    if (!f) continue;
    int text = data.horizontalAdvance(QString(std::max(f->DisplayWidth(), 1), QChar('0')));
    int label = title.horizontalAdvance(QString::fromStdString(f->DisplayLabel()));
    setColumnWidth(c, std::clamp(std::max(text, label) + 16, 40, 320));
  }
}

TField* TzylDBGrid::SelectedField() const {
  return FModel->ColumnField(currentIndex().column());
}

QList<int> TzylDBGrid::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TzylDBGrid::ClearSelectedRows() {
  selectionModel()->clearSelection();
}

void TzylDBGrid::keyPressEvent(QKeyEvent* e) {
  TDataSet* ds = FModel->DataSet();
  if (ds && ds->Active() && e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_Delete) {
    if (Confirm(zylDeleteRecordQuestion)) zylGuarded([&] { ds->Delete(); }, ShowError);
    return;
  }
  if (ds && ds->Active() && e->key() == Qt::Key_Escape &&
      state() != QAbstractItemView::EditingState) {
    zylGuarded([&] { ds->Cancel(); }, ShowError);
    return;
  }
  QTableView::keyPressEvent(e);
}
