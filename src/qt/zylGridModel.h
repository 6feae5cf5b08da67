// The grid's model: a QAbstractTableModel over a dataset seen through a data source.
//
// Invariants:
//  1. rowCount() is the dataset's RecordCount, taken when the data changes, never
//     counted by the model itself.
//  2. A cell is read by its row number through the table's view record, so reading
//     never moves the user's cursor; rows read are kept in a small cache, and
//     RecordsRead() counts the records fetched into it.
//  3. The row of the current record is read from the dataset's active buffer while the
//     record is being edited or inserted, so the grid shows what is typed.
//  3a. While a record is being inserted it has a row of its own (FInsertRow) before the
//     record it is inserted at, or after the last for an append; rowCount() is then
//     RecordCount + 1 and the rows after it show the table's row before them. A post
//     announces the rows between its row and the record's final row as changed; a
//     cancel removes it.
//  4. After an edit is posted only the edited row (or the rows the record moved over)
//     is announced as changed; an insert or a delete of one record becomes a row
//     insert or remove; anything else resets the cached rows.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qt/zylDataLinks.h"

class TzylCustomMemTable;

class TzylGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TzylGridModel(QObject* parent = nullptr);
  ~TzylGridModel() override;

  // Binds the model to a data source (none: an empty model).
  void SetDataSource(TDataSource* ds);
  TDataSource* DataSource() const { return FLink.DataSource(); }
  TDataSet* DataSet() const { return FLink.DataSet(); }
  // The field shown in column col, or none (also while the dataset's fields were
  // replaced unannounced, as a load does with the controls disabled).
  TField* ColumnField(int col) const;
  // The row of the dataset's current record, -1 when there is none.
  int CurrentRow() const { return FCurrentRow; }
  // Moves the dataset's cursor to row (a selection in the grid); posts a pending edit.
  void SetCurrentRow(int row);
  // Records fetched for display since the counter was last reset.
  long long RecordsRead() const { return FRecordsRead; }
  void ResetRecordsRead() { FRecordsRead = 0; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes the text into the field of the row's record, putting it in edit state.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // The dataset's cursor moved to row (or -1); the grid follows with its selection.
  void CurrentRowChanged(int row);
  // The columns were laid out anew (the grid sets their widths).
  void ColumnsChanged();
  // An edit or a move raised an error; the grid shows its message.
  void ErrorRaised(const QString& message);

 private:
  void Rebuild();
  void DataChanged();
  void Scrolled();
  void StateChanged();
  void RecordChanged();
  int DataSetRow() const;
  // Whether every column's field is still a field of the dataset: a load replaces them
  // while the controls are disabled, and the views may paint before they hear of it.
  bool ColumnsCurrent() const;
  void RowsChanged(int from, int to);
  void BeginInsertRow();
  void EndInsertRow(int count);
  void HeaderRowChanged(int row);
  const std::vector<QString>& Row(int row) const;
  std::vector<QString> ReadRow(int row) const;
  // Whether row shows the dataset's active buffer: the record being edited or inserted.
  bool ShowsActiveBuffer(int row) const;
  // The table's row for a model row while a row insert or remove is being announced
  // (the table has changed already, the model's rows not yet); -1 for the removed row.
  int TableRow(int row) const;

  TzylControlDataLink FLink;
  TzylCustomMemTable* FTable = nullptr;
  std::vector<TField*> FColumns;
  int FRowCount = 0;
  int FCurrentRow = -1;
  TDataSetState FState = dsInactive;
  int FEditRow = -1;    // the row of the record when its edit began
  int FInsertRow = -1;  // the row of the record being inserted, -1 when none
  mutable std::unordered_map<int, std::vector<QString>> FCache;
  mutable long long FRecordsRead = 0;
  int FShiftFrom = -1, FShift = 0;
};
