// TForm1: components and their settings, start-up, the right-hand data area, the
// table's event handlers and the message display. The pages are in Unit1Pages.cpp.
#include "Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cmath>

#include "SampleData.h"

using namespace zyl;

namespace {
// The array is indexed by the code's numeric value, so its order has to follow the enumeration.
// The cast to size_t turns a negative code into a huge number, which the one comparison then
// catches along with codes past the end.
const char* ProgressName(TzylProgressCode c) {
  static const char* names[] = {"Load",   "Save", "Empty",  "Pack", "Checkpoint",
                                "Search", "Copy", "Update", "Sort"};
  return static_cast<size_t>(c) < std::size(names) ? names[c] : "?";
}
}  // namespace

// Writes the length high byte first, then the text. A text of 300 bytes starts with 1 and 44,
// because 1 * 256 + 44 = 300. Two bytes can express lengths up to 65535. DefFields gives the field
// a size of 20, and the prefix takes two of those.
std::vector<uint8_t> BytesFieldEncode(const std::string& text) {
  std::vector<uint8_t> out(text.size() + 2);
  out[0] = static_cast<uint8_t>(text.size() / 256);
  out[1] = static_cast<uint8_t>(text.size() % 256);
  std::copy(text.begin(), text.end(), out.begin() + 2);
  return out;
}

