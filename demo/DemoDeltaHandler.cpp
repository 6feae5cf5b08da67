/*
 * Turns a resolved change into one line of text: the Resolve overrides format what ValueList
 * collects from the fields that LeftOut lets through, and Show passes it on.
 */
#include "DemoDeltaHandler.h"

using namespace zyl;

namespace {
bool LeftOut(TFieldType t, bool KeepMemo) {
  switch (t) {
    case ftMemo: return !KeepMemo;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: return true;
    default: return false;
  }
}
}  // namespace

std::string TDemoDeltaHandler::ValueList(bool Original, bool KeepMemo) {
  std::string out;
  for (int i = 0; i < FieldCount(); ++i) {
    if (LeftOut(GetFields(i)->DataType(), KeepMemo)) continue;
    Variant v = Original ? GetOrigValues(i) : GetValues(i);
    out += VarIsNull(v) ? std::string("<NULL>") : VarToStr(v);
    out += ' ';
  }
  return out;
}

// With no receiver set the text is dropped, as calling an empty std::function would throw.
void TDemoDeltaHandler::Show(const std::string& Text) {
  if (OnMessage) OnMessage(Text);
}

void TDemoDeltaHandler::ResolveInserted(bool&, TUpdateStatus&) {
  Show(Format("Inserted record (%s)", {ValueList(false, false)}));
}

void TDemoDeltaHandler::ResolveDeleted(bool&, TUpdateStatus&) {
  Show(Format("Deleted record (%s)", {ValueList(false, false)}));
}

// Memos are kept only here, so that a change to a memo alone still shows as a difference between
// the two lists.
void TDemoDeltaHandler::ResolveModified(bool&, TUpdateStatus&) {
  Show(Format("Modified record (%s) to (%s)", {ValueList(true, true), ValueList(false, true)}));
}
