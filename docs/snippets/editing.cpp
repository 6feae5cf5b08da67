// Editing: the edit states, posting and cancelling, inserting and deleting, events.
#include <zylMemTableLib.h>

#include <string>

#include "Check.h"

using namespace zyl;

int main() {
  TzylMemTable tasks;
  tasks.FieldDefs().Add("ID", ftAutoInc);
  tasks.FieldDefs().Add("Title", ftString, 40, /*Required*/ true);
  tasks.FieldDefs().Add("Done", ftBoolean);
  tasks.SetAutoIncMinValue(1);
  tasks.Open();

  // [states]
  tasks.Append();  // a new record at the end: state dsInsert
  Check(tasks.State() == dsInsert, "inserting");
  tasks.FieldByName("Title")->SetAsString("write the guide");
  tasks.FieldByName("Done")->SetAsBoolean(false);
  tasks.Post();  // stored; every index follows
  Check(tasks.State() == dsBrowse, "browsing again");

  tasks.Edit();  // change the current record: state dsEdit
  tasks.FieldByName("Done")->SetAsBoolean(true);
  tasks.Cancel();  // throw the change away
  Check(!tasks.FieldByName("Done")->AsBoolean(), "the edit was cancelled");
  // [/states]

  // [rows]
  tasks.AppendRecord({Unassigned(), "test the guide", false});  // Append, set, Post
  tasks.First();
  tasks.InsertRecord({Unassigned(), "plan the guide", true});  // before the current record
  Check(tasks.RecNo() == 1 && tasks.RecordCount() == 3, "inserted in front");
  tasks.Last();
  tasks.Delete();  // the current record
  Check(tasks.RecordCount() == 2, "deleted");
  // [/rows]

  // [required]
  tasks.Append();
  try {
    tasks.Post();  // Title is required
  } catch (const EDatabaseError& e) {
    Check(e.Message() == "Field 'Title' must have a value", e.Message());
    Check(tasks.State() == dsInsert, "still inserting: set the title and post again, or");
    tasks.Cancel();
  }
  Check(tasks.RecordCount() == 2, "nothing stored");
  // [/required]

  // [events]
  int posts = 0;
  tasks.SetOnNewRecord([](TDataSet* ds) { ds->FieldByName("Done")->SetAsBoolean(false); });
  tasks.SetBeforePost([](TDataSet* ds) {
    std::string title = ds->FieldByName("Title")->AsString();
    if (title.empty() || title.front() == ' ') throw EDatabaseError("A title starts with a word.");
  });
  tasks.SetAfterPost([&posts](TDataSet*) { ++posts; });
  tasks.AppendRecord({Unassigned(), "publish the guide"});
  Check(posts == 1 && !tasks.FieldByName("Done")->AsBoolean(), "defaults and events");
  // [/events]
  return 0;
}
