#include "qt/zylGridModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "rtl/Exceptions.h"
#include "table/zylMemTable.h"

namespace {
// Rows kept read; a grid shows a few dozen, so this holds several screens.
constexpr size_t kCacheRows = 512;

bool IsEditing(TDataSetState s) {
  return s == dsEdit || s == dsInsert;
}
}  // namespace

TzylGridModel::TzylGridModel(QObject* parent) : QAbstractTableModel(parent) {
  FLink.OnActiveChanged = [this] { Rebuild(); };
  FLink.OnLayoutChanged = [this] { Rebuild(); };
  FLink.OnDataSetChanged = [this] { DataChanged(); };
  FLink.OnDataSetScrolled = [this](int) { Scrolled(); };
  FLink.OnEditingChanged = [this] { StateChanged(); };
  FLink.OnRecordChanged = [this](TField*) { RecordChanged(); };
}

TzylGridModel::~TzylGridModel() {
  // Leaving the data source must not notify views that are going away themselves.
  FLink.OnActiveChanged = FLink.OnLayoutChanged = FLink.OnDataSetChanged = nullptr;
  FLink.OnEditingChanged = nullptr;
  FLink.OnDataSetScrolled = nullptr;
  FLink.OnRecordChanged = nullptr;
  FLink.SetDataSource(nullptr);
}

void TzylGridModel::SetDataSource(TDataSource* ds) {
  FLink.SetDataSource(ds);
  Rebuild();
}

TField* TzylGridModel::ColumnField(int col) const {
  if (col < 0 || col >= static_cast<int>(FColumns.size()) || !ColumnsCurrent()) return nullptr;
  return FColumns[static_cast<size_t>(col)];
}

bool TzylGridModel::ColumnsCurrent() const {
  TDataSet* ds = DataSet();
  if (!ds) return false;
  size_t k = 0;
  for (TField* f : ds->Fields())
    if (k < FColumns.size() && f == FColumns[k]) ++k;
  return k == FColumns.size();
}

int TzylGridModel::DataSetRow() const {
  TDataSet* ds = DataSet();
  if (ds && ds->Active() && ds->State() == dsInsert) return FInsertRow;
  if (!ds || !ds->Active() || ds->IsEmpty()) return -1;
  if (FTable) return static_cast<int>(FTable->CursorRow());
  return -1;
}

void TzylGridModel::Rebuild() {
  beginResetModel();
  TDataSet* ds = FLink.Active() ? DataSet() : nullptr;
  FTable = dynamic_cast<TzylCustomMemTable*>(ds);
  FColumns.clear();
  FCache.clear();
  FRowCount = 0;
  FInsertRow = -1;
  if (ds) {
    for (TField* f : ds->Fields())
      if (f->Visible()) FColumns.push_back(f);
    FRowCount = FTable ? ds->RecordCount() : 0;
  }
  FState = ds ? ds->State() : dsInactive;
  FCurrentRow = DataSetRow();
  FEditRow = IsEditing(FState) ? FCurrentRow : -1;
  endResetModel();
  emit ColumnsChanged();
  emit CurrentRowChanged(FCurrentRow);
}

void TzylGridModel::RowsChanged(int from, int to) {
  if (from > to) std::swap(from, to);
  from = std::max(from, 0);
  to = std::min(to, FRowCount - 1);
  if (from > to || FColumns.empty()) return;
  if (to - from < static_cast<int>(kCacheRows)) {
    for (int r = from; r <= to; ++r) FCache.erase(r);
  } else {
    FCache.clear();
  }
  emit dataChanged(index(from, 0), index(to, columnCount() - 1));
}

void TzylGridModel::HeaderRowChanged(int row) {
  if (row >= 0 && row < FRowCount) emit headerDataChanged(Qt::Vertical, row, row);
}

