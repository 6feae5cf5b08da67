// Data sources and data links: how controls and detail datasets follow a dataset.
//
// A TDataSource connects one dataset to any number of TDataLinks. A link sees a
// window of BufferCount records of the dataset's buffer window:
//  1. FFirstRecord is the dataset buffer shown as the link's record 0.
//  2. The dataset's active buffer always lies within the link's window, so the
//     link's ActiveRecord is 0 .. BufferCount - 1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/Component.h"

class TDataSet;
class TDataSource;
class TDataLink;
class TField;

using TDataChangeEvent = std::function<void(TDataSource* Sender, TField* Field)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Raises "Circular datalinks are not allowed" when ds's master chain leads back here.
  void SetDataSet(TDataSet* ds);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool v) { FAutoEdit = v; }
  // The dataset's state, dsInactive when disabled or without a dataset.
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit mode when AutoEdit is set and it is browsing.
  void Edit();
  // True when ds's chain of master data sources leads to this data source.
  bool IsLinkedTo(TDataSet* ds) const;

  void SetOnDataChange(TDataChangeEvent e) { FOnDataChange = std::move(e); }
  void SetOnStateChange(TNotifyEvent e) { FOnStateChange = std::move(e); }
  void SetOnUpdateData(TNotifyEvent e) { FOnUpdateData = std::move(e); }

  int LinkCount() const { return static_cast<int>(FDataLinks.size()); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void NotifyLinkTypes(TDataEvent event, intptr_t info, bool linkType);
  void UpdateState();
  void AddDataLink(TDataLink* l);
  void RemoveDataLink(TDataLink* l);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  TDataChangeEvent FOnDataChange;
  TNotifyEvent FOnStateChange, FOnUpdateData;
};

class TDataLink {
 public:
  TDataLink();
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* ds);
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v);
  // The link's record of the dataset's active record, 0 .. BufferCount - 1.
  int ActiveRecord() const;
  // Makes row v (0 .. RecordCount - 1) the dataset's active record, as a grid does while
  // it reads its rows; other values change nothing.
  void SetActiveRecord(int v);
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int v);
  // Records in the link's window (at most BufferCount).
  int RecordCount() const;
  bool DataSourceFixed() const { return FDataSourceFixed; }
  void SetDataSourceFixed(bool v) { FDataSourceFixed = v; }
  // Puts the dataset into edit mode through the data source; true when editing.
  bool Edit();
  // Asks the link to write pending control data into the fields.
  void UpdateRecord();

 protected:
  friend class TDataSource;
  friend class TDataSet;
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}
  virtual bool IsVisualControl() const { return true; }

 private:
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool v);
  void SetEditing(bool v);
  void UpdateState();
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false, FEditing = false, FReadOnly = false, FUpdating = false;
  bool FDataSourceFixed = false;
};

// The link of a detail dataset to its master: resolves the master field names and
// reports master changes and master deactivation to handlers.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail);
  TDataSet* DetailDataSet() const { return FDetail; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& v);
  // The master's fields named by FieldNames (resolved while the link is active).
  const std::vector<TField*>& Fields() const { return FFields; }
  void SetOnMasterChange(std::function<void(TMasterDataLink*)> e) {
    FOnMasterChange = std::move(e);
  }
  void SetOnMasterDisable(std::function<void(TMasterDataLink*)> e) {
    FOnMasterDisable = std::move(e);
  }
  const std::function<void(TMasterDataLink*)>& OnMasterChange() const { return FOnMasterChange; }
  const std::function<void(TMasterDataLink*)>& OnMasterDisable() const { return FOnMasterDisable; }

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  bool IsVisualControl() const override { return false; }

  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
  std::function<void(TMasterDataLink*)> FOnMasterChange, FOnMasterDisable;
};