// Reverses BytesFieldEncode. Bytes after the announced length are ignored, so padding in a
// fixed-size field does not show up in the text.
std::string BytesFieldDecode(const std::vector<uint8_t>& bytes) {
  // Without two bytes there is no prefix to read, and the subtraction of 2 below would wrap round,
  // since sizes are unsigned.
  if (bytes.size() < 2) return {};
  // The prefix is read from the field's bytes; a length beyond them is cut to what is
  // there, so a damaged value shows what it holds instead of reading past its end.
  size_t n = std::min(static_cast<size_t>(bytes[0]) * 256 + bytes[1], bytes.size() - 2);
  // With the bytes 0, 5, 'a', 'b', 'c' the prefix says 5 but 3 remain, so n is 3 and the result is
  // "abc".
  return std::string(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

// The order matters. BuildLayout binds controls to data sources that CreateComponents makes, and
// FormCreate comes last because loading can report progress or messages through the finished
// window. Nothing here runs under Guard, so an exception leaves the constructor and is caught in
// main.
TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  CreateComponents();
  BuildLayout();
  FormCreate();
}

// The smart pointer members are destroyed before QWidget's own destructor deletes the child
// controls. The controls detached here would otherwise still point to data sources that are
// already gone.
TForm1::~TForm1() {
  // Controls let go of their data sources before the tables go.
  DBGrid1->SetDataSource(nullptr);
  DBNavigator1->SetDataSource(nullptr);
  AttachEditors(false);
}

// Creates the non-visual parts and installs the table handlers. Several handlers use labels and
// check boxes that the pages create later; they capture the window and read those pointers when
// called, so the main table must not fire such events before BuildLayout is done.
void TForm1::CreateComponents() {
  zylMemTable1 = std::make_unique<TzylMemTable>();
  zylMemTable2 = std::make_unique<TzylMemTable>();
  tMaster = std::make_unique<TzylMemTable>();
  tDetailTemplate = std::make_unique<TzylMemTable>();
  tBiolife = std::make_unique<TzylMemTable>();
  DataSource1 = std::make_unique<TDataSource>();
  DataSource2 = std::make_unique<TDataSource>();
  dsMaster = std::make_unique<TDataSource>();
  sfCSV = std::make_unique<TzylCSVStreamFormat>();
  sfBinary = std::make_unique<TzylBinaryStreamFormat>();
  sfBinaryWithDeltas = std::make_unique<TzylBinaryStreamFormat>();
  // Deltas are saved with the index option emptied. Save makes the same pairing for sfBinary when
  // its deltas box is checked.
  sfBinaryWithDeltas->SetsfUsingIndex({});
  sfBinaryWithDeltas->SetsfDeltas(TzylStreamFlagsDeltas{sfSaveDeltas});
  DataSource1->SetDataSet(zylMemTable1.get());
  DataSource2->SetDataSet(zylMemTable2.get());
  dsMaster->SetDataSet(tMaster.get());
  DefineCustomers(*tMaster);
  DefineOrders(*tDetailTemplate);

  TzylMemTable& t = *zylMemTable1;
  t.SetAutoIncMinValue(-1);
  t.SetAutoReposition(true);
  t.SetPerformance(mtpfSmall);
  t.SetEnableVersioning(true);
  t.SetVersioningMode(mtvmAllSinceCheckPoint);
  t.SetFilterOptions(TFilterOptions{foNoPartialCompare});
  // A long table operation does not return to the event loop, where a changed label would normally
  // be painted. The repaint call draws the percentage at once.
  t.SetOnProgress([this](TDataSet*, int pct, TzylProgressCode code) {
    lProgress->setText(QString("%1 %2%").arg(ProgressName(code)).arg(pct));
    lProgress->repaint();
  });
  // This handler and the one below look at the check box when they run, not when a blob was
  // stored. A blob therefore has to be read with the box in the same state as when it was written.
  // With the box clear the bytes pass through unchanged.
  t.SetOnCompressBlobStream([this](TDataSet*, TStream& in, TStream& out) {
    if (BlobCompression->isChecked())
      CompressStream(in, out);
    else
      out.CopyFrom(in, 0);
  });
  t.SetOnDecompressBlobStream([this](TDataSet*, TStream& in, TStream& out) {
    if (BlobCompression->isChecked())
      DecompressStream(in, out);
    else
      out.CopyFrom(in, 0);
  });
  // Runs as editing starts, to show what VALUE held before. The catalogue and the orders have no
  // VALUE field; FindField then returns null and the label keeps its text.
  t.SetAfterEdit([this](TDataSet* ds) {
    if (TField* f = ds->FindField("VALUE"))
      lOldValue->setText(QString::fromStdString(VarToStr(f->OldValue())));
  });
  // Shared by posting and scrolling, because a posted record can change the count as well as the
  // position.
  auto showRecNo = [this](TDataSet* ds) {
    lRecNo->setText(QString("%1/%2").arg(ds->RecNo()).arg(ds->RecordCount()));
  };
  t.SetAfterPost(showRecNo);
  t.SetAfterScroll(showRecNo);
  t.SetOnCalcFields([this](TDataSet* ds) {
    // CalcField is null while the table holds a structure without CALC, as after CopyCatalogue or
    // OpenMasterDetail, and there is then nothing to compute.
    if (!CalcField || ds->FieldCount() == 0) return;
    TField* first = ds->Fields()[0];
    if (first->IsNull()) {
      CalcField->SetAsString("NULL");
      return;
    }
    // Maps the first field to a month from 1 to 12. The value 14 gives 14 % 12 + 1 = 3, so CALC is
    // "14-" and the third month's name. In C++ the remainder keeps the sign: -5 gives -4, and the
    // correction below turns that into 8.
    int month = first->AsInteger() % 12 + 1;
    if (month < 1) month += 12;  // a negative value keeps a month name
    CalcField->SetAsString(first->AsString() + "-" +
                           zyl::FormatSettings.LongMonthNames[static_cast<size_t>(month - 1)]);
  });
  t.SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = true; });
  // The Master/Detail page shows the master's record number as the main page shows the
  // main table's.
  tMaster->SetAfterScroll([this](TDataSet* ds) {
    // The handler is installed before PageMasterDetail creates the label, hence the test for null.
    if (lMasterRecNo)
      lMasterRecNo->setText(QString("%1/%2").arg(ds->RecNo()).arg(ds->RecordCount()));
  });

  zylMemTable2->SetOnUserAggregate(
      [](TDataSet*, int UserFunction, int, double Value, double& Accumulator) {
        // Function number 1 is the one handled: a sum of square roots. NaN in the accumulator
        // means that no value has been added yet, so the first value replaces it instead of being
        // added, which would keep the result NaN. For 4 and 9 it goes from NaN to 2 and then to 5.
        if (UserFunction != 1) return;
        Accumulator = std::isnan(Accumulator) ? std::sqrt(Value) : Accumulator + std::sqrt(Value);
      });
}

