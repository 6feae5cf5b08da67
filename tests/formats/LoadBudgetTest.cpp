// Records far wider in memory than in the file: a load makes at most a bounded amount of
// record memory per byte of its stream (never less than a fixed floor), so a short file
// that declares megabyte records cannot fill memory line by line. The load stops with a
// system exception before the record that passes the budget and leaves the table usable.
#include <functional>

#include "FormatsFixture.h"
#include "formats/zylFormatLimits.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "fuzz/csv_target.h"

using namespace zyl;

namespace {
// 64 text fields of about a megabyte: a record just under the largest a definition may declare.
constexpr int kFields = 64;
constexpr int kFieldSize = 1048000;

void DefineWide(TzylMemTable& t) {
  for (int i = 0; i < kFields; ++i)
    t.FieldDefs().Add("F" + std::to_string(i), ftString, kFieldSize);
}

struct FormatCase {
  const char* Name;
  std::function<std::unique_ptr<TzylCustomStreamFormat>()> Make;
};
}  // namespace

TEST(LoadBudget, WideRecordsOfAShortStreamStopAtTheBudget) {
  const FormatCase cases[] = {
      {"csv",
       [] {
         auto f = std::make_unique<TzylCSVStreamFormat>();
         f->SetsfDef({sfSaveDef, sfLoadDef});
         return f;
       }},
      {"binary",
       [] {
         auto f = std::make_unique<TzylBinaryStreamFormat>();
         f->SetsfDef({sfSaveDef, sfLoadDef});
         return f;
       }},
  };
  TzylMemTable source;
  DefineWide(source);
  source.Open();
  for (int i = 0; i < 5; ++i) {
    source.Append();
    source.Fields()[0]->SetAsString("r" + std::to_string(i));
    source.Post();
  }
  const int64_t recordSize = source.Common()->TotalRecordSize();
  // The streams are small: the floor is the budget, and it holds four of these records.
  ASSERT_EQ(kzylMinLoadBudget / recordSize, 4);
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = SaveToText(source, *c.Make());
    ASSERT_LT(static_cast<int64_t>(bytes.size()) * kzylLoadBytesPerStreamByte, kzylMinLoadBudget);
    TzylMemTable target;
    auto f = c.Make();
    try {
      LoadFromText(target, *f, bytes);
      ADD_FAILURE() << "loaded past the budget";
    } catch (const EMemTableError& e) {
      EXPECT_NE(e.Message().find("Load stopped"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(target.RecordCount(), 4);
    zylfuzz::CheckUsable(target);
  }
}
