// TForm1: the demonstration window. Left, one page per feature of the table; right,
// a grid, a navigator and editors bound to the main table zylMemTable1.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "DemoDeltaHandler.h"
#include "qt/zylDBControls.h"
#include "qt/zylDBGrid.h"
#include "qt/zylDBNavigator.h"
#include "zylMemTableLib.h"

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- components (the window owns them)
  std::unique_ptr<TzylMemTable> zylMemTable1, zylMemTable2, tMaster, tDetailTemplate, tBiolife;
  std::unique_ptr<TDataSource> DataSource1, DataSource2, dsMaster;
  std::unique_ptr<TzylCSVStreamFormat> sfCSV;
  std::unique_ptr<TzylBinaryStreamFormat> sfBinary, sfBinaryWithDeltas;

  // ---- window fields
  TField* CalcField = nullptr;
  TBookmark bm;
  Variant SnapShot;
  std::unique_ptr<TDemoDeltaHandler> DeltaHandler;

  // ---- controls the pages and the walkthrough reach
  QStackedWidget* PageControl1 = nullptr;
  TzylDBGrid* DBGrid1 = nullptr;
  TzylDBNavigator* DBNavigator1 = nullptr;
  TzylDBImage* DBImage1 = nullptr;
  TzylDBMemo* DBMemo1 = nullptr;
  TzylDBEdit* DBEdit1 = nullptr;
  QLabel *lProgress = nullptr, *lRecNo = nullptr, *lOldValue = nullptr;
  QLabel *lMasterRecNo = nullptr, *lTransactionLevel = nullptr;
  QLineEdit *eRecordCount = nullptr, *eSearch = nullptr, *eResult = nullptr, *eFilter = nullptr;
  QCheckBox *chbEnableIndexes = nullptr, *chbRandomColor = nullptr, *chbGenerateMemos = nullptr;
  QCheckBox *LZHCompressed = nullptr, *BlobCompression = nullptr, *BinarySave = nullptr;
  QCheckBox *chbSaveIndexDef = nullptr, *chbSaveDeltas = nullptr, *chbNoQuotes = nullptr;
  QCheckBox *chbDescending = nullptr, *chbCaseInsensitive = nullptr, *chbPartialKey = nullptr;
  QCheckBox *chbColorUnique = nullptr, *chbColorDescending = nullptr, *chbNullIsFirst = nullptr;
  QCheckBox *chbUseFilter = nullptr, *chbVersionAll = nullptr;
  QComboBox *cbSortField = nullptr, *cbIndexes = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // Shows the page with this caption.
  void ShowPage(const QString& caption);
  // The page shown.
  QString CurrentPage() const;
  // Every message box goes through here; the walkthrough records instead of showing.
  std::function<void(const QString& text, bool error)> MessageSink;
  void ShowMessage(const QString& text);

 private:
  void CreateComponents();
  void FormCreate();
  void BuildLayout();
  QWidget* BuildDataArea();
  void AddPage(const QString& caption, QWidget* page);
  QWidget* PageBasic();
  QWidget* PageLoadSave();
  QWidget* PageSorting();
  QWidget* PageMasterDetail();
  QWidget* PageBookmarks();
  QWidget* PageIndexes();
  QWidget* PageVersioning();
  QWidget* PageSnapshots();
  QWidget* PageTransactions();
  QWidget* PageFiltering();
  QWidget* PageGroupBy();
  QWidget* PageAggregate();

  // ---- actions
  void DefFields();
  void Generate();
  void AppendRecords();
  void CopyCatalogue();
  void Save();
  void Load();
  void OpenMasterDetail();
  void LoadSampleFiles();
  // The quote and record delimiter of sfCSV as "No quotes" says.
  void ApplyQuotes();
  // The compression handlers a format gets when "(De)Compress CSV file/CommaText" is
  // checked (none otherwise).
  void SetFormatCompression(TzylCustomStreamFormat& Format);
  void sfBinaryCompress(TStream& Source, TStream& Destination);
  void sfBinaryDeCompress(TStream& Source, TStream& Destination);
  void FillIndexList();
  void Resolve();
  void AggregateMax();
  void AggregateStdDevAvg();
  void AttachEditors(bool attach);
  void InstallBytesFieldHandlers();
  // A button running op, its errors shown as the window shows any error.
  QPushButton* Button(const QString& name, const QString& caption, std::function<void()> op);
  QCheckBox* Check(const QString& name, const QString& caption, bool checked = false);
  void Guard(const std::function<void()>& op);

  QList<QPushButton*> FTabs;
  QWidget* FTabGrid = nullptr;
};

// A bytes field's text with its 2-byte length prefix (length div 256, length mod 256).
std::vector<uint8_t> BytesFieldEncode(const std::string& text);
std::string BytesFieldDecode(const std::vector<uint8_t>& bytes);
