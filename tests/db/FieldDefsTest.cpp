// Field and index definitions: the flattened list and its names, fields made from
// definitions, binding, and the index definitions.
#include "DbTestSupport.h"

using namespace zyl;

namespace {

// Addr: ADT of City, Zip; Arr: array of 3 integers; Pts: array of 2 ADTs of X, Y.
void DefineStructured(TFieldDefs& defs) {
  defs.Add("ID", ftInteger);
  TFieldDef* addr = defs.Add("Addr", ftADT);
  addr->ChildDefs().Add("City", ftString, 12);
  addr->ChildDefs().Add("Zip", ftInteger);
  // The size of an array definition is its element count, and its one child definition describes
  // every element. The child names Item and Point never reach a full name, because elements are
  // named by index, as in Arr[0].
  defs.Add("Arr", ftArray, 3)->ChildDefs().Add("Item", ftInteger);
  TFieldDef* point = defs.Add("Pts", ftArray, 2)->ChildDefs().Add("Point", ftADT);
  point->ChildDefs().Add("X", ftFloat);
  point->ChildDefs().Add("Y", ftFloat);
}

TEST(FieldDefs, TheFlattenedListNamesChildrenAndArrayElements) {
  TVectorDataSet ds;
  DefineStructured(ds.FieldDefs());
  ds.Open();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(ds.FieldDefList().Count()));
  for (int i = 0; i < ds.FieldDefList().Count(); ++i)
    names.push_back(ds.FieldDefList()[i].FullName);
  // A parent comes before its children, and each array element repeats the children of the element
  // type. That gives 15 entries: 1 for ID, 3 for Addr, 4 for Arr and 1 + 2 * 3 = 7 for Pts.
  const std::vector<std::string> expected{
      "ID",  "Addr",   "Addr.City", "Addr.Zip", "Arr",    "Arr[0]",   "Arr[1]",  "Arr[2]",
      "Pts", "Pts[0]", "Pts[0].X",  "Pts[0].Y", "Pts[1]", "Pts[1].X", "Pts[1].Y"};
  EXPECT_EQ(names, expected);
  // Every entry has a field of that full name, numbered by its place in the list.
  ASSERT_EQ(ds.FieldList().Count(), static_cast<int>(expected.size()));
  // Field numbers start at 1 and list positions at 0, so "Pts[1].Y" at index 14 has number 15.
  for (size_t i = 0; i < expected.size(); ++i) {
    TField* f = ds.FieldByName(expected[i]);
    EXPECT_EQ(f->FullName(), expected[i]);
    EXPECT_EQ(f->FieldNo(), static_cast<int>(i) + 1) << expected[i];
  }
  // FieldCount takes in the top-level fields ID, Addr, Arr and Pts, not the 15 flattened ones.
  EXPECT_EQ(ds.FieldCount(), 4);
  EXPECT_EQ(ds.FieldByName("Pts[1].Y")->ParentField(), ds.FieldByName("Pts[1]"));
}

TEST(FieldDefs, StructuredFieldsKeepEachChildInItsOwnSlot) {
  TVectorDataSet ds;
  DefineStructured(ds.FieldDefs());
  ds.Open();
  ds.Append();
  ds.FieldByName("Addr.City")->SetAsString("Lyon");
  // One variant array fills the elements index by index, so 20 must land in Arr[1] and 30 in
  // Arr[2].
  ds.FieldByName("Arr")->SetValue(VarArrayOf({10, 20, 30}));
  ds.FieldByName("Pts[1].X")->SetAsFloat(1.5);
  ds.FieldByName("Pts[1].Y")->SetAsFloat(-2.5);
  ds.Post();
  ds.First();
  EXPECT_EQ(ds.FieldByName("Addr.City")->AsString(), "Lyon");
  // Writing Addr.City must leave its sibling null, since each child keeps its own null state.
  EXPECT_TRUE(ds.FieldByName("Addr.Zip")->IsNull());
  EXPECT_EQ(ds.FieldByName("Arr[1]")->AsInteger(), 20);
  EXPECT_EQ(ds.FieldByName("Arr[2]")->AsInteger(), 30);
  EXPECT_TRUE(ds.FieldByName("Pts[0].X")->IsNull());
  // The value of an ADT field is an array of its children's values in definition order: X at 0, Y
  // at 1.
  Variant point = ds.FieldByName("Pts[1]")->Value();
  EXPECT_EQ(point.Get(0).AsDouble(), 1.5);
  EXPECT_EQ(point.Get(1).AsDouble(), -2.5);
  EXPECT_EQ(ds.FieldByName("Addr")->AsString(), "(ADT)");
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // fields made from the definitions go with the close
}

