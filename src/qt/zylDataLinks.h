// Data links of the Qt controls: a TDataLink whose notifications are handlers, and a
// field link that follows one field of the linked dataset by name.
#pragma once

#include <functional>
#include <string>

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "db/Fields.h"

// A data link that hands every notification of its data source to handlers.
class TzylControlDataLink : public TDataLink {
 public:
  std::function<void()> OnActiveChanged, OnDataSetChanged, OnEditingChanged, OnLayoutChanged,
      OnUpdateData;
  std::function<void(int)> OnDataSetScrolled;
  std::function<void(TField*)> OnRecordChanged;

 protected:
  void ActiveChanged() override { Call(OnActiveChanged); }
  void DataSetChanged() override { Call(OnDataSetChanged); }
  void DataSetScrolled(int distance) override {
    if (OnDataSetScrolled) OnDataSetScrolled(distance);
  }
  void EditingChanged() override { Call(OnEditingChanged); }
  void LayoutChanged() override {
    if (OnLayoutChanged)
      OnLayoutChanged();
    else
      DataSetChanged();
  }
  void RecordChanged(TField* field) override {
    if (OnRecordChanged) OnRecordChanged(field);
  }
  void UpdateData() override { Call(OnUpdateData); }

 private:
  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
};

// A control's link to one field: the field is looked up by name whenever the dataset
// opens or its layout changes, so a control may name a field before the table has it.
class TzylFieldDataLink : public TzylControlDataLink {
 public:
  const std::string& FieldName() const { return FFieldName; }
  // Names the field to follow (empty: none) and tells the control through OnDataChange.
  void SetFieldName(const std::string& v) {
    FFieldName = v;
    Resolve();
  }
  // The followed field, or none while the dataset is closed or lacks it.
  TField* Field() const { return FField; }
  // Called after the field was resolved anew or its record changed.
  std::function<void()> OnDataChange;
  std::function<void()> OnStateChange;

 protected:
  void ActiveChanged() override { Resolve(); }
  void LayoutChanged() override { Resolve(); }
  void DataSetChanged() override { Changed(); }
  void DataSetScrolled(int) override { Changed(); }
  void RecordChanged(TField* field) override {
    if (!field || field == FField) Changed();
  }
  void EditingChanged() override {
    if (OnStateChange) OnStateChange();
  }
  void UpdateData() override { TzylControlDataLink::UpdateData(); }

 private:
  void Resolve() {
    TDataSet* ds = DataSet();
    FField = Active() && ds && !FFieldName.empty() ? ds->FindField(FFieldName) : nullptr;
    Changed();
    if (OnStateChange) OnStateChange();
  }
  void Changed() {
    if (OnDataChange) OnDataChange();
  }
  std::string FFieldName;
  TField* FField = nullptr;
};