void TzylGridModel::DataChanged() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || !FTable) return Rebuild();
  int count = ds->RecordCount();
  int row = DataSetRow();
  int oldRow = FCurrentRow;
  if (FInsertRow >= 0 && ds->State() != dsInsert) {
    EndInsertRow(count);
    row = DataSetRow();
  } else if (FInsertRow >= 0) {
    // The new record's values changed, or the data set as a whole: the view asks again
    // for the rows it shows.
    FCache.clear();
    if (!FColumns.empty()) emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
  } else if (count == FRowCount + 1 && row >= 0 && !IsEditing(ds->State())) {
    // One record posted as new: it now sits at the cursor.
    FShiftFrom = row;
    FShift = 1;
    beginInsertRows(QModelIndex(), row, row);
    FRowCount = count;
    FShift = 0;
    FCache.clear();
    endInsertRows();
  } else if (count == FRowCount - 1 && oldRow >= 0 && oldRow < FRowCount && !IsEditing(FState)) {
    // One record deleted: the cursor stood on it before.
    FShiftFrom = oldRow;
    FShift = -1;
    beginRemoveRows(QModelIndex(), oldRow, oldRow);
    FRowCount = count;
    FShift = 0;
    FCache.clear();
    endRemoveRows();
  } else if (count == FRowCount && FEditRow >= 0 && !IsEditing(ds->State())) {
    // An edit was posted: the record changed, perhaps moving between its two rows.
    RowsChanged(FEditRow, row >= 0 ? row : FEditRow);
  } else if (count != FRowCount) {
    beginResetModel();
    FCache.clear();
    FRowCount = count;
    endResetModel();
  } else {
    // Order or contents changed as a whole; the view asks again for the rows it shows.
    FCache.clear();
    if (FRowCount > 0 && !FColumns.empty())
      emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
  }
  FState = ds->State();
  FEditRow = IsEditing(FState) ? row : -1;
  FCurrentRow = row;
  if (row != oldRow) {
    HeaderRowChanged(oldRow);
    HeaderRowChanged(row);
  }
  emit CurrentRowChanged(row);
}

void TzylGridModel::Scrolled() {
  int old = FCurrentRow;
  FCurrentRow = DataSetRow();
  if (old != FCurrentRow) {
    HeaderRowChanged(old);
    HeaderRowChanged(FCurrentRow);
    emit CurrentRowChanged(FCurrentRow);
  }
}

void TzylGridModel::BeginInsertRow() {
  TDataSet* ds = DataSet();
  // An append leaves the framework at the end; an insert goes before the current record.
  int row = ds->Eof() || FCurrentRow < 0 ? FRowCount : FCurrentRow;
  beginInsertRows(QModelIndex(), row, row);
  FInsertRow = row;
  ++FRowCount;
  FCache.clear();
  endInsertRows();
  int old = FCurrentRow;
  FCurrentRow = row;
  HeaderRowChanged(old < row ? old : old + 1);
  emit CurrentRowChanged(row);
}

void TzylGridModel::EndInsertRow(int count) {
  const int inserted = FInsertRow;
  if (count == FRowCount) {
    // Posted: the record now has a row of the table, perhaps another one.
    FInsertRow = -1;
    int row = DataSetRow();
    RowsChanged(inserted, row >= 0 ? row : inserted);
  } else if (count == FRowCount - 1) {
    // Cancelled, or posted where the filter or range hides it: the table is as before.
    beginRemoveRows(QModelIndex(), inserted, inserted);
    FRowCount = count;
    FInsertRow = -1;
    FCache.clear();
    endRemoveRows();
  } else {
    beginResetModel();
    FInsertRow = -1;
    FRowCount = count;
    FCache.clear();
    endResetModel();
  }
}

void TzylGridModel::StateChanged() {
  TDataSet* ds = DataSet();
  TDataSetState s = ds ? ds->State() : dsInactive;
  if (s == dsInsert && FInsertRow < 0 && FTable) BeginInsertRow();
  if (IsEditing(s) && !IsEditing(FState)) FEditRow = DataSetRow();
  if (!IsEditing(s) && IsEditing(FState) && FEditRow >= 0) {
    // A cancel restores the row as stored.
    RowsChanged(FEditRow, FEditRow);
  }
  FState = s;
  HeaderRowChanged(FCurrentRow);
}

void TzylGridModel::RecordChanged() {
  if (FCurrentRow >= 0 && FCurrentRow < FRowCount) RowsChanged(FCurrentRow, FCurrentRow);
}

void TzylGridModel::SetCurrentRow(int row) {
  TDataSet* ds = DataSet();
  if (!FTable || !ds || !ds->Active() || row == FCurrentRow || row < 0 || row >= FRowCount) return;
  // A row after the one being inserted shows the table's row before it.
  if (FInsertRow >= 0) row = TableRow(row);
  FTable->GotoRow(row);
}

int TzylGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TzylGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