void TForm1::FormCreate() {
  DeltaHandler = std::make_unique<TDemoDeltaHandler>();
  // Messages from the delta handler take the same path as the window's own, so a MessageSink
  // receives them too.
  DeltaHandler->OnMessage = [this](const std::string& m) {
    ShowMessage(QString::fromStdString(m));
  };
  zylMemTable1->SetDeltaHandler(DeltaHandler.get());
  // Has to precede LoadSampleFiles, which reads the files through this format and needs the date
  // and decimal settings in place.
  UseDemoFormatSettings(*sfCSV);
  // CommaText and the snapshots need a format; the window lends them the CSV format
  // (without one they could only say "No format specified.").
  zylMemTable1->SetCommaTextFormat(sfCSV.get());
  zylMemTable1->SetAllDataFormat(sfCSV.get());
  LoadSampleFiles();
}

// The names are relative, so the files are looked up in the working folder of the process. The
// main table is not filled here; CopyCatalogue and OpenMasterDetail copy from these tables on
// request.
void TForm1::LoadSampleFiles() {
  tBiolife->LoadFromFileViaFormat("biolife.csv", sfCSV.get());
  tMaster->LoadFromFileViaFormat("customers.csv", sfCSV.get());
  tDetailTemplate->LoadFromFileViaFormat("orders.csv", sfCSV.get());
}

// Save and Load both call this first, so a file is read with the choice now shown on the page.
// CommaText and the snapshots share sfCSV and therefore use whichever setting was applied last.
void TForm1::ApplyQuotes() {
  bool none = chbNoQuotes->isChecked();
  sfCSV->SetCSVQuote(none ? '\0' : '"');
  sfCSV->SetCSVRecordDelimiter(none ? '\0' : ',');
}

// Sets both directions at once, so that a format does not compress on saving and then read the
// bytes back as plain. The change touches the given format alone, and the other one keeps what it
// had; Load therefore calls this for both.
void TForm1::SetFormatCompression(TzylCustomStreamFormat& Format) {
  if (LZHCompressed->isChecked()) {
    Format.SetOnCompress(
        [this](TDataSet*, TStream& in, TStream& out) { sfBinaryCompress(in, out); });
    Format.SetOnDeCompress(
        [this](TDataSet*, TStream& in, TStream& out) { sfBinaryDeCompress(in, out); });
  } else {
    Format.SetOnCompress(nullptr);
    Format.SetOnDeCompress(nullptr);
  }
}

namespace {
// The hourglass while a format's bytes are (de)compressed, restored on every exit.
class TWaitCursor {
 public:
  // Handling pending events here lets the cursor change reach the screen before the work blocks
  // the window. Other queued events are handled at this moment as well.
  TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
  }
  // Qt keeps override cursors on a stack, so this removes the one set by the constructor. A copy
  // would remove one too many, which is why copying is deleted.
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};
}  // namespace

// Asks the check box again, so a handler still installed on a format after the box was cleared
// copies the bytes unchanged. sfBinaryDeCompress mirrors it and has to stay its exact counterpart.
void TForm1::sfBinaryCompress(TStream& Source, TStream& Destination) {
  TWaitCursor wait;
  if (LZHCompressed->isChecked())
    CompressStreamWithCRC(Source, Destination);
  else
    Destination.CopyFrom(Source, 0);
}

void TForm1::sfBinaryDeCompress(TStream& Source, TStream& Destination) {
  TWaitCursor wait;
  if (LZHCompressed->isChecked())
    DecompressStreamWithCRC(Source, Destination);
  else
    Destination.CopyFrom(Source, 0);
}

