// An exception thrown by an application's handler reaches the caller unchanged and leaves
// the table consistent and usable: one row per handler, each run with the system's own
// exception class and with a foreign one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

namespace {

ZYL_DECLARE_EXCEPTION(EHandlerError, Exception);

// Fields ID, Name (string 20), Qty and the calculated Twice (2 x Qty); records 1 "a" 10,
// 2 "b" 20, 3 "c" 30; a maintained index "ByName" and a second open table on the store
// sorted by Qty, so a change reaches indexes of two tables.
class TEventTable {
 public:
  TEventTable() {
    AddField(new TIntegerField(&T), "ID", fkData);
    AddField(new TStringField(&T), "Name", fkData)->SetSize(20);
    AddField(new TIntegerField(&T), "Qty", fkData);
    AddField(new TIntegerField(&T), "Twice", fkCalculated);
    T.SetOnCalcFields([this](TDataSet*) {
      Throw("OnCalcFields");
      T.FieldByName("Twice")->SetAsInteger(T.FieldByName("Qty")->AsInteger() * 2);
    });
    T.SetAttachMaxCount(2);
    T.Open();
    T.AppendRecord({1, "a", 10});
    T.AppendRecord({2, "b", 20});
    T.AppendRecord({3, "c", 30});
    T.AddIndex("ByName", "Name", {});
    Other.SetAttachedTo(&T);
    Other.Open();
    Other.SetIndexFieldNames("Qty");
  }

  // Raises from the handler named Armed (once armed) with the chosen kind of exception.
  void Throw(const std::string& handler) {
    if (handler != Armed || Disarmed) return;
    if (Foreign) throw std::runtime_error("handler " + handler);
    throw EHandlerError("handler " + handler);
  }

  TzylMemTable T;
  TzylMemTable Other;
  std::string Armed;
  bool Disarmed = false;
  bool Foreign = false;

