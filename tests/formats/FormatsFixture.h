// Helpers for the format tests: saving a table to bytes and loading bytes into a table
// through a format, and comparing two tables field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/Fields.h"
#include "formats/zylMemCSVStreamFormat.h"
#include "rtl/FMTBcd.h"

inline std::string SaveToText(TzylCustomMemTable& t, TzylStreamFormatIntf& f) {
  TStringStream s;
  t.SaveToStreamViaFormat(s, &f);
  return s.DataString();
}

inline void LoadFromText(TzylCustomMemTable& t, TzylStreamFormatIntf& f, const std::string& text) {
  TStringStream s(text);
  t.LoadFromStreamViaFormat(s, &f);
}

// The value of the current record's field as exact text: floats by their bits, BCD by its
// decimal text, bytes in hexadecimal, anything else by its text.
inline std::string ExactText(TField* f) {
  if (f->IsNull()) return "<null>";
  switch (f->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftExtended:
    case ftSingle: {
      double v = f->AsFloat();
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      return "f" + std::to_string(bits);
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      double v = f->AsDateTime();
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      return "d" + std::to_string(bits) + " " + f->AsString();
    }
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic: {
      std::string out = "x";
      for (uint8_t b : f->AsBytes()) out += zyl::IntToHex(b, 2);
      return out;
    }
    default: return "s" + f->AsString();
  }
}

// Every record of the table, each as the exact texts of its fields.
inline std::vector<std::vector<std::string>> TableRows(TDataSet& t) {
  std::vector<std::vector<std::string>> rows;
  t.First();
  while (!t.Eof()) {
    std::vector<std::string> row;
    for (TField* f : t.Fields()) row.push_back(f->FieldName() + "=" + ExactText(f));
    rows.push_back(std::move(row));
    t.Next();
  }
  return rows;
}
