/*
 * Drives the main form through a fixed list of steps, pressing its real buttons and typing into
 * its real fields, and checks the tables and controls after each one. Steps builds the list, and
 * TWalk runs it, collects the form's messages, saves a picture per step and counts the failures.
 * Each step acts first and is then checked, and an empty text from the check means success. The
 * steps share one form and its tables, so many rely on the records, transaction level or settings
 * left by earlier ones and cannot be freely reordered. Results go to standard output, while
 * messages go to a log beside the pictures.
 */
#include "Walkthrough.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <functional>
#include <memory>
#include <vector>

#include "Unit1.h"
#include "zylMemTableLib.h"

namespace {
// One step: what it does through the controls, and what must hold afterwards (an
// empty text when it holds, otherwise what differs).
struct TStep {
  // The page is shown before act runs, so an act needs to change pages only when it uses controls
  // from elsewhere.
  QString page;
  QString name;
  std::function<void()> act;
  // A step without a check passes as long as nothing is thrown.
  std::function<QString()> check;
};

class TWalk {
 public:
  TWalk(TForm1& f, const QString& dir) : F(f), Dir(dir), Log(dir + "/messages.txt") {
    Log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    // Each message goes to the list that the checks read and to the log, where it is marked with
    // the current step. Flushing after each one keeps the log complete up to the last message if
    // the run stops early.
    F.MessageSink = [this](const QString& text, bool error) {
      Messages.push_back(text);
      QTextStream(&Log) << Current << ": " << (error ? "[error] " : "") << text << "\n";
      Log.flush();
    };
    // Confirmations are answered with yes, so a delete through the navigator does not wait for a
    // person.
    F.DBNavigator1->Confirm = [](const QString&) { return true; };
    // Errors from the navigator and the grid take the same path as ordinary messages, so a check
    // can find them in Messages too.
    F.DBNavigator1->ShowError =
        F.DBGrid1->ShowError = [this](const QString& m) { F.MessageSink(m, true); };
  }

  void Click(const char* name) {
    auto* b = F.findChild<QPushButton*>(name);
    // A missing button throws, and Run turns that into a failure of the step instead of passing a
    // null pointer to the click.
    if (!b) throw std::runtime_error(std::string("no button ") + name);
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    // With the old text selected, the first key typed replaces it. Return then finishes the entry
    // as a user would.
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
  }
  // A further picture of the current step, taken in its midst.
  QString Picture(const QString& what) const {
    // The step number is padded to two digits so that the files sort in step order: in step 22,
    // "new-row-before-post" becomes 22-new-row-before-post.png.
    return QString("%1/%2-%3.png").arg(Dir).arg(StepNo, 2, 10, QChar('0')).arg(what);
  }
  QString LastMessage() const { return Messages.empty() ? QString() : Messages.back(); }
  TzylMemTable& T() { return *F.zylMemTable1; }

  // Returns the number of failed steps. A failure does not stop the run, so later steps still
  // execute on whatever state the failed one left.
  int Run(const std::vector<TStep>& steps) {
    int failed = 0, n = 0;
    for (const TStep& s : steps) {
      ++n;
      Current = QString("%1 %2").arg(n, 2, 10, QChar('0')).arg(s.name);
      StepNo = n;
      // Messages start empty for each step, which lets a check count them exactly.
      Messages.clear();
      QString outcome;
      try {
        F.ShowPage(s.page);
        QApplication::processEvents();
        s.act();
        // Lets events posted by the action, such as repaints and deferred updates, take effect
        // before the check reads the controls.
        QApplication::processEvents();
        outcome = s.check ? s.check() : QString();
      } catch (const std::exception& e) {
        outcome = QString("raised: ") + e.what();
      }
      QString file = QString("%1/%2-%3.png").arg(Dir).arg(n, 2, 10, QChar('0')).arg(Slug(s.name));
      // The picture comes after the check, so it shows any cursor move or click the check itself
      // has made.
      F.grab().save(file);
      bool ok = outcome.isEmpty();
      failed += ok ? 0 : 1;
      std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", qPrintable(Current), ok ? "" : ": ",
                  qPrintable(outcome));
    }
    return failed;
  }