void TForm1::BuildLayout() {
  setWindowTitle("zylMemTable demo. The in-memory table and its data-aware Qt controls");
  resize(1098, 668);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 4);
  auto* main = new QHBoxLayout;
  outer->addLayout(main, 1);

  auto* left = new QWidget(this);
  left->setFixedWidth(417);
  auto* leftBox = new QVBoxLayout(left);
  leftBox->setContentsMargins(0, 0, 0, 0);
  leftBox->setSpacing(0);
  FTabGrid = new QWidget(left);
  new QGridLayout(FTabGrid);
  FTabGrid->layout()->setContentsMargins(0, 0, 0, 0);
  FTabGrid->layout()->setSpacing(1);
  PageControl1 = new QStackedWidget(left);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setFrameShape(QFrame::StyledPanel);
  leftBox->addWidget(FTabGrid);
  leftBox->addWidget(PageControl1, 1);
  main->addWidget(left);

  // FTabGrid and PageControl1 must exist by now, as AddPage puts a button in one and the page in
  // the other. The order of these calls is the order of the tabs.
  AddPage("Basic functionality", PageBasic());
  AddPage("Load/Save", PageLoadSave());
  AddPage("Sorting/Searching", PageSorting());
  AddPage("Master/Detail", PageMasterDetail());
  AddPage("Bookmarks", PageBookmarks());
  AddPage("Indexes", PageIndexes());
  AddPage("Versioning", PageVersioning());
  AddPage("Snapshots", PageSnapshots());
  AddPage("Transactions", PageTransactions());
  AddPage("Filtering/Ranges", PageFiltering());
  AddPage("Group by", PageGroupBy());
  AddPage("Aggregate", PageAggregate());
  main->addWidget(BuildDataArea(), 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Progress:", this));
  lProgress = new QLabel("N/A", this);
  lProgress->setObjectName("lProgress");
  bottom->addWidget(lProgress, 1);
  outer->addLayout(bottom);
  ShowPage("Load/Save");
}

// The index of the page in the stack is also the position of its button in FTabs, because both are
// appended here. CurrentPage relies on that, so pages must not be added to the stack by another
// route.
void TForm1::AddPage(const QString& caption, QWidget* page) {
  int i = PageControl1->addWidget(page);
  auto* tab = new QPushButton(caption, FTabGrid);
  tab->setObjectName("tab:" + caption);
  tab->setCheckable(true);
  // Buttons with the same parent now exclude one another: checking one unchecks the previous one.
  // Both changes emit toggled, and the handler below ignores the unchecking half.
  tab->setAutoExclusive(true);
  tab->setFlat(false);
  tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Four tabs a line, as many lines as the pages need.
  static_cast<QGridLayout*>(FTabGrid->layout())->addWidget(tab, i / 4, i % 4);
  connect(tab, &QPushButton::toggled, this, [this, i, caption](bool on) {
    if (!on) return;
    PageControl1->setCurrentIndex(i);
    // Pages fill their lists from the table as they are entered.
    if (caption == "Sorting/Searching") {
      // The list is cleared on each entry because the table's structure may have changed
      // meanwhile, and the old names would otherwise stay beside the new ones. A table without
      // fields leaves it empty.
      cbSortField->clear();
      if (zylMemTable1->FieldCount() > 0) {
        std::vector<std::string> names;
        zylMemTable1->GetFieldNames(names);
        for (const auto& n : names) cbSortField->addItem(QString::fromStdString(n));
        cbSortField->setCurrentIndex(0);
      }
    } else if (caption == "Indexes") {
      FillIndexList();
    }
  });
  FTabs.push_back(tab);
}

// Checking the button triggers the toggled handler from AddPage, which switches the page and
// refills its list. If the page is already shown, nothing toggles and no list is refilled. An
// unknown caption changes nothing.
void TForm1::ShowPage(const QString& caption) {
  for (QPushButton* tab : FTabs)
    if (tab->text() == caption) tab->setChecked(true);
}

// The index is -1 for an empty stack; the result is then an empty string.
QString TForm1::CurrentPage() const {
  int i = PageControl1->currentIndex();
  return i >= 0 && i < FTabs.size() ? FTabs[i]->text() : QString();
}

