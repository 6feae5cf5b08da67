// TForm1's data pages: Basic functionality, Load/Save, Sorting/Searching,
// Master/Detail, Bookmarks, Indexes and Filtering/Ranges.
#include <QApplication>
#include <QGridLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "SampleData.h"
#include "Unit1.h"
#include "rtl/Random.h"

using namespace zyl;

namespace {
// A page: controls stacked from the top, the rest left empty.
QVBoxLayout* NewPage(QWidget*& page) {
  // The page starts without a parent. AddPage hands it to the stacked widget, which then owns it
  // together with the controls in its layout.
  page = new QWidget;
  auto* box = new QVBoxLayout(page);
  box->setAlignment(Qt::AlignTop);
  return box;
}

// The new row belongs to the box it is added to, so callers may drop the pointer or reuse their
// variable for the next row.
QHBoxLayout* Row(QVBoxLayout* box) {
  auto* row = new QHBoxLayout;
  box->addLayout(row);
  return row;
}

QLabel* Note(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

std::string Text(QLineEdit* e) {
  return e->text().toStdString();
}
}  // namespace

QWidget* TForm1::PageBasic() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  QHBoxLayout* r = Row(box);
  r->addWidget(Button("Button6", "Def. Fields", [this] { DefFields(); }));
  r->addWidget(Button("Button7", "Open", [this] { zylMemTable1->Open(); }));
  r->addWidget(Button("Button8", "Close", [this] { zylMemTable1->Close(); }));
  r = Row(box);
  r->addWidget(new QLabel("Records:"));
  eRecordCount = new QLineEdit("100");
  eRecordCount->setObjectName("eRecordCount");
  r->addWidget(eRecordCount);
  r->addWidget(Button("Button1", "Generate", [this] { Generate(); }));
  // The box is checked before its signal is connected, so building the page does not call
  // SetEnableIndexes. Later changes do, including the one Generate makes from code.
  chbEnableIndexes = Check("chbEnableIndexes", "Update indexes", true);
  connect(chbEnableIndexes, &QCheckBox::toggled, this,
          [this](bool on) { zylMemTable1->SetEnableIndexes(on); });
  chbRandomColor = Check("chbRandomColor", "Random COLOR data", true);
  chbGenerateMemos = Check("chbGenerateMemos", "Generate memos", true);
  box->addWidget(chbEnableIndexes);
  box->addWidget(chbRandomColor);
  box->addWidget(chbGenerateMemos);
  r = Row(box);
  r->addWidget(Button("Button13", "AppendRecord", [this] { AppendRecords(); }));
  r->addWidget(Button("Button10", "Goto 10", [this] { zylMemTable1->SetRecNo(10); }));
  r = Row(box);
  r->addWidget(Button("Button25", "Pack", [this] { zylMemTable1->PackTable(); }));
  r->addWidget(Button("Button26", "Empty", [this] { zylMemTable1->EmptyTable(); }));
  r = Row(box);
  r->addWidget(new QLabel("RecNo:"));
  lRecNo = new QLabel("-");
  lRecNo->setObjectName("lRecNo");
  r->addWidget(lRecNo, 1);
  r->addWidget(new QLabel("Old VALUE:"));
  lOldValue = new QLabel(".");
  lOldValue->setObjectName("lOldValue");
  r->addWidget(lOldValue, 1);
  return page;
}

