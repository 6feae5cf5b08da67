// A small table of several field types, filled through the dataset interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/Integrity.h"
#include "table/zylMemTable.h"

struct TPerson {
  std::string Name;
  int Qty;
  double Amount;
};

class TableTest : public ::testing::Test {
 protected:
  // ID autoinc, Name string 30, Qty integer, Amount float, Born date, Flag boolean,
  // Notes memo, Price currency.
  void DefineFields(TzylMemTable& t) {
    t.FieldDefs().Add("ID", ftAutoInc);
    t.FieldDefs().Add("Name", ftString, 30);
    t.FieldDefs().Add("Qty", ftInteger);
    t.FieldDefs().Add("Amount", ftFloat);
    t.FieldDefs().Add("Born", ftDate);
    t.FieldDefs().Add("Flag", ftBoolean);
    t.FieldDefs().Add("Notes", ftMemo);
    t.FieldDefs().Add("Price", ftCurrency);
  }

  void AddRow(TzylMemTable& t, const std::string& name, int qty, double amount) {
    t.Append();
    t.FieldByName("Name")->SetAsString(name);
    t.FieldByName("Qty")->SetAsInteger(qty);
    t.FieldByName("Amount")->SetAsFloat(amount);
    t.Post();
    EXPECT_TRUE(IsIntact(t));
  }

  // Names in cursor order from the first record.
  static std::vector<std::string> Walk(TDataSet& t, const std::string& field = "Name") {
    std::vector<std::string> out;
    t.First();
    while (!t.Eof()) {
      out.push_back(t.FieldByName(field)->AsString());
      t.Next();
    }
    return out;
  }

  std::unique_ptr<TzylMemTable> OpenTable(std::initializer_list<TPerson> rows = {}) {
    auto t = std::make_unique<TzylMemTable>();
    DefineFields(*t);
    t->Open();
    for (const auto& r : rows) AddRow(*t, r.Name, r.Qty, r.Amount);
    return t;
  }
};
