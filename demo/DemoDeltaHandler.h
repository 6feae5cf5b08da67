// TDemoDeltaHandler: shows each pending change of the main table in a message box
// when the changes are resolved.
#pragma once

#include <functional>
#include <string>

#include "zylMemTableLib.h"

class TDemoDeltaHandler : public TzylCustomDeltaHandler {
 public:
  using TzylCustomDeltaHandler::TzylCustomDeltaHandler;
  // Where the messages go: the window's message box (the walkthrough records them).
  std::function<void(const std::string&)> OnMessage;

 protected:
  // "Inserted record (%s)" with the current values.
  void ResolveInserted(bool& Retry, TUpdateStatus& Status) override;
  // "Deleted record (%s)" with the current values.
  void ResolveDeleted(bool& Retry, TUpdateStatus& Status) override;
  // "Modified record (%s) to (%s)": the values at the checkpoint, then the current ones.
  void ResolveModified(bool& Retry, TUpdateStatus& Status) override;

 private:
  // Each shown field's value ("<NULL>" for null) followed by a blank; byte and blob
  // fields are left out, memos kept when KeepMemo.
  std::string ValueList(bool Original, bool KeepMemo);
  void Show(const std::string& Text);
};