// Gives the main table the structure that Generate, AppendRecords and most of the other pages
// expect. The old structure is taken apart first, then fields and indexes are defined, the table
// is created, the calculated field is attached, and the editors are bound last.
void TForm1::DefFields() {
  TzylMemTable& t = *zylMemTable1;
  t.Close();
  AttachEditors(false);
  // Cleared before Reset, because the calculated field is freed with the table's others and the
  // OnCalcFields handler tests this pointer before using it.
  CalcField = nullptr;
  t.Reset();
  // Removes the link that OpenMasterDetail may have left; the new structure has no CustNo to link
  // by.
  t.SetMasterSource(nullptr);
  TFieldDefs& d = t.FieldDefs();
  // Period has to stay first: the CALC handler reads the first field, and AppendRecords passes its
  // values by position. Other code spells these names PERIOD and COLOR, which relies on names
  // being matched without regard to case.
  d.Add("Period", ftInteger);
  d.Add("VALUE", ftInteger);
  d.Add("String", ftString, 30);
  d.Add("BytesField", ftBytes, 20);
  d.Add("Color", ftInteger);
  d.Add("Date", ftDate);
  d.Add("Bool", ftBoolean);
  d.Add("Memo", ftMemo);
  d.Add("AutoInc", ftAutoInc);
  d.Add("Currency", ftCurrency);
  d.Add("BCD", ftBCD);
  d.Add("WideString", ftWideString, 40);
  d.Add("Graphic", ftGraphic);
  TIndexDefs& x = t.IndexDefs();
  x.Add("Period", "PERIOD", {});
  x.Add("Index1", "VALUE", TIndexOptions{ixDescending});
  x.Add("StringIndex", "String:L", {});
  x.Add("combined", "PERIOD;VALUE", {});
  x.Add("descending", "PERIOD", TIndexOptions{ixDescending});
  t.CreateTable();
  // Added once the table exists, unlike the definitions above. Its status set names deleted
  // records alone.
  t.AddIndex2("deleted", "PERIOD", {}, TUpdateStatusSet{usDeleted});
  // The static casts are unchecked and hold because Currency and BCD are defined above with
  // numeric types. Giving either a non-numeric type means changing its line here too.
  static_cast<TNumericField*>(t.FieldByName("Currency"))->SetDisplayFormat("$###0.00");
  static_cast<TNumericField*>(t.FieldByName("BCD"))->SetDisplayFormat("$###0.00");
  InstallBytesFieldHandlers();
  t.SetIndexFieldNames("VALUE");
  // The calculated field has no entry among the definitions. Its name, size and kind are set
  // before SetDataSet attaches it to the table, and CalcField is assigned after that, so the
  // handler does not meet a half-prepared field.
  auto* calc = new TStringField(&t);
  calc->SetFieldName("CALC");
  calc->SetSize(20);
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(&t);
  CalcField = calc;
  // The field names are chosen while the editors are detached, so binding them below finds names
  // that exist in the new structure. The empty name leaves the image without a field.
  DBEdit1->SetDataField("BytesField");
  DBMemo1->SetDataField("Memo");
  DBImage1->SetDataField("");
  AttachEditors(true);
}

// Fills the table with as many rows as the Records box asks for. It expects the fields made by
// DefFields. Text that is not a number converts to 0, and the loop then adds nothing.
void TForm1::Generate() {
  TzylMemTable& t = *zylMemTable1;
  int n = eRecordCount->text().toInt();
  t.Close();
  {
    // Keeps the bound controls quiet while rows are added. The inner block ends its life before
    // the index work below, and an exception in the loop would end it as well.
    TControlsDisabler quiet(t);
    t.Open();
    // The fields are looked up once, after opening and before the loop, so the names are not
    // searched again for every row.
    TField* fPeriod = t.FieldByName("PERIOD");
    TField* fValue = t.FieldByName("VALUE");
    TField* fColor = t.FieldByName("COLOR");
    TField* fDate = t.FieldByName("Date");
    TField* fString = t.FieldByName("String");
    TField* fWide = t.FieldByName("WideString");
    TField* fCurrency = t.FieldByName("Currency");
    TField* fBCD = t.FieldByName("BCD");
    TField* fMemo = t.FieldByName("Memo");
    TDateTime now = Now();
    for (int i = 1; i <= n; ++i) {
      t.Append();
      fPeriod->SetAsInteger(i);
      // VALUE falls by 2 as Period rises: with n = 100, Period 1 gets 198 and Period 100 gets 0.
      // Ordering by VALUE therefore shows the periods in reverse.
      fValue->SetAsInteger((n - i) * 2);
      fColor->SetAsInteger(chbRandomColor->isChecked() ? static_cast<int>(Random(n)) : 4 * i);
      // Adding whole numbers to a TDateTime adds days, so the first row is dated today and each
      // later one a day further on.
      fDate->SetAsDateTime(now + i - 1);
      fString->SetAsString("String:" + std::to_string(i));
      fWide->SetAsString("WideString:" + std::to_string(i));
      // Half of Period, so row 3 holds 1.5. BCD gets the same number, which lets the lookups on
      // the Sorting page find one row by either field.
      fCurrency->SetAsFloat(i / 2.0);
      fBCD->SetAsFloat(i / 2.0);
      if (chbGenerateMemos->isChecked())
        fMemo->SetAsString("This is a memo\n" + DateTimeToStr(Now()) + " " + std::to_string(i));
      t.Post();
    }
  }
  // With "Update indexes" unchecked the rows above went in without index upkeep. The indexes are
  // brought up to date in one go before upkeep is switched on again. Setting the check box
  // afterwards calls SetEnableIndexes(true) a second time with the same value.
  if (!t.EnableIndexes()) {
    t.UpdateIndexes();
    t.SetEnableIndexes(true);
    chbEnableIndexes->setChecked(true);
  }
}

