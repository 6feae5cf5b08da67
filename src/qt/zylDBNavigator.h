// The navigator: buttons that move, insert, delete, edit, post, cancel and refresh the
// linked dataset, each enabled only where the dataset's state allows it.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "qt/zylDataLinks.h"

enum TzylNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};

class TzylDBNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TzylDBNavigator(QWidget* parent = nullptr);
  ~TzylDBNavigator() override;
  void SetDataSource(TDataSource* ds);
  TDataSource* DataSource() const { return FLink.DataSource(); }
  QToolButton* Button(TzylNavigateBtn b) const { return FButtons[b]; }
  // Performs the button's action, as a click does (enabled or not).
  void BtnClick(TzylNavigateBtn b);
  // Asks before a delete; replaceable (the walkthrough answers for the user).
  std::function<bool(const QString&)> Confirm;
  std::function<void(const QString&)> ShowError;

 private:
  void UpdateButtons();
  TzylControlDataLink FLink;
  std::array<QToolButton*, 10> FButtons{};
};