 private:
  // Characters other than letters and digits become a hyphen, one for one, so "goto 10" gives
  // "goto-10" and a comma followed by a space gives two hyphens.
  static QString Slug(QString s) {
    s = s.toLower();
    for (QChar& c : s)
      if (!c.isLetterOrNumber()) c = '-';
    return s;
  }
  TForm1& F;
  QString Dir;
  QFile Log;
  QString Current;
  int StepNo = 0;

 public:
  std::vector<QString> Messages;
};

// Turns a condition into the outcome Run expects. The text is built by the caller even when the
// condition holds, so its arguments must be valid in both cases.
QString Expect(bool ok, const QString& what) {
  return ok ? QString() : what;
}

// The field values of every record in the current order.
std::vector<std::string> Column(TzylMemTable& t, const char* field) {
  std::vector<std::string> out;
  // The walk below moves the table's cursor. The bookmark brings it back, so a check can read a
  // column and still rely on the current record.
  TBookmark b = t.GetBookmark();
  // While controls are disabled the grids and editors do not follow the cursor through every
  // record.
  t.DisableControls();
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->DisplayText());
  t.EnableControls();
  if (!b.empty() && t.BookmarkValid(b)) t.GotoBookmark(b);
  return out;
}

// The first bytes of a file of the working folder.
QByteArray Head(const QString& name, int n) {
  QFile file(name);
  // A file that cannot be opened gives an empty array, which then fails a comparison with an
  // expected signature.
  return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

// The bytes of a CRC container file, unpacked.
QByteArray Unpacked(const std::string& name) {
  TFileStream in(name, fmOpenRead);
  TMemoryStream out;
  DecompressStreamWithCRC(in, out);
  // QByteArray copies the bytes, so the result outlives the memory stream.
  return QByteArray(reinterpret_cast<const char*>(out.Memory()), static_cast<int>(out.Size()));
}

// The column of a grid model showing field, -1 when none.
int ColumnOf(TzylGridModel& m, const char* field) {
  // The comparison is case-sensitive, so callers must spell the name as the field does, as in
  // "Period" for the grid cell.
  for (int c = 0; c < m.columnCount(); ++c)
    if (m.ColumnField(c)->FieldName() == field) return c;
  return -1;
}

// Types text into the cell of the grid's current row and the field's column, as a
// double click and the keyboard would.
void TypeCell(TzylDBGrid& g, const char* field, const QString& text) {
  // The cell is in the grid's current row, so the table must already stand on the wanted record. A
  // field without a column gives an invalid index, no editor opens and the throw below reports the
  // field.
  QModelIndex i = g.Model()->index(g.currentIndex().row(), ColumnOf(*g.Model(), field));
  g.setCurrentIndex(i);
  g.edit(i);
  QApplication::processEvents();
  QLineEdit* editor = nullptr;  // a closed editor lingers hidden until deleted
  // Item views create their cell editors as children of the viewport, so the search starts there.
  for (QLineEdit* e : g.viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  if (!editor) throw std::runtime_error(std::string("no cell editor for ") + field);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  // Return closes the editor and hands the text to the model. The record itself stays in edit or
  // insert state until the caller presses the post button.
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

int Int(TzylMemTable& t, const char* field) {
  return t.FieldByName(field)->AsInteger();
}

// The main grid holds exactly the orders of the master's current customer, and the
// master's record label starts with recNo.
QString OrdersOfCustomer(TForm1& f, const QString& recNo) {
  TzylMemTable& t = *f.zylMemTable1;
  const double cust = f.tMaster->FieldByName("CustNo")->AsFloat();
  int expected = 0;
  // The expected number is counted from the full order table, independently of how the main table
  // was filled.
  TzylMemTable& all = *f.tDetailTemplate;
  for (all.First(); !all.Eof(); all.Next())
    expected += all.FieldByName("CustNo")->AsFloat() == cust ? 1 : 0;
  std::vector<std::string> custs = Column(t, "CustNo");
  // all_of is also true for an empty list, which is why the result below asks for expected to be
  // above zero as well.
  bool same = std::all_of(custs.begin(), custs.end(),
                          [cust](const std::string& c) { return std::stod(c) == cust; });
  return Expect(t.FindField("EmpNo") && same && t.RecordCount() == expected && expected > 0 &&
                    f.DBGrid1->Model()->rowCount() == expected &&
                    f.lMasterRecNo->text().startsWith(recNo),
                QString("%1 orders shown for customer %2, %3 expected; label %4")
                    .arg(t.RecordCount())
                    .arg(cust)
                    .arg(expected)
                    .arg(f.lMasterRecNo->text()));
}

// The returned steps keep references to the walk and the form, so both must live until Run has
// finished.
std::vector<TStep> Steps(TWalk& w, TForm1& f) {
  TzylMemTable& t = *f.zylMemTable1;
  // Steps returns before any step runs, so a plain local would be gone by then. The shared pointer
  // carries the flag from the action of one step to its check.
  auto inserting = std::make_shared<bool>(false);
  auto generate = [&w, &f](const QString& n) {
    // Steps on other pages call this too, so it switches to the page with the record count and the
    // button first.
    f.ShowPage("Basic functionality");
    w.Type(f.eRecordCount, n);
    w.Click("Button1");
  };
  return {
      {"Load/Save", "start-up", [] {},
       [&f] {
         // 24 customers with 2 to 6 orders each, 10 creatures, read from the sample files.
         return Expect(f.tMaster->RecordCount() == 24 && f.tDetailTemplate->RecordCount() == 94 &&
                           f.tBiolife->RecordCount() == 10 && f.tBiolife->FindField("graphic") &&
                           f.tBiolife->FindField("Notes") && f.lProgress->text() == "N/A" &&
                           f.CurrentPage() == "Load/Save",
                       QString("sample tables %1, %2, %3 records or the start page differ")
                           .arg(f.tMaster->RecordCount())
                           .arg(f.tDetailTemplate->RecordCount())
                           .arg(f.tBiolife->RecordCount()));
       }},
      {"Basic functionality", "def fields open generate 100",
       [&w, generate] {
         w.Click("Button6");
         w.Click("Button7");
         generate("100");
       },
       [&t] {
         if (t.RecordCount() != 100) return QString("record count %1").arg(t.RecordCount());
         for (int i = 1; i <= 100; ++i) {
           if (!t.Locate("PERIOD", i, {})) return QString("PERIOD %1 missing").arg(i);
           // VALUE falls as PERIOD rises: PERIOD 1 has (100 - 1) * 2 = 198 and PERIOD 100 has 0.
           // The FindKey step below relies on this when it looks for 198.
           if (Int(t, "VALUE") != (100 - i) * 2) return QString("VALUE of PERIOD %1").arg(i);
         }
         t.Locate("PERIOD", 1, {});
         std::string low = t.FieldByName("Currency")->DisplayText();
         t.Locate("PERIOD", 100, {});
         std::string high = t.FieldByName("Currency")->DisplayText();
         // Currency is half of PERIOD, so the lowest and highest records show both the amount and
         // its two-decimal format.
         return Expect(low == "$0.50" && high == "$50.00",
                       QString::fromStdString("Currency shown " + low + " .. " + high));
       }},
      {"Basic functionality", "appendrecord adds 101", [&w] { w.Click("Button13"); },
       [&t] {
         // The 100 generated records are still there, so 101 more make 201.
         if (t.RecordCount() != 201) return QString("record count %1").arg(t.RecordCount());
         std::vector<std::string> strings = Column(t, "String");
         // The appended strings carry even numbers from S_0 to S_200, and each must occur exactly
         // once.
         for (int i = 0; i <= 100; ++i)
           if (std::count(strings.begin(), strings.end(), "S_" + std::to_string(2 * i)) != 1)
             return QString("S_%1 missing").arg(2 * i);
         return QString();
       }},
      {"Basic functionality", "bytes field abc",
       [&w, &f] {
         f.DBNavigator1->BtnClick(nbFirst);
         w.Type(f.DBEdit1, "abc");
         QTest::mouseClick(f.DBNavigator1->Button(nbPost), Qt::LeftButton);
       },
       [&t, &f] {
         std::vector<uint8_t> b = t.FieldByName("BytesField")->AsBytes();
         // The field stores a two-byte length, high byte first, ahead of the text, so "abc" starts
         // with 0 and 3. The size test comes first because the bytes after it are read by index.
         bool bytes =
             b.size() >= 5 && b[0] == 0 && b[1] == 3 && b[2] == 'a' && b[3] == 'b' && b[4] == 'c';
         return Expect(bytes && t.FieldByName("BytesField")->DisplayText() == "abc" &&
                           f.DBEdit1->text() == "abc" && t.State() == dsBrowse,
                       "bytes field not stored as 0, 3, abc or not shown as abc");
       }},
      {"Basic functionality", "goto 10", [&w] { w.Click("Button10"); },
       [&t, &f] {
         return Expect(t.RecNo() == 10 && f.lRecNo->text().startsWith("10/"),
                       "RecNo " + QString::number(t.RecNo()) + ", label " + f.lRecNo->text());
       }},
      {"Sorting/Searching", "locate period found and not found",
       [&w, &f] {
         w.Type(f.eSearch, "50");
         w.Click("btnLocatePeriod");
         w.Type(f.eSearch, "1000");
         w.Click("btnLocatePeriod");
       },
       [&w] {
         // Both searches ran in this one step, so their answers are checked together and in order.
         return Expect(
             w.Messages.size() == 2 && w.Messages[0] == "Found" && w.Messages[1] == "Not found",
             "messages differ");
       }},
      {"Sorting/Searching", "findkey on value",
       [&w, &f] {
         w.Type(f.eSearch, "198");
         w.Click("Button23");
       },
       [&w, &t] {
         return Expect(
             w.LastMessage() == "Found" && Int(t, "PERIOD") == 1 && t.IndexFieldNames() == "VALUE",
             "FindKey 198 did not find PERIOD 1");
       }},
      {"Sorting/Searching", "lookup period to calc",
       [&w, &f] {
         w.Type(f.eSearch, "1");
         w.Click("btnLookupCalc");
       },
       [&f] { return Expect(f.eResult->text() == "1-February", "result " + f.eResult->text()); }},
      {"Sorting/Searching", "sort descending on period",
       [&w, &f] {
         f.cbSortField->setCurrentText("Period");
         f.chbDescending->setChecked(true);
         w.Click("Button11");
         // The box is cleared again so that later sorts are not descending by accident.
         f.chbDescending->setChecked(false);
       },
       [&t] {
         std::vector<std::string> p = Column(t, "Period");
         // The texts are compared as numbers with the arguments swapped for descending order. As
         // plain text, "99" would rank above "100".
         bool desc =
             std::is_sorted(p.begin(), p.end(), [](const std::string& a, const std::string& b) {
               return std::stoi(b) < std::stoi(a);
             });
         t.First();
         return Expect(desc && Int(t, "Period") == 100, "not in descending PERIOD order");
       }},
      {"Bookmarks", "get and goto bookmark",
       [&w, &f, &t] {
         // Model rows count from 0, so row 4 is the record with RecNo 5. Moving to the last record
         // before the return proves that the bookmark did the work.
         f.DBGrid1->selectionModel()->setCurrentIndex(f.DBGrid1->Model()->index(4, 0),
                                                      QItemSelectionModel::ClearAndSelect);
         w.Click("btnGetBookmark");
         QTest::mouseClick(f.DBNavigator1->Button(nbLast), Qt::LeftButton);
         w.Click("btnGotoBookmark");
         (void)t;
       },
       [&t, &f] {
         return Expect(t.RecNo() == 5 && f.DBGrid1->currentIndex().row() == 4, "not back on row 5");
       }},
      {"Indexes", "add, choose and delete the COLOR index",
       [&w, &f] {
         w.Click("btnAddIndex");
         f.cbIndexes->setCurrentText("COLOR");
         // setCurrentText does not emit textActivated, which Qt reserves for a choice by the user,
         // so the signal is sent by hand to make the form select the index.
         emit f.cbIndexes->textActivated("COLOR");
       },
       [&t, &f] {
         // findText gives -1 when the entry is missing, and position 0 does not count either, so
         // COLOR must come after another entry.
         return Expect(f.cbIndexes->findText("COLOR") > 0 && t.IndexName() == "COLOR",
                       "COLOR index not listed or not chosen");
       }},
      {"Indexes", "delete the COLOR index", [&w] { w.Click("btnDeleteIndex"); },
       [&f] { return Expect(f.cbIndexes->findText("COLOR") < 0, "COLOR still listed"); }},
      {"Basic functionality", "generate 100 again", [generate] { generate("100"); },
       [&t] { return Expect(t.RecordCount() == 100, QString("%1 records").arg(t.RecordCount())); }},
      {"Load/Save", "save and load csv compressed",
       [&w, &f, &t] {
         f.LZHCompressed->setChecked(true);
         w.Click("Button2");
         // The table is emptied between save and load, so the 100 records checked afterwards can
         // only come from the file.
         t.EmptyTable();
         if (t.RecordCount() != 0) throw std::runtime_error("not emptied");
         w.Click("Button3");
         f.LZHCompressed->setChecked(false);
       },
       [&t] {
         QFile file("test.csv");
         file.open(QIODevice::ReadOnly);
         QByteArray head = file.read(64);
         t.Locate("PERIOD", 7, {});
         return Expect(t.RecordCount() == 100 && !head.contains("PERIOD") &&
                           t.FieldByName("String")->AsString() == "String:7",
                       QString("%1 records after the load").arg(t.RecordCount()));
       }},
      {"Load/Save", "save deltas with the csv format fails",
       [&w, &f] {
         // click() emits clicked and setChecked() does not. Binary is therefore switched on as a
         // user would do it, then off without that signal, which leaves deltas requested for the
         // csv format.
         f.BinarySave->click();
         f.chbSaveDeltas->setChecked(true);
         f.BinarySave->setChecked(false);  // the deltas box stays checked
         w.Click("Button2");
         f.chbSaveDeltas->setChecked(false);
       },
       [&w] {
         return Expect(w.LastMessage() == "Saving deltas is supported only in binary format.",
                       "message " + w.LastMessage());
       }},
      {"Load/Save", "get commatext",
       [&f] {
         // Selects the second tab, where the button is pressed. The later binary step returns to
         // tab 0 before it uses the file controls.
         f.findChild<QTabWidget*>()->setCurrentIndex(1);
         QTest::mouseClick(f.findChild<QPushButton*>("btnGetCommaText"), Qt::LeftButton);
       },
       [&f] {
         return Expect(f.Memo1->toPlainText().contains("String:100"),
                       "CommaText lacks the records");
       }},
      {"Filtering/Ranges", "filter period over 10",
       [&w, &f, generate] {
         generate("100");
         // generate has moved to another page, so the filter page must be shown again before its
         // controls are used.
         f.ShowPage("Filtering/Ranges");
         w.Click("btnSetFilter");
         f.chbUseFilter->click();
       },
       [&t, &f] {
         // Of PERIOD 1 to 100, the values 11 to 100 pass the filter, which makes 90.
         return Expect(f.chbUseFilter->isVisible() && t.Filtered() && t.RecordCount() == 90,
                       QString("%1 records shown").arg(t.RecordCount()));
       }},
      {"Filtering/Ranges", "range 51 to 69",
       [&w, &f] {
         // A second click turns the filter off, so the range alone decides which records are left.
         f.chbUseFilter->click();
         w.Click("btnSetRange");
       },
       [&t] {
         // Both ends belong to the range: 69 - 51 + 1 = 19 records, the first with PERIOD 51.
         t.First();
         return Expect(!t.Filtered() && t.RecordCount() == 19 && Int(t, "PERIOD") == 51,
                       QString("%1 records in range").arg(t.RecordCount()));
       }},
      {"Filtering/Ranges", "cancel range", [&w] { w.Click("btnCancelRange"); },
       [&t] { return Expect(t.RecordCount() == 100, QString("%1 records").arg(t.RecordCount())); }},
      {"Transactions", "two starts, an edit, rollback",
       [&w, &f, &t] {
         w.Click("btnStartTransaction");
         w.Click("btnStartTransaction");
         t.Locate("PERIOD", 7, {});
         TzylGridModel* m = f.DBGrid1->Model();
         int col = -1;
         for (int c = 0; c < m->columnCount(); ++c)
           if (m->ColumnField(c)->FieldName() == "String") col = c;
         // The grid's current row follows Locate, so this changes the String cell of PERIOD 7
         // through the model, as an edit in the grid would.
         m->setData(m->index(f.DBGrid1->currentIndex().row(), col), "changed in level 2");
         QTest::mouseClick(f.DBNavigator1->Button(nbPost), Qt::LeftButton);
         // The level has to be read here, because the rollback lowers it to 1. That rollback ends
         // only the inner transaction, and the commit step closes the remaining one.
         if (f.lTransactionLevel->text() != "2") throw std::runtime_error("level not 2");
         w.Click("btnRollback");
       },
       [&t, &f] {
         t.Locate("PERIOD", 7, {});
         return Expect(f.lTransactionLevel->text() == "1" &&
                           t.FieldByName("String")->AsString() == "String:7",
                       "level " + f.lTransactionLevel->text() + ", String " +
                           QString::fromStdString(t.FieldByName("String")->AsString()));
       }},
      {"Transactions", "commit", [&w] { w.Click("btnCommit"); },
       [&f] {
         return Expect(f.lTransactionLevel->text() == "0", "level " + f.lTransactionLevel->text());
       }},
      {"Versioning", "checkpoint, edit, insert and delete in the grid",
       [&w, &f, &t, inserting] {
         // The checkpoint sets the base, so the edit, insert and delete that follow are the only
         // changes the later resolve step reports.
         w.Click("Button14");
         t.Locate("PERIOD", 4, {});
         TypeCell(*f.DBGrid1, "String", "changed");
         QTest::mouseClick(f.DBNavigator1->Button(nbPost), Qt::LeftButton);
         QTest::mouseClick(f.DBNavigator1->Button(nbInsert), Qt::LeftButton);
         // The new row shows before the post, marked in the indicator column.
         TzylGridModel& m = *f.DBGrid1->Model();
         // The unposted row exists only in the grid: the model has one row more than the table
         // counts. This has to be recorded now, since the post removes the difference.
         int row = f.DBGrid1->currentIndex().row();
         *inserting = m.rowCount() == t.RecordCount() + 1 && t.State() == dsInsert &&
                      m.headerData(row, Qt::Vertical).toString() == "*";
         TypeCell(*f.DBGrid1, "Period", "500");
         TypeCell(*f.DBGrid1, "String", "inserted");
         f.grab().save(w.Picture("new-row-before-post"));
         QTest::mouseClick(f.DBNavigator1->Button(nbPost), Qt::LeftButton);
         t.Locate("PERIOD", 3, {});
         QTest::mouseClick(f.DBNavigator1->Button(nbDelete), Qt::LeftButton);
       },
       [&t, inserting] {
         bool inserted =
             t.Locate("PERIOD", 500, {}) && t.FieldByName("String")->AsString() == "inserted";
         // One insert and one delete cancel out, so the count is 100 again.
         return Expect(
             *inserting && inserted && !t.Locate("PERIOD", 3, {}) && t.RecordCount() == 100,
             "the new row was not shown before its post, or the changes differ");
       }},
      {"Versioning", "save deltas", [&w] { w.Click("Button15"); },
       [] {
         // Loading into a fresh table shows that the file brings its own field definitions and the
         // changed records, without help from the form's table.
         TzylMemTable copy;
         TzylBinaryStreamFormat format;
         copy.LoadFromFileViaFormat("deltas.dat", &format);
         return Expect(Head("deltas.dat", 4) == "TPF0" && copy.RecordCount() == 100 &&
                           copy.Locate("PERIOD", 500, {}),
                       QString("deltas.dat loads %1 records").arg(copy.RecordCount()));
       }},
      {"Versioning", "resolve shows the three changes", [&w] { w.Click("Button16"); },
       [&w] {
         auto has = [&w](const QString& start, const QString& part) {
           return std::any_of(w.Messages.begin(), w.Messages.end(), [&](const QString& m) {
             return m.startsWith(start) && m.contains(part);
           });
         };
         // Five conditions cover three messages. The first three all describe the one modified
         // record, with its old text String:4 and its new text "changed"; the others match the
         // insert and the delete.
         return Expect(w.Messages.size() == 3 && has("Modified record (", " String:4 ") &&
                           has("Modified record (", ") to (") &&
                           has("Modified record (", " changed ") &&
                           has("Inserted record (500 ", " inserted ") &&
                           has("Deleted record (3 ", " String:3 "),
                       QString("%1 messages").arg(w.Messages.size()));
       }},
      {"Versioning", "resolve again shows nothing", [&w] { w.Click("Button16"); },
       [&w] { return Expect(w.Messages.empty(), QString("%1 messages").arg(w.Messages.size())); }},
      {"Snapshots", "save, change, load the snapshot",
       [&w, &f, &t] {
         w.Click("btnSaveSnapshot");
         t.Locate("PERIOD", 5, {});
         f.DBNavigator1->BtnClick(nbDelete);
         t.Locate("PERIOD", 6, {});
         t.Edit();
         t.FieldByName("String")->SetAsString("changed");
         QTest::mouseClick(f.DBNavigator1->Button(nbPost), Qt::LeftButton);
         // Without this test the step could pass even if nothing had been deleted and the snapshot
         // restored nothing.
         if (t.RecordCount() != 99) throw std::runtime_error("the delete did not happen");
         w.Click("btnLoadSnapshot");
       },
       [&t] {
         // The result for PERIOD 5 is kept before moving on, because the String test below needs
         // the cursor on PERIOD 6.
         bool five = t.Locate("PERIOD", 5, {});
         t.Locate("PERIOD", 6, {});
         return Expect(
             t.RecordCount() == 100 && five && t.FieldByName("String")->AsString() == "String:6",
             QString("%1 records after the snapshot").arg(t.RecordCount()));
       }},
      {"Load/Save", "save and load binary compressed",
       [&w, &f, &t] {
         f.findChild<QTabWidget*>()->setCurrentIndex(0);
         f.BinarySave->click();
         f.LZHCompressed->setChecked(true);
         w.Click("Button2");
         t.EmptyTable();
         w.Click("Button3");
       },
       [&t, &f] {
         // A different signature alone would also fit a missing file, so the unpacked content must
         // start with the binary signature as well.
         bool container = Head("test.bin", 4) != "TPF0" && Unpacked("test.bin").startsWith("TPF0");
         // Read while the binary format is still on, because the click below turns it off and the
         // deltas box must then be disabled.
         bool deltasBox = f.chbSaveDeltas->isEnabled();
         f.BinarySave->click();
         f.LZHCompressed->setChecked(false);
         t.Locate("PERIOD", 7, {});
         return Expect(container && deltasBox && !f.chbSaveDeltas->isEnabled() &&
                           t.RecordCount() == 100 &&
                           t.FieldByName("String")->AsString() == "String:7",
                       QString("test.bin a CRC container: %1; %2 records after the load")
                           .arg(container)
                           .arg(t.RecordCount()));
       }},
      {"Group by", "group by color", [&w] { w.Click("btnGroupByColor"); },
       [&t, &f] {
         std::vector<std::string> colours = Column(t, "Color");
         // unique removes only neighbouring duplicates, so the colours are sorted first. The
         // number left is the number of groups expected.
         std::sort(colours.begin(), colours.end());
         colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
         TzylMemTable& g = *f.zylMemTable2;
         return Expect(
             g.Active() && g.RecordCount() == static_cast<int>(colours.size()) &&
                 g.FieldCount() == 8 && g.FindField("PERIOD_USR1"),
             QString("%1 groups for %2 colours").arg(g.RecordCount()).arg(colours.size()));
       }},
      {"Group by", "sort on color count", [&w] { w.Click("btnSortColorCount"); },
       [&f] {
         std::vector<std::string> c = Column(*f.zylMemTable2, "Color_COUNT");
         // Counts are compared as numbers, since as text "10" would come before "9".
         return Expect(std::is_sorted(c.begin(), c.end(),
                                      [](const std::string& a, const std::string& b) {
                                        return std::stoi(a) < std::stoi(b);
                                      }),
                       "groups not ordered by their counts");
       }},
      {"Aggregate", "max and stddev on color",
       [&w] {
         w.Click("btnAggregateMax");
         w.Click("btnAggregateStdDev");
       },
       [&w, &t] {
         std::vector<std::string> c = Column(t, "Color");
         int max = 0;
         // The maximum is worked out again from the records, apart from Aggregate. Blank texts are
         // skipped because stoi would throw on them.
         for (const auto& v : c)
           if (!v.empty()) max = std::max(max, std::stoi(v));
         return Expect(w.Messages.size() == 2 &&
                           w.Messages[0] == QString("Max(Color)=%1").arg(max) &&
                           w.Messages[1].startsWith("STDDEV(Color)=") &&
                           w.Messages[1].contains(" AVG(Color)="),
                       "messages differ");
       }},
      {"Aggregate", "max on an empty table",
       [&w, &f] {
         // The button is on another page, so the step goes there and back. With no records left,
         // the aggregate must report null instead of a number.
         f.ShowPage("Basic functionality");
         w.Click("Button26");
         f.ShowPage("Aggregate");
         w.Click("btnAggregateMax");
       },
       [&w] { return Expect(w.LastMessage() == "Got null", "message " + w.LastMessage()); }},
      {"Load/Save", "copy the catalogue", [&w] { w.Click("Button9"); },
       [&t, &f] {
         return Expect(
             t.RecordCount() == f.tBiolife->RecordCount() && t.FindField("graphic") &&
                 f.DBImage1->HasPicture() && !f.DBMemo1->toPlainText().isEmpty(),
             QString("%1 records, picture %2").arg(t.RecordCount()).arg(f.DBImage1->HasPicture()));
       }},
      {"Master/Detail", "open master detail", [&w] { w.Click("btnOpenMasterDetail"); },
       [&f] { return OrdersOfCustomer(f, "1/"); }},
      {"Master/Detail", "another customer",
       [&f] {
         auto* g = f.findChild<TzylDBGrid*>("MasterGrid");
         // Row 3 counts from 0, so this is the fourth customer, and the label is expected to start
         // with "4/".
         g->selectionModel()->setCurrentIndex(g->Model()->index(3, 0),
                                              QItemSelectionModel::ClearAndSelect);
       },
       [&f] { return OrdersOfCustomer(f, "4/"); }},
      {"Master/Detail", "sort on detail EmpNo", [&w] { w.Click("btnSortEmpNo"); },
       [&t] {
         std::vector<std::string> e = Column(t, "EmpNo");
         bool sorted =
             std::is_sorted(e.begin(), e.end(), [](const std::string& a, const std::string& b) {
               return std::stoi(a) < std::stoi(b);
             });
         // A list of one is sorted by definition, so the customer chosen in the step before must
         // have at least two orders for this to prove anything.
         return Expect(sorted && e.size() > 1, "orders not in EmpNo order");
       }},
  };
}
}  // namespace

// Returns the number of failed steps, so 0 means that all of them passed.
int RunWalkthrough(TForm1& form, const QString& dir) {
  // The folder must exist before the walk is constructed, because its constructor opens the log
  // there and QFile does not create folders.
  QDir().mkpath(dir);
  TWalk walk(form, dir);
  return walk.Run(Steps(walk, form));
}