int TzylGridModel::TableRow(int row) const {
  if (FInsertRow >= 0) return row == FInsertRow ? -1 : row > FInsertRow ? row - 1 : row;
  if (FShift > 0 && row >= FShiftFrom) return row + 1;
  if (FShift < 0 && row == FShiftFrom) return -1;
  if (FShift < 0 && row > FShiftFrom) return row - 1;
  return row;
}

bool TzylGridModel::ShowsActiveBuffer(int row) const {
  TDataSet* ds = DataSet();
  if (!ds || FShift != 0) return false;
  if (FInsertRow >= 0) return row == FInsertRow && ds->State() == dsInsert;
  return row == FCurrentRow && ds->State() == dsEdit;
}

std::vector<QString> TzylGridModel::ReadRow(int row) const {
  std::vector<QString> cells;
  cells.reserve(FColumns.size());
  TDataSet* ds = DataSet();
  // A closed dataset may be between two layouts: no field is touched.
  if (!ds || !ds->Active()) return std::vector<QString>(FColumns.size());
  if (ShowsActiveBuffer(row)) {
    for (TField* f : FColumns) cells.push_back(QString::fromStdString(f->DisplayText()));
    return cells;
  }
  PzylRecord rec = FTable && TableRow(row) >= 0 ? FTable->ViewRecord(TableRow(row)) : nullptr;
  ++FRecordsRead;
  if (!rec) return std::vector<QString>(FColumns.size());
  TzylOverrideRecordScope scope(*FTable, rec);
  for (TField* f : FColumns) cells.push_back(QString::fromStdString(f->DisplayText()));
  return cells;
}

const std::vector<QString>& TzylGridModel::Row(int row) const {
  auto it = FCache.find(row);
  if (it != FCache.end()) return it->second;
  if (FCache.size() >= kCacheRows) FCache.clear();
  return FCache.emplace(row, ReadRow(row)).first->second;
}

QVariant TzylGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRowCount || index.column() >= columnCount()) return {};
  TField* f = ColumnField(index.column());
  if (!f) return {};
  switch (role) {
    case Qt::DisplayRole: return Row(index.row())[static_cast<size_t>(index.column())];
    case Qt::EditRole: {
      if (ShowsActiveBuffer(index.row())) return QString::fromStdString(f->Text());
      if (!FTable || TableRow(index.row()) < 0) return {};
      PzylRecord rec = FTable->ViewRecord(TableRow(index.row()));
      ++FRecordsRead;
      if (!rec) return {};
      TzylOverrideRecordScope scope(*FTable, rec);
      return QString::fromStdString(f->Text());
    }
    case Qt::TextAlignmentRole:
      return static_cast<int>(Qt::AlignVCenter | (f->Alignment() == taRightJustify ? Qt::AlignRight
                                                  : f->Alignment() == taCenter ? Qt::AlignHCenter
                                                                               : Qt::AlignLeft));
    default: return {};
  }
}

QVariant TzylGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    TField* f = ColumnField(section);
    return f ? QString::fromStdString(f->DisplayLabel()) : QVariant();
  }
  // The indicator column: the current record's state, or the row number.
  if (section == FCurrentRow) {
    switch (FState) {
      case dsEdit: return QStringLiteral("I");
      case dsInsert: return QStringLiteral("*");
      default: return QStringLiteral("\u25B6");
    }
  }
  return section + 1;
}

Qt::ItemFlags TzylGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags fl = QAbstractTableModel::flags(index);
  TField* f = ColumnField(index.column());
  if (f && !f->ReadOnly() && !f->Calculated() && !f->IsBlob() && !FLink.ReadOnly())
    fl |= Qt::ItemIsEditable;
  return fl;
}

bool TzylGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TField* f = ColumnField(index.column());
  TDataSet* ds = DataSet();
  if (role != Qt::EditRole || !f || !ds || !(flags(index) & Qt::ItemIsEditable)) return false;
  // Qt calls this from its event loop, which exceptions must not cross.
  try {
    if (index.row() != FCurrentRow) SetCurrentRow(index.row());
    if (index.row() != FCurrentRow) return false;
    if (!FLink.Edit()) return false;
    f->SetText(value.toString().toStdString());
  } catch (const std::exception& e) {
    emit ErrorRaised(QString::fromUtf8(e.what()));
    return false;
  }
  RowsChanged(FCurrentRow, FCurrentRow);
  return true;
}