QWidget* TForm1::BuildDataArea() {
  auto* area = new QWidget(this);
  auto* box = new QVBoxLayout(area);
  box->setContentsMargins(0, 0, 0, 0);
  DBGrid1 = new TzylDBGrid(area);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetDataSource(DataSource1.get());
  box->addWidget(DBGrid1, 1);

  auto* panel = new QWidget(area);
  panel->setFixedHeight(159);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  DBImage1 = new TzylDBImage(panel);
  DBImage1->setObjectName("DBImage1");
  DBImage1->setFixedWidth(200);
  DBImage1->SetDataSource(DataSource1.get());
  DBMemo1 = new TzylDBMemo(panel);
  // The memo gets no data source at this point, and neither does DBEdit1 below. They are connected
  // after a structure has been loaded and their field names are set.
  DBMemo1->setObjectName("DBMemo1");
  auto* side = new QWidget(panel);
  side->setFixedWidth(150);
  auto* sideBox = new QVBoxLayout(side);
  sideBox->setContentsMargins(0, 0, 0, 0);
  sideBox->addWidget(new QLabel("BytesField", side));
  DBEdit1 = new TzylDBEdit(side);
  DBEdit1->setObjectName("DBEdit1");
  sideBox->addWidget(DBEdit1);
  sideBox->addWidget(Button("btnClearMemo", "Clear Memo", [this] {
    // The field is null while the memo is not bound to one. Editing has to begin before the value
    // is cleared, and since no Post follows, the change stays pending in the current record.
    TField* f = DBMemo1->Field();
    if (!f) return;
    f->DataSet()->Edit();
    f->Clear();
  }));
  sideBox->addWidget(Button("btnClearField", "Clear current field", [this] {
    TField* f = DBGrid1->SelectedField();
    if (!f) return;
    f->DataSet()->Edit();
    f->Clear();
  }));
  sideBox->addStretch(1);
  row->addWidget(DBImage1);
  row->addWidget(DBMemo1, 1);
  row->addWidget(side);
  box->addWidget(panel);

  DBNavigator1 = new TzylDBNavigator(area);
  DBNavigator1->setObjectName("DBNavigator1");
  DBNavigator1->SetDataSource(DataSource1.get());
  box->addWidget(DBNavigator1);
  return area;
}

// Passing false unbinds the three editors before the table's fields are freed or replaced; passing
// true binds them again once their field names suit the new structure.
void TForm1::AttachEditors(bool attach) {
  TDataSource* ds = attach ? DataSource1.get() : nullptr;
  DBImage1->SetDataSource(ds);
  DBMemo1->SetDataSource(ds);
  DBEdit1->SetDataSource(ds);
}

// The handlers belong to the field object, so they are lost when the table's fields are rebuilt.
// DefFields and Load call this again for that reason; a table without a BytesField is left alone.
void TForm1::InstallBytesFieldHandlers() {
  TField* f = zylMemTable1->FindField("BytesField");
  if (!f) return;
  f->SetOnGetText([](TField* Sender, std::string& Text, bool) {
    Text = Sender->IsNull() ? "(NULL)" : BytesFieldDecode(Sender->AsBytes());
  });
  // Clearing the editor stores null rather than a value with a zero length prefix, which the
  // handler above would show as empty text instead of "(NULL)".
  f->SetOnSetText([](TField* Sender, const std::string& Text) {
    if (Text.empty())
      Sender->Clear();
    else
      Sender->SetAsBytes(BytesFieldEncode(Text));
  });
}

void TForm1::ShowMessage(const QString& text) {
  if (MessageSink)
    MessageSink(text, false);
  else
    QMessageBox::information(this, "Project1", text);
}

// Runs an action and turns an exception into a message, because exceptions must not travel through
// Qt's event loop. The flag given to MessageSink is true here and false in ShowMessage, which
// tells errors from plain messages.
void TForm1::Guard(const std::function<void()>& op) {
  try {
    op();
  } catch (const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    if (MessageSink)
      MessageSink(text, true);
    else
      QMessageBox::critical(this, "Project1", text);
  }
}

// The action is moved into the slot and lives as long as the connection. Going through Guard here
// spares the pages a try block per button; slots connected directly have to call Guard themselves.
QPushButton* TForm1::Button(const QString& name, const QString& caption, std::function<void()> op) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(name);
  connect(b, &QPushButton::clicked, this, [this, op = std::move(op)] { Guard(op); });
  return b;
}

QCheckBox* TForm1::Check(const QString& name, const QString& caption, bool checked) {
  auto* c = new QCheckBox(caption, this);
  c->setObjectName(name);
  c->setChecked(checked);
  return c;
}