 private:
  TField* AddField(TField* f, const char* name, TFieldKind kind) {
    f->SetFieldName(name);
    f->SetFieldKind(kind);
    f->SetDataSet(&T);
    return f;
  }
};

struct TEventCase {
  const char* Handler;
  // Arms nothing itself: sets the handler on the table, which raises through Throw.
  std::function<void(TEventTable&)> Install;
  // The call that runs the handler.
  std::function<void(TzylMemTable&)> Action;
  int RecordsAfter;  // records once the table is back in browse state
};

void Notify(TEventTable& e, void (TzylMemTable::*setter)(TDataSetNotifyEvent), const char* name) {
  (e.T.*setter)([&e, name](TDataSet*) { e.Throw(name); });
}

// The handler's table: every Before*/After* event of the table.
// clang-format off
#define ZYL_NOTIFY_CASE(Name, Action, After) \
  {#Name, [](TEventTable& e) { Notify(e, &TzylMemTable::Set##Name, #Name); }, Action, After}
// clang-format on

void AppendOne(TzylMemTable& t) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(4);
  t.FieldByName("Name")->SetAsString("d");
  t.FieldByName("Qty")->SetAsInteger(5);
  t.Post();
}

void EditSecond(TzylMemTable& t) {
  t.First();
  t.Next();
  t.Edit();
  t.FieldByName("Name")->SetAsString("zz");
  t.FieldByName("Qty")->SetAsInteger(1);
  t.Post();
}

void DeleteSecond(TzylMemTable& t) {
  t.First();
  t.Next();
  t.Delete();
}

void CancelEdit(TzylMemTable& t) {
  t.First();
  t.Edit();
  t.FieldByName("Name")->SetAsString("x");
  t.Cancel();
}

void Reopen(TzylMemTable& t) {
  t.Close();
  t.Open();
}

void WalkAll(TzylMemTable& t) {
  for (t.First(); !t.Eof(); t.Next()) {
  }
}

const TEventCase kCases[] = {
    ZYL_NOTIFY_CASE(BeforeInsert, AppendOne, 3),
    {"BeforeInsert set through the framework",
     [](TEventTable& e) {
       TDataSet& ds = e.T;
       ds.SetBeforeInsert([&e](TDataSet*) { e.Throw("BeforeInsert set through the framework"); });
     },
     AppendOne, 3},
    ZYL_NOTIFY_CASE(AfterInsert, AppendOne, 3),
    ZYL_NOTIFY_CASE(BeforeEdit, EditSecond, 3),
    ZYL_NOTIFY_CASE(AfterEdit, EditSecond, 3),
    ZYL_NOTIFY_CASE(BeforePost, AppendOne, 3),
    ZYL_NOTIFY_CASE(AfterPost, AppendOne, 4),
    ZYL_NOTIFY_CASE(BeforeCancel, CancelEdit, 3),
    ZYL_NOTIFY_CASE(AfterCancel, CancelEdit, 3),
    ZYL_NOTIFY_CASE(BeforeDelete, DeleteSecond, 3),
    ZYL_NOTIFY_CASE(AfterDelete, DeleteSecond, 2),
    ZYL_NOTIFY_CASE(BeforeScroll, WalkAll, 3),
    ZYL_NOTIFY_CASE(AfterScroll, WalkAll, 3),
    ZYL_NOTIFY_CASE(
        BeforeRefresh, [](TzylMemTable& t) { t.Refresh(); }, 3),
    ZYL_NOTIFY_CASE(
        AfterRefresh, [](TzylMemTable& t) { t.Refresh(); }, 3),
    ZYL_NOTIFY_CASE(BeforeClose, Reopen, 3),
    ZYL_NOTIFY_CASE(AfterClose, Reopen, 0),
    ZYL_NOTIFY_CASE(BeforeOpen, Reopen, 0),
    ZYL_NOTIFY_CASE(AfterOpen, Reopen, 0),
    ZYL_NOTIFY_CASE(OnNewRecord, AppendOne, 3),
    {"OnCalcFields on a fetch", [](TEventTable& e) { e.Armed = "OnCalcFields"; }, WalkAll, 3},
    {"OnCalcFields on an append", [](TEventTable& e) { e.Armed = "OnCalcFields"; }, AppendOne, 3},
    {"OnCalcFields after a post",
     [](TEventTable& e) { e.T.SetBeforePost([&e](TDataSet*) { e.Armed = "OnCalcFields"; }); },
     AppendOne, 4},
    {"OnCalcFields on an edit", [](TEventTable& e) { e.Armed = "OnCalcFields"; }, EditSecond, 3},
    {"OnFilterRecord",
     [](TEventTable& e) {
       e.T.SetOnFilterRecord([&e](TDataSet*, bool& accept) {
         e.Throw("OnFilterRecord");
         accept = true;
       });
     },
     [](TzylMemTable& t) { t.SetFiltered(true); }, 3},
    {"OnFilterRecord on a post",
     [](TEventTable& e) {
       e.T.SetOnFilterRecord([&e](TDataSet* ds, bool& accept) {
         accept = true;
         if (ds->FieldByName("Name")->AsString() == "d") e.Throw("OnFilterRecord on a post");
       });
       e.T.SetFiltered(true);
     },
     AppendOne, 4},
    {"OnCompareFields on a post",
     [](TEventTable& e) {
       e.T.SetOnCompareFields([&e](TDataSet*, TField*, const void*, const void*, TFieldType, int,
                                   int, int, TzylifoOptions, bool&,
                                   int&) { e.Throw("OnCompareFields on a post"); });
     },
     AppendOne, 3},
    {"OnCompareFields on an edit",
     [](TEventTable& e) {
       e.T.SetOnCompareFields([&e](TDataSet*, TField*, const void*, const void*, TFieldType, int,
                                   int, int, TzylifoOptions, bool&,
                                   int&) { e.Throw("OnCompareFields on an edit"); });
     },
     EditSecond, 3},
    {"OnCompareFields on a sort",
     [](TEventTable& e) {
       e.T.SetOnCompareFields([&e](TDataSet*, TField*, const void*, const void*, TFieldType, int,
                                   int, int, TzylifoOptions, bool&,
                                   int&) { e.Throw("OnCompareFields on a sort"); });
     },
     [](TzylMemTable& t) { t.SetIndexFieldNames("Qty;Name:D"); }, 3},
};

// After the failure: integrity holds, the table gets back to browse state, shows the
// records it should, and takes an append, an edit and a delete.
void ExpectUsable(TEventTable& e, int records) {
  TzylMemTable& t = e.T;
  e.Disarmed = true;  // the check itself runs the comparison and filter handlers
  EXPECT_TRUE(IsIntact(t));
  EXPECT_FALSE(t.ControlsDisabled());
  EXPECT_EQ(t.OverrideActiveRecordBuffer(), nullptr);
  EXPECT_EQ(t.TableState(), mtstBrowse);
  if (!t.Active()) t.Open();
  if (t.State() == dsEdit || t.State() == dsInsert) t.Cancel();
  ASSERT_EQ(t.State(), dsBrowse);
  if (records > 0) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    EXPECT_EQ(n, records);
    EXPECT_EQ(t.RecordCount(), records);
  }
  t.AppendRecord({9, "n", 90});
  t.First();
  t.Edit();
  t.FieldByName("Qty")->SetAsInteger(91);
  t.Post();
  t.Last();
  t.Delete();
  EXPECT_EQ(t.RecordCount(), records);
  EXPECT_TRUE(IsIntact(t));
}

}  // namespace

TEST(EventExceptions, ReachTheCallerAndLeaveTheTableUsable) {
  for (const TEventCase& c : kCases) {
    for (bool foreign : {false, true}) {
      SCOPED_TRACE(std::string(c.Handler) + (foreign ? ", foreign exception" : ""));
      TEventTable e;
      c.Install(e);
      e.Armed = e.Armed.empty() ? c.Handler : e.Armed;
      e.Foreign = foreign;
      if (foreign)
        EXPECT_THROW(c.Action(e.T), std::runtime_error);
      else
        EXPECT_THROW(c.Action(e.T), EHandlerError);
      ExpectUsable(e, c.RecordsAfter);
    }
  }
}