// Adds 101 rows, since both 0 and 100 are included. The three values go to Period, VALUE and
// String by position: i = 40 gives 40, 60 and "S_80". The remaining fields are not given a value
// here.
void TForm1::AppendRecords() {
  for (int i = 0; i <= 100; ++i)
    zylMemTable1->AppendRecord({i, 100 - i, "S_" + std::to_string(2 * i)});
}

QWidget* TForm1::PageLoadSave() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  LZHCompressed = Check("LZHCompressed", "(De)Compress CSV file/CommaText");
  box->addWidget(LZHCompressed);
  box->addWidget(
      Note("Remember to check this before loading from a compressed file or before "
           "saving to a file with compression."));
  auto* inner = new QTabWidget;
  inner->setTabPosition(QTabWidget::South);
  box->addWidget(inner, 1);
  // Undoes the top alignment set by NewPage, so that the inner tabs can stretch to the height of
  // the page.
  box->setAlignment(Qt::Alignment());

  auto* copy = new QWidget;
  auto* cb = new QVBoxLayout(copy);
  cb->setAlignment(Qt::AlignTop);
  BlobCompression = Check("BlobCompression", "Blob InMemory Compression");
  cb->addWidget(BlobCompression);
  cb->addWidget(Button("Button9", "Copy", [this] { CopyCatalogue(); }));
  BinarySave = Check("BinarySave", "Save/Load as binary");
  chbSaveIndexDef = Check("chbSaveIndexDef", "Save index definitions too");
  chbSaveDeltas = Check("chbSaveDeltas", "Save deltas too (only if binary checked)");
  chbSaveDeltas->setEnabled(false);
  // The signal is clicked, so this reacts to a click and not to setChecked from code. Clearing the
  // box as it is disabled matters because Save reads its checked state and not whether it is
  // enabled.
  connect(BinarySave, &QCheckBox::clicked, this, [this] {
    chbSaveDeltas->setEnabled(BinarySave->isChecked());
    if (!chbSaveDeltas->isEnabled()) chbSaveDeltas->setChecked(false);
  });
  chbNoQuotes = Check("chbNoQuotes", "No quotes");
  for (QWidget* w : {static_cast<QWidget*>(BinarySave), static_cast<QWidget*>(chbSaveIndexDef),
                     static_cast<QWidget*>(chbSaveDeltas), static_cast<QWidget*>(chbNoQuotes)})
    cb->addWidget(w);
  QHBoxLayout* r = new QHBoxLayout;
  r->addWidget(Button("Button2", "Save", [this] { Save(); }));
  r->addWidget(Button("Button3", "Load", [this] { Load(); }));
  cb->addLayout(r);
  inner->addTab(copy, "Copy, Save, Load");

  auto* comma = new QWidget;
  auto* mb = new QVBoxLayout(comma);
  QHBoxLayout* mr = new QHBoxLayout;
  // Memo1 does not exist yet when this button is made. The action captures the window and reads
  // the pointer on a click, so the order of creation does not matter.
  mr->addWidget(Button("btnGetCommaText", "Get CommaText", [this] {
    Memo1->setPlainText(QString::fromStdString(zylMemTable1->CommaText()));
  }));
  mr->addWidget(Button("btnSetCommaText", "Set CommaText",
                       [this] { zylMemTable1->SetCommaText(Memo1->toPlainText().toStdString()); }));
  mb->addLayout(mr);
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName("Memo1");
  mb->addWidget(Memo1, 1);
  inner->addTab(comma, "CommaText");
  return page;
}

