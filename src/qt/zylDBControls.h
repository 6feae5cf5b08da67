// Controls bound to one field of a data source: a line edit, a memo and an image.
// Each shows the current record's value and writes what the user typed back into the
// field (putting the dataset in edit state) when the control loses focus or Enter is
// pressed.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

#include "qt/zylDataLinks.h"

// What the three controls share: the field link and the error display.
class TzylFieldControl {
 public:
  TzylFieldControl() = default;
  virtual ~TzylFieldControl() {
    // The control's own part is gone already: leaving the data source tells nobody.
    FLink.OnDataChange = nullptr;
    FLink.OnStateChange = nullptr;
    FLink.SetDataSource(nullptr);
  }
  TzylFieldControl(const TzylFieldControl&) = delete;
  TzylFieldControl& operator=(const TzylFieldControl&) = delete;
  void SetDataSource(TDataSource* ds) { FLink.SetDataSource(ds); }
  TDataSource* DataSource() const { return FLink.DataSource(); }
  // Names the field shown (empty: none).
  void SetDataField(const std::string& name) { FLink.SetFieldName(name); }
  const std::string& DataField() const { return FLink.FieldName(); }
  TField* Field() const { return FLink.Field(); }
  std::function<void(const QString&)> ShowError;

 protected:
  // Writes the control's text into the field, starting an edit when needed.
  void WriteBack(const std::function<void(TField*)>& write);
  TzylFieldDataLink FLink;
  bool FShowing = false;
};

class TzylDBEdit : public QLineEdit, public TzylFieldControl {
 public:
  explicit TzylDBEdit(QWidget* parent = nullptr);

 private:
  void Show();
};

class TzylDBMemo : public QPlainTextEdit, public TzylFieldControl {
 public:
  explicit TzylDBMemo(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Show();
};

// Shows a graphic field's picture (any format Qt reads), stretched to the control.
class TzylDBImage : public QLabel, public TzylFieldControl {
 public:
  explicit TzylDBImage(QWidget* parent = nullptr);
  // True when the current value was read as a picture.
  bool HasPicture() const { return FHasPicture; }

 private:
  void Show();
  bool FHasPicture = false;
};
