// TStrings, the abstract list of text items each with an optional object pointer, and
// TStringList, its vector-backed form with sorting and change events.
//
// Delimited text (DelimitedText, CommaText): items joined by Delimiter. An item is quoted
// with QuoteChar, inner QuoteChars doubled, when it contains Delimiter or QuoteChar or,
// unless StrictDelimiter, a character at or below ' '; a list of one empty item is written
// as two QuoteChars. Parsing reads quoted items (doubled QuoteChar = one), splits at
// Delimiter and, unless StrictDelimiter, also at blanks, which it skips around items; a
// Delimiter at the very end adds an empty item.
// Text: each item followed by LineBreak ("\n"); parsing splits at "\r\n", "\n" or "\r",
// and a final line break adds no empty item.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  // ---- primitives of a concrete list; an index outside the list raises EStringListError
  // "List index out of bounds (%d)"
  virtual int Count() const = 0;
  virtual std::string Strings(int i) const = 0;
  virtual void SetStrings(int i, const std::string& s) = 0;
  virtual void* Objects(int i) const = 0;
  virtual void SetObjects(int i, void* obj) = 0;
  // Inserts before position i (0..Count).
  virtual void InsertObject(int i, const std::string& s, void* obj) = 0;
  virtual void Delete(int i) = 0;
  virtual void Clear() = 0;

  void Insert(int i, const std::string& s) { InsertObject(i, s, nullptr); }
  // Adds at the end (or, in a sorted list, at its place); returns the item's index.
  virtual int AddObject(const std::string& s, void* obj);
  int Add(const std::string& s) { return AddObject(s, nullptr); }
  void AddStrings(const TStrings& source);
  // Copies the items, objects and text settings (separators, quote, strictness, line
  // break) of source.
  virtual void Assign(const TStrings& source);

  // First index of s (-1 when absent), comparing as CaseSensitive says.
  virtual int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const void* obj) const;

  // "name=value" items: Names(i) is the part before NameValueSeparator ("" when there is
  // none), ValueFromIndex(i) the part after it.
  std::string Names(int i) const;
  std::string ValueFromIndex(int i) const;
  std::string Values(std::string_view name) const;  // "" when the name is absent
  // Sets name's value, adding the item when absent; an empty value deletes the item.
  void SetValues(std::string_view name, std::string_view value);

  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // DelimitedText with ',' and '"', not strict, whatever the current settings.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string Text() const;
  void SetText(std::string_view text);

  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c) { FDelimiter = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c) { FQuoteChar = c; }
  const std::string& LineBreak() const { return FLineBreak; }
  void SetLineBreak(std::string s) { FLineBreak = std::move(s); }
  // Case sensitivity of IndexOf, IndexOfName, Values and sorting (ASCII letters only).
  bool CaseSensitive() const { return FCaseSensitive; }
  virtual void SetCaseSensitive(bool v) { FCaseSensitive = v; }

  // Nested update bracket: the list reports its change once, at the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

 protected:
  // <0, 0, >0 as a sorts before, equal to or after b under CaseSensitive.
  int CompareStrings(std::string_view a, std::string_view b) const;
  [[noreturn]] static void IndexError(int i);
  // Called when the first BeginUpdate starts (true) and the last EndUpdate ends (false).
  virtual void SetUpdateState(bool /*updating*/) {}

 private:
  std::string Delimited(char delimiter, char quote, bool strict) const;
  void ParseDelimited(std::string_view text, char delimiter, char quote, bool strict);

  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  char FQuoteChar = '"';
  bool FStrictDelimiter = false;
  bool FCaseSensitive = false;
  std::string FLineBreak = "\n";
  int FUpdateCount = 0;
};

// BeginUpdate for a scope.
class TStringsUpdateGuard {
 public:
  explicit TStringsUpdateGuard(TStrings& s) : FStrings(s) { FStrings.BeginUpdate(); }
  TStringsUpdateGuard(const TStringsUpdateGuard&) = delete;
  TStringsUpdateGuard& operator=(const TStringsUpdateGuard&) = delete;
  ~TStringsUpdateGuard() { FStrings.EndUpdate(); }

 private:
  TStrings& FStrings;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  using TChangeEvent = std::function<void(TStringList& Sender)>;

  TStringList() = default;

  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Strings(int i) const override { return Item(i).Text; }
  // EStringListError "Operation not allowed on sorted list" in a sorted list.
  void SetStrings(int i, const std::string& s) override;
  void* Objects(int i) const override { return Item(i).Object; }
  void SetObjects(int i, void* obj) override;
  // EStringListError "Operation not allowed on sorted list" in a sorted list.
  void InsertObject(int i, const std::string& s, void* obj) override;
  void Delete(int i) override;
  void Clear() override;
  // In a sorted list: dupIgnore returns the existing item's index, dupError raises
  // EStringListError "String list does not allow duplicates".
  int AddObject(const std::string& s, void* obj) override;
  int IndexOf(std::string_view s) const override;

  // Binary search of a sorted list: true when s is present; index is its first position,
  // or where it would be inserted.
  bool Find(std::string_view s, int& index) const;
  // Stable sort by CompareStrings.
  void Sort();
  bool Sorted() const { return FSorted; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  void SetCaseSensitive(bool v) override;

  // Raised after every change (once per update bracket) and before it.
  void SetOnChange(TChangeEvent e) { FOnChange = std::move(e); }
  void SetOnChanging(TChangeEvent e) { FOnChanging = std::move(e); }

 protected:
  void SetUpdateState(bool updating) override;

 private:
  struct TItem {
    std::string Text;
    void* Object;
  };
  const TItem& Item(int i) const;
  TItem& Item(int i);
  void Changing();
  void Changed();

  std::vector<TItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  TChangeEvent FOnChange, FOnChanging;
};