// Replaces the structure and rows of the main table with those of tBiolife. The editors are
// unbound first and bound to the catalogue's own fields at the end.
void TForm1::CopyCatalogue() {
  TzylMemTable& t = *zylMemTable1;
  t.Close();
  AttachEditors(false);
  // Reset frees the table's fields, the calculated one among them.
  CalcField = nullptr;
  t.Reset();
  // The index and sort fields may still name VALUE or another field of the previous structure,
  // which the catalogue lacks, so both are emptied before the copy.
  t.SetIndexFieldNames("");
  t.SetSortFields("");
  t.SetMasterSource(nullptr);
  t.LoadFromDataSet(tBiolife.get(), TzylMemTableCopyTableOptions{mtcpoStructure, mtcpoProperties});
  // The field names are set before the data sources are given back. DBEdit1 has no matching field
  // here and stays unbound, so the two others are connected singly instead of through
  // AttachEditors.
  DBImage1->SetDataField("graphic");
  DBMemo1->SetDataField("Notes");
  DBEdit1->SetDataField("");
  DBImage1->SetDataSource(DataSource1.get());
  DBMemo1->SetDataSource(DataSource1.get());
}

namespace {
// A format's deltas options hold for one save: kept, they would make every later save
// through the same format (a plain save, CommaText, a snapshot) write or refuse deltas.
class TRestoreDeltas {
 public:
  // Remembers both options at construction, so the object has to be created before they are
  // changed. It keeps a reference, and the format must outlive it.
  explicit TRestoreDeltas(TzylCustomStreamFormat& Format)
      : FFormat(Format), FDeltas(Format.sfDeltas()), FDontFilter(Format.sfDontFilterDeltas()) {}
  // Runs on leaving the scope, including when the save throws, so a failed save does not leave the
  // deltas options behind.
  ~TRestoreDeltas() {
    FFormat.SetsfDeltas(FDeltas);
    FFormat.SetsfDontFilterDeltas(FDontFilter);
  }
  TRestoreDeltas(const TRestoreDeltas&) = delete;
  TRestoreDeltas& operator=(const TRestoreDeltas&) = delete;

 private:
  TzylCustomStreamFormat& FFormat;
  TzylStreamFlagsDeltas FDeltas;
  TzylStreamFlagsDontFilterDeltas FDontFilter;
};
}  // namespace

void TForm1::Save() {
  // Set afresh on each save, because a save with deltas empties this option further down and
  // TRestoreDeltas does not cover it.
  sfBinary->SetsfUsingIndex(TzylStreamFlagUsingIndexs{sfSaveUsingIndex});
  const bool binary = BinarySave->isChecked();
  TzylCustomStreamFormat& format =
      binary ? static_cast<TzylCustomStreamFormat&>(*sfBinary) : *sfCSV;
  // Compression follows the check box at the moment of saving, for the chosen format alone.
  SetFormatCompression(format);
  if (chbSaveIndexDef->isChecked()) format.SetsfIndexDef(TzylStreamFlagsIndexDef{sfSaveIndexDef});
  // Placed between choosing the format and changing its deltas options, so that what it remembers
  // is the state before this save.
  TRestoreDeltas restore(format);
  // The box can be checked only while binary saving is on, as the page clears it otherwise. The
  // index option set at the top is dropped again for such a save.
  if (chbSaveDeltas->isChecked()) {
    format.SetsfDeltas(TzylStreamFlagsDeltas{sfSaveDeltas});
    format.SetsfDontFilterDeltas(TzylStreamFlagsDontFilterDeltas{sfSaveDontFilterDeltas});
    if (binary) sfBinary->SetsfUsingIndex({});
  }
  ApplyQuotes();
  // The window's ".\test.bin" and ".\test.csv": files of those names in the working folder.
  zylMemTable1->SaveToFileViaFormat(binary ? "test.bin" : "test.csv", &format);
}

