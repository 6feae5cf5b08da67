// The data-aware grid: a QTableView over TzylGridModel whose selection and the
// dataset's cursor follow each other.
#pragma once

#include <QTableView>
#include <functional>

#include "qt/zylGridModel.h"

class TzylDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TzylDBGrid(QWidget* parent = nullptr);
  ~TzylDBGrid() override;
  // Binds the grid to a data source (none: empty).
  void SetDataSource(TDataSource* ds) { FModel->SetDataSource(ds); }
  TDataSource* DataSource() const { return FModel->DataSource(); }
  TzylGridModel* Model() const { return FModel; }
  // The field of the focused column, or none.
  TField* SelectedField() const;
  // Rows selected by the user (0-based, ascending).
  QList<int> SelectedRows() const;
  void ClearSelectedRows();
  // Shows an error the model or a key raised; replaceable (the walkthrough records it).
  std::function<void(const QString&)> ShowError;
  // Asks whether to delete the current record; replaceable.
  std::function<bool(const QString&)> Confirm;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FollowDataSet(int row);
  void LayOutColumns();
  TzylGridModel* FModel;
  bool FFollowing = false;
};