TEST(FieldDefs, DefinitionErrorsAndCopies) {
  TFieldDefs defs(nullptr);
  defs.Add("A", ftString, 5, true);
  ExpectError<EDatabaseError>([&] { defs.Add("a", ftInteger); }, "Duplicate field name 'a'");
  ExpectError<EDatabaseError>([&] { defs.Add("", ftInteger); }, "Field name missing");
  ExpectError<EDatabaseError>([&] { defs.Find("Z"); }, "Field definition 'Z' not found");
  TFieldDef* b = defs.Add("B", ftADT);
  b->ChildDefs().Add("C", ftDate);
  b->SetAttributes({faReadonly});
  EXPECT_EQ(defs.Find("b"), b);
  TFieldDefs copy(nullptr);
  copy.Assign(defs);
  // The count of two also shows that the refused definitions "a" and "" left nothing behind in the
  // source list.
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy[0]->Required());
  EXPECT_EQ(copy[0]->Size(), 5);
  EXPECT_TRUE(copy[1]->Attributes().Contains(faReadonly));
  ASSERT_TRUE(copy[1]->HasChildDefs());
  EXPECT_EQ(copy[1]->ChildDefs()[0]->DataType(), ftDate);
  // The copied child must point at its parent inside the copy. A pointer into the source list
  // would tie the copy to the lifetime of defs.
  EXPECT_EQ(copy[1]->ChildDefs()[0]->ParentDef(), copy[1]);
}

TEST(FieldDefs, UpdateAsksTheDataSetOnlyWhenOutOfDate) {
  TVectorDataSet ds;
  auto* f = new TIntegerField(&ds);  // a persistent field, owned by ds
  f->SetFieldName("N");
  f->SetDataSet(&ds);
  ds.FieldDefs().Update();  // the vector dataset describes its persistent fields
  EXPECT_TRUE(ds.FieldDefs().Updated());
  ASSERT_EQ(ds.FieldDefs().Count(), 1);
  EXPECT_EQ(ds.FieldDefs()[0]->DataType(), ftInteger);
  // A change to a single definition reaches back to its list and clears the updated flag, so the
  // list counts as out of date again.
  ds.FieldDefs()[0]->SetSize(0);
  EXPECT_FALSE(ds.FieldDefs().Updated());
}

TEST(FieldBinding, PersistentFieldsMustMatchTheirDefinitions) {
  TVectorDataSet ds;
  ds.FieldDefs().Add("Name", ftString, 10);
  auto* wrong = new TIntegerField(&ds);
  wrong->SetFieldName("Name");
  wrong->SetDataSet(&ds);
  ExpectError<EDatabaseError>([&] { ds.Open(); },
                              "Type mismatch for field 'Name', expecting: Integer actual: String");
  EXPECT_FALSE(ds.Active());
  // The failed open left the dataset closed, so the same field can be renamed and tried again. Now
  // no definition matches it at all.
  wrong->SetFieldName("Other");
  ExpectError<EDatabaseError>([&] { ds.Open(); }, "Field 'Other' not found");
  // Deleting the field also takes it out of the dataset; otherwise the last Open below would still
  // fail on 'Other'.
  delete wrong;
  auto* right = new TStringField(&ds);
  right->SetFieldName("Name");
  right->SetDataSet(&ds);
  ExpectError<EDatabaseError>(
      [&] {
        auto* twin = new TStringField(&ds);
        twin->SetFieldName("NAME");
        try {
          twin->SetDataSet(&ds);
        } catch (...) {
          // The refused twin is freed here, and the rethrow lets ExpectError check the message.
          delete twin;
          throw;
        }
      },
      "Duplicate field name 'NAME'");
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_FALSE(ds.DefaultFields());
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields stay
}

TEST(IndexDefs, NamesOptionsAndLookups) {
  TIndexDefs defs;
  defs.Add("", "ID", {ixPrimary, ixUnique});
  defs.Add("ByName", "Name;ID", {ixCaseInsensitive, ixDescending});
  EXPECT_EQ(defs[0]->DisplayName(), "<Primary>");
  EXPECT_EQ(defs[1]->DisplayName(), "ByName");
  EXPECT_EQ(defs.IndexOf("byname"), 1);
  // The whole field list has to match, without regard to case. "Name" alone is just the start of
  // "Name;ID" and finds nothing.
  EXPECT_EQ(defs.FindIndexForFields("name;id"), defs[1]);
  EXPECT_EQ(defs.FindIndexForFields("Name"), nullptr);
  ExpectError<EDatabaseError>([&] { defs.Find("Nope"); }, "Index 'Nope' not found");
  // The flag is set by hand so that the Delete below can be seen to clear it.
  defs.SetUpdated(true);
  TIndexDefs copy;
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1]->Fields(), "Name;ID");
  EXPECT_EQ(copy[1]->Options(), (TIndexOptions{ixCaseInsensitive, ixDescending}));
  defs.Delete(0);
  EXPECT_FALSE(defs.Updated());
  EXPECT_EQ(defs.Count(), 1);
}

}  // namespace