// The settings must match those the file was saved with, since they are taken from the check boxes
// and not from the file. Both formats are prepared, although one of them is used.
void TForm1::Load() {
  ApplyQuotes();
  SetFormatCompression(*sfBinary);
  SetFormatCompression(*sfCSV);
  // The image and the memo are unbound during the load, so they do not follow the table while its
  // contents are replaced.
  DBImage1->SetDataSource(nullptr);
  DBMemo1->SetDataSource(nullptr);
  if (BinarySave->isChecked())
    zylMemTable1->LoadFromFileViaFormat("test.bin", sfBinary.get());
  else
    zylMemTable1->LoadFromFileViaFormat("test.csv", sfCSV.get());
  DBImage1->SetDataField("graphic");
  // Installed after the load, on whichever BytesField object the table has now, and before DBEdit1
  // is bound, so that its first text already comes from the decoder.
  InstallBytesFieldHandlers();
  DBEdit1->SetDataField("BytesField");
  DBMemo1->SetDataField("Memo");
  AttachEditors(true);
}

QWidget* TForm1::PageSorting() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  QHBoxLayout* r = Row(box);
  cbSortField = new QComboBox;
  cbSortField->setObjectName("cbSortField");
  r->addWidget(cbSortField, 1);
  r->addWidget(Button("Button11", "Sort", [this] {
    // Starts from an empty set and adds an option for each checked box, so earlier sorts leave no
    // trace. The field name comes from the list that the tab fills when the page is entered.
    TzylMemTableCompareOptions o;
    if (chbDescending->isChecked()) o = o + TzylMemTableCompareOptions{mtcoDescending};
    if (chbCaseInsensitive->isChecked()) o = o + TzylMemTableCompareOptions{mtcoCaseInsensitive};
    zylMemTable1->SortOn(cbSortField->currentText().toStdString(), o);
  }));
  chbDescending = Check("chbDescending", "Descending");
  chbCaseInsensitive = Check("chbCaseInsensitive", "CaseInsensitive");
  r = Row(box);
  r->addWidget(chbDescending);
  r->addWidget(chbCaseInsensitive);
  chbPartialKey = Check("chbPartialKey", "PartialKey", true);
  box->addWidget(chbPartialKey);
  r = Row(box);
  r->addWidget(new QLabel("Search value:"));
  eSearch = new QLineEdit;
  eSearch->setObjectName("eSearch");
  r->addWidget(eSearch, 1);
  // Turns a search result into a message. It is copied into the button actions below, because the
  // local variable is gone by the time they run.
  auto found = [this](bool f, const char* no = "Not found") { ShowMessage(f ? "Found" : no); };
  auto* grid = new QGridLayout;
  box->addLayout(grid);
  grid->addWidget(
      Button("btnLocatePeriod", "Locate Period",
             [this, found] { found(zylMemTable1->Locate("PERIOD", Text(eSearch), {})); }),
      0, 0);
  grid->addWidget(
      Button("btnLocateValue", "Locate Value",
             [this, found] { found(zylMemTable1->Locate("VALUE", Text(eSearch), {})); }),
      0, 1);
  grid->addWidget(Button("btnLocateCalc", "Locate CALC",
                         [this, found] {
                           // CALC is text, so case and partial matching make sense here; the
                           // searches on PERIOD and VALUE above pass an empty option set and
                           // ignore both boxes.
                           TLocateOptions o;
                           if (chbCaseInsensitive->isChecked())
                             o = o + TLocateOptions{loCaseInsensitive};
                           if (chbPartialKey->isChecked()) o = o + TLocateOptions{loPartialKey};
                           found(zylMemTable1->Locate("CALC", Text(eSearch), o));
                         }),
                  0, 2);
  grid->addWidget(Button("btnFindNearest", "FindNearest",
                         [this] {
                           // FindNearest and FindKey take a bare value without a field name and
                           // search in the current index. VALUE is therefore selected first, and
                           // the table stays in that order afterwards.
                           zylMemTable1->SetIndexFieldNames("VALUE");
                           zylMemTable1->FindNearest({Text(eSearch)}, mtstNearestBefore);
                         }),
                  1, 0);
  grid->addWidget(Button("Button23", "FindKey",
                         [this, found] {
                           zylMemTable1->SetIndexFieldNames("VALUE");
                           found(zylMemTable1->FindKey({Text(eSearch)}), "Not Found");
                         }),
                  1, 1);
  r = Row(box);
  r->addWidget(new QLabel("Result:"));
  eResult = new QLineEdit;
  eResult->setObjectName("eResult");
  r->addWidget(eResult, 1);
  // Searches one field and shows the CALC text of the record found. In rows from Generate, 1.5 in
  // Currency belongs to Period 3, so the result is "3-" followed by the fourth month's name, as 3
  // % 12 + 1 = 4.
  auto lookup = [this](const char* key) {
    eResult->setText(
        QString::fromStdString(VarToStr(zylMemTable1->Lookup(key, Text(eSearch), "CALC"))));
  };
  grid->addWidget(Button("btnLookupCalc", "Period->Calc", [lookup] { lookup("PERIOD"); }), 2, 0);
  grid->addWidget(Button("btnLookupCurrency", "Currency->Calc", [lookup] { lookup("CURRENCY"); }),
                  2, 1);
  grid->addWidget(Button("btnLookupBCD", "BCD->Calc", [lookup] { lookup("BCD"); }), 2, 2);
  return page;
}

