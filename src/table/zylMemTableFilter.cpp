// Record acceptance: the status filter, OnFilterRecord and the filter expression
// decide which records the cursor shows.
#include <typeinfo>

#include "filter/zylExprParser.h"
#include "table/zylMemTable.h"

using namespace zyl;

void TzylCustomMemTable::UpdateIsFiltered() {
  TzylStoreLock lock(FCommon);
  FIsFiltered = !FStatusFilter.Empty() ||
                (FCommon->DeletedCount() > 0 && !FStatusFilter.Contains(usDeleted)) ||
                (Filtered() && (FFilterParser || OnFilterRecord()));
}

void TzylCustomMemTable::DoFilterRecord(TDataSet* DataSet, bool& Accept) {
  if (OnFilterRecord() && FDisableEvents == 0) OnFilterRecord()(DataSet, Accept);
}

bool TzylCustomMemTable::TestsByExpressionAlone(bool UseFilter) {
  return typeid(*this) == typeid(TzylMemTable) && !FRecalcOnIndex &&
         !(UseFilter && OnFilterRecord() && FDisableEvents == 0);
}

bool TzylCustomMemTable::AcceptsByExpression(PzylRecord ARecord, bool UseFilter) {
  if (!FStatusFilter.Empty() && !FStatusFilter.Contains(ARecord->UpdateStatus)) return false;
  if (!UseFilter || !FFilterParser) return true;
  return EvaluateFilterOnRecord(ARecord, FFilterParser.get());
}

bool TzylCustomMemTable::FilterRecord(PzylRecord ARecord, bool ForceUseFilter) {
  if (!ForceUseFilter && !FIsFiltered) return true;
  // Held once here, the store lock is only counted again by every field read below.
  TzylStoreLock lock(FCommon);
  const bool useFilter = ForceUseFilter || Filtered();
  // The expression reads the record it is given; only a handler or calculated fields
  // look at the filter state.
  if (TestsByExpressionAlone(useFilter)) return AcceptsByExpression(ARecord, useFilter);
  if (!FStatusFilter.Empty() && !FStatusFilter.Contains(ARecord->UpdateStatus)) return false;
  TTempStateGuard state(*this, dsFilter);
  TRestoreOnExit<PzylRecord> filterRecord(FFilterRecord, ARecord);
  if (FRecalcOnIndex) GetCalcFields(reinterpret_cast<TRecordBuffer>(ARecord));
  if (!useFilter) return true;
  bool accept = true;
  DoFilterRecord(this, accept);
  if (accept && FFilterParser) accept = EvaluateFilterOnRecord(ARecord, FFilterParser.get());
  return accept;
}

bool TzylCustomMemTable::TestFilter(const std::string& AFilter, TFilterOptions AFilterOptions) {
  bool result = Active();
  if (AFilter.empty() || !Active()) return result;
  std::unique_ptr<TzylExprParser> parser;
  BuildFilterParser(parser, AFilter, AFilterOptions);
  if (!parser) return result;
  PzylRecord rec = GetActiveRecord();
  return rec ? EvaluateFilterOnRecord(rec, parser.get()) : false;
}

void TzylCustomMemTable::BuildFilterParser(std::unique_ptr<TzylExprParser>& Parser,
                                           const std::string& Text, TFilterOptions Options) {
  Parser.reset();
  // The parser skips the blanks itself; giving it the whole text keeps the positions
  // of its error messages those of the text as written.
  if (Trim(Text).empty()) return;
  // Compiling reads the store's field layout, whose flag bytes also carry the modified marks
  // that other tables' writes set under this lock.
  TzylStoreLock lock(FCommon);
  Parser = std::make_unique<TzylExprParser>(this, Text, Options);
}

void TzylCustomMemTable::FreeFilterParser(std::unique_ptr<TzylExprParser>& Parser) {
  Parser.reset();
}

bool TzylCustomMemTable::EvaluateFilterOnRecord(PzylRecord ARecord, TzylExprParser* Parser) {
  return Parser->Evaluate(ARecord);
}

Variant TzylCustomMemTable::FieldValueOf(PzylRecord ARecord, TField* AField) {
  TzylOverrideRecordScope scope(*this, ARecord);
  return AField->Value();
}

void TzylCustomMemTable::SetFiltered(bool value) {
  if (value == Filtered()) return;
  SetFilteredValue(value);
  if (!FIsOpen) return;
  if (value && !FFilterParser && !Filter().empty()) {
    SetFilterText(Filter());
    UpdateIsFiltered();
    return;
  }
  UpdateIsFiltered();
  if (!Active()) return;
  ClearBuffers();
  Refresh();
  First();
}

void TzylCustomMemTable::SetFilterText(const std::string& text) {
  SetFilterTextValue(text);
  FFilterParser.reset();
  if (!FIsOpen) return;
  auto apply = [this] {
    UpdateIsFiltered();
    if (Filtered() && Active()) {
      ClearBuffers();
      First();
      Refresh();
    }
  };
  try {
    BuildFilterParser(FFilterParser, text, FilterOptions());
  } catch (...) {
    // No parser is left: the view shows at once what the table now filters by.
    apply();
    throw;
  }
  apply();
}

void TzylCustomMemTable::SetOnFilterRecord(TFilterRecordEvent value) {
  SetOnFilterRecordValue(std::move(value));
  UpdateIsFiltered();
}

void TzylCustomMemTable::SetStatusFilter(TUpdateStatusSet v) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (v == FStatusFilter) return;
  FStatusFilter = v;
  UpdateIsFiltered();
  if (Active()) Refresh();
}