QWidget* TForm1::PageMasterDetail() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  // Drops the top alignment so that the master grid can take the free height of the page.
  box->setAlignment(Qt::Alignment());
  auto* grid = new TzylDBGrid;
  grid->setObjectName("MasterGrid");
  // This grid and its navigator work on tMaster, while the detail rows appear in the main grid on
  // the right, bound to zylMemTable1.
  grid->SetDataSource(dsMaster.get());
  box->addWidget(grid, 1);
  auto* nav = new TzylDBNavigator;
  nav->setObjectName("MasterNavigator");
  nav->SetDataSource(dsMaster.get());
  box->addWidget(nav);
  lMasterRecNo = new QLabel("-");
  lMasterRecNo->setObjectName("lMasterRecNo");
  box->addWidget(lMasterRecNo);
  QHBoxLayout* r = Row(box);
  r->addWidget(Button("btnOpenMasterDetail", "Open Master/Detail", [this] { OpenMasterDetail(); }));
  // Sorts the main table, which has an EmpNo field once "Open Master/Detail" has copied the orders
  // into it.
  r->addWidget(Button("btnSortEmpNo", "Sort on detail EmpNo",
                      [this] { zylMemTable1->SortOn("EmpNo", {}); }));
  return page;
}

// Turns the main table into the detail side of tMaster. The orders are copied in first, then the
// master is opened, and the link is made by CustNo on both sides. With the rows of FillOrders,
// customer 1030 has five orders, since 2 + 3 % 5 = 5.
void TForm1::OpenMasterDetail() {
  TzylMemTable& t = *zylMemTable1;
  AttachEditors(false);
  // Copying the structure frees the table's fields, the calculated one among them.
  CalcField = nullptr;
  t.LoadFromDataSet(tDetailTemplate.get(),
                    TzylMemTableCopyTableOptions{mtcpoStructure, mtcpoProperties});
  tMaster->Open();
  // DetailFields names the field in the orders and MasterFields the one in the customers. They
  // must correspond one to one and have comparable types; here both are the float CustNo.
  t.SetDetailFields("CustNo");
  t.SetMasterSource(dsMaster.get());
  t.SetMasterFields("CustNo");
  t.Open();
}

QWidget* TForm1::PageBookmarks() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  QHBoxLayout* r = Row(box);
  r->addWidget(
      Button("btnGetBookmark", "Get bookmark", [this] { bm = zylMemTable1->GetBookmark(); }));
  r->addWidget(
      Button("btnGotoBookmark", "Goto bookmark", [this] { zylMemTable1->GotoBookmark(bm); }));
  return page;
}

QWidget* TForm1::PageIndexes() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  box->addWidget(Button("btnRebuildIdx", "Rebuild", [this] {
    // Rebuilds first and refreshes second, so that the controls are redrawn from the finished
    // indexes.
    zylMemTable1->Indexes()->ReBuildAll();
    zylMemTable1->Refresh();
  }));
  cbIndexes = new QComboBox;
  cbIndexes->setObjectName("cbIndexes");
  // textActivated reports a choice made by the user, not changes from code, so FillIndexList can
  // clear and refill the list without switching the index. The slot bypasses Button and has to
  // call Guard itself.
  connect(cbIndexes, &QComboBox::textActivated, this, [this](const QString& name) {
    Guard([&] { zylMemTable1->SetIndexName(name.toStdString()); });
  });
  box->addWidget(cbIndexes);
  chbColorUnique = Check("chbColorUnique", "Unique index");
  chbColorDescending = Check("chbColorDescending", "Descending");
  chbNullIsFirst = Check("chbNullIsFirst", "Null is first (MSSQL vs ORACLE style)");
  box->addWidget(chbColorUnique);
  box->addWidget(chbColorDescending);
  box->addWidget(chbNullIsFirst);
  QHBoxLayout* r = Row(box);
  r->addWidget(Button("btnAddIndex", "Add Index", [this] {
    // The three boxes are combined into a fresh option set at each click. The index gets the fixed
    // name COLOR, which the Delete button below uses to find it.
    TzylMemTableCompareOptions o;
    if (chbColorUnique->isChecked()) o = o + TzylMemTableCompareOptions{mtcoUnique};
    if (chbColorDescending->isChecked()) o = o + TzylMemTableCompareOptions{mtcoDescending};
    if (chbNullIsFirst->isChecked()) o = o + TzylMemTableCompareOptions{mtcoNullFirst};
    zylMemTable1->AddIndex2("COLOR", "COLOR", o);
    FillIndexList();
  }));
  r->addWidget(Button("Button24", "Add filtered Index", [this] {
    // Uses the unique and descending boxes again, though with the TIndexOptions type this call
    // takes; the null box plays no part. The condition admits Period 69 and leaves out 70.
    TIndexOptions o;
    if (chbColorUnique->isChecked()) o = o + TIndexOptions{ixUnique};
    if (chbColorDescending->isChecked()) o = o + TIndexOptions{ixDescending};
    zylMemTable1->AddFilteredIndex("filteredindex", "PERIOD", o, "Period<70", {}, nullptr);
    FillIndexList();
  }));
  r->addWidget(Button("btnDeleteIndex", "Delete Index", [this] {
    // Deletes the index by its fixed name whatever the list shows, then refills the list so that
    // the name disappears from it.
    zylMemTable1->DeleteIndex("COLOR");
    FillIndexList();
  }));
  return page;
}

// The first entry is blank, so choosing it passes an empty index name. After a refill the box
// shows that entry, even if the table is still ordered by an index. Called when the page is
// entered and after an index is added or deleted.
void TForm1::FillIndexList() {
  cbIndexes->clear();
  cbIndexes->addItem("");
  TIndexDefs& defs = zylMemTable1->IndexDefs();
  for (int i = 0; i < defs.Count(); ++i)
    cbIndexes->addItem(QString::fromStdString(defs[i]->Name()));
}

QWidget* TForm1::PageFiltering() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  QHBoxLayout* r = Row(box);
  eFilter = new QLineEdit("PERIOD>10");
  eFilter->setObjectName("eFilter");
  r->addWidget(eFilter, 1);
  chbUseFilter = Check("chbUseFilter", "Use Filter");
  // Hidden until "Set filter" stores an expression that is not blank; there is nothing to switch
  // on before that.
  chbUseFilter->setVisible(false);
  r->addWidget(Button("btnSetFilter", "Set filter", [this] {
    // Stores the expression only. Whether it is applied is decided separately by the check box
    // through SetFiltered, so the text can be changed without touching that switch.
    zylMemTable1->SetFilter(Text(eFilter));
    chbUseFilter->setVisible(!eFilter->text().trimmed().isEmpty());
  }));
  // Connected directly and not through Button, so the call is wrapped in Guard to show an error as
  // a message.
  connect(chbUseFilter, &QCheckBox::clicked, this,
          [this](bool on) { Guard([&] { zylMemTable1->SetFiltered(on); }); });
  box->addWidget(chbUseFilter);
  r = Row(box);
  r->addWidget(Button("btnSetRange", "Set range", [this] {
    // The bounds carry no field name and apply to the current index, so the Period index has to be
    // selected first. With another index active, 51 and 69 would be compared with that index's
    // field instead.
    zylMemTable1->SetIndexName("PERIOD");
    zylMemTable1->SetRange({51}, {69});
  }));
  r->addWidget(Button("btnCancelRange", "Cancel range", [this] { zylMemTable1->CancelRange(); }));
  return page;
}
