// Variant storage, conversions and arrays. Comparison and arithmetic: VariantOps.cpp.
#include "rtl/Variant.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "rtl/Format.h"

using namespace zyl;

// Invariants of the shared blocks:
//  1. Refs counts the Variants pointing at the block; the last one deletes it.
//  2. A TextData never changes after construction.
//  3. An ArrayData changes only through MutableArr, which first copies it when Refs > 1.
//  4. Elements are in Bytes when ElemType is varByte, else in Items (row-major for two
//     dimensions: the second index varies fastest); the vector holds Count[0] x Count[1]
//     elements (Count[1] is 1 for one dimension).
struct Variant::TextData {
  // Starts at 1 for the Variant that creates the block, so the creator must not add a reference of
  // its own.
  std::atomic<uint32_t> Refs{1};
  std::string Value;
  explicit TextData(std::string v) : Value(std::move(v)) {}
};

// Low and Count are indexed by dimension, counted from 0, while the public bounds methods count
// dimensions from 1.
struct Variant::ArrayData {
  std::atomic<uint32_t> Refs{1};
  TVarType ElemType = varVariant;
  int Dims = 1;
  int Low[2] = {0, 0};
  int Count[2] = {0, 1};
  std::vector<Variant> Items;
  std::vector<uint8_t> Bytes;

  ArrayData() = default;
  // Refs is left out on purpose: the new block has one owner and starts at 1. Copying Items copies
  // Variants, so text and nested arrays are shared rather than duplicated.
  ArrayData(const ArrayData& o)
      : ElemType(o.ElemType), Dims(o.Dims), Items(o.Items), Bytes(o.Bytes) {
    for (int d = 0; d < 2; ++d) {
      Low[d] = o.Low[d];
      Count[d] = o.Count[d];
    }
  }
  ArrayData& operator=(const ArrayData&) = delete;

  // Turns indexes into a position in Items or Bytes. For bounds 1..2 by 0..2, the element (2, 1)
  // has a = 1 and b = 1, giving 1 * 3 + 1 = 4. With one dimension j is ignored and Count[1] is 1,
  // so the position is just a.
  size_t Index(int dims, int i, int j) const {
    if (dims != Dims) BadIndex();
    // The subtraction is done in 64 bits because i - Low can exceed the range of int.
    const int64_t a = int64_t{i} - Low[0], b = dims == 2 ? int64_t{j} - Low[1] : 0;
    if (a < 0 || a >= Count[0] || b < 0 || b >= Count[1]) BadIndex();
    return static_cast<size_t>(a * Count[1] + b);
  }
  [[noreturn]] static void BadIndex() {
    throw EVariantBadIndexError("Variant or safe array index out of bounds");
  }
};

namespace {

[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(Format("Could not convert variant of type (%s) into type (%s)",
                                     {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void Overflow() {
  throw EVariantOverflowError("Arithmetic overflow");
}

[[noreturn]] void NotAnArray() {
  throw EVariantError("Variant is not an array");
}

// These kinds keep their value in FValue.Int, the unsigned kinds below in FValue.UInt. Currency
// also uses Int but holds a scaled amount, so it must not be added here.
bool IsSignedKind(uint16_t t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64;
}
bool IsUnsignedKind(uint16_t t) {
  return t == varByte || t == varWord || t == varLongWord || t == varUInt64;
}

// Nearest integer, halves to even, as the classic Round does; NaN and values beyond
// int64 overflow.
int64_t RoundToInt64(double d) {
  const double r = std::nearbyint(d);
  // The test is negated so that NaN, which fails both comparisons, overflows too. The upper bound
  // is exclusive because 2^63 itself does not fit int64.
  if (!(r >= -0x1p63 && r < 0x1p63)) Overflow();
  return static_cast<int64_t>(r);
}

int64_t CheckRange(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi) Overflow();
  return v;
}

// Scaled currency to the nearest whole number, halves to even.
int64_t CurrencyToInt64(int64_t scaled) {
  // Division truncates toward zero and the remainder takes the sign of the amount, so at most one
  // of the two corrections applies. 2.5 stays 2 because 2 is even, 3.5 becomes 4, and -3.5 becomes
  // -4.
  int64_t q = scaled / Currency::Scale, r = scaled % Currency::Scale;
  const int64_t half = Currency::Scale / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  if (r < -half || (r == -half && (q & 1))) --q;
  return q;
}

// Plain decimal digits (optional '+', blanks around) that do not fit int64 but may fit
// uint64; TryStrToInt64 handles every other integer text.
bool TryParseUInt64(std::string_view s, uint64_t& v) {
  const std::string t = Trim(s);
  const char* b = t.data();
  // from_chars does not accept a leading '+', so it is skipped here.
  if (b != t.data() + t.size() && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, t.data() + t.size(), v);
  // Trailing characters make the parse fail even though v may already be set, so callers may use v
  // only after a true result.
  return ec == std::errc() && end == t.data() + t.size() && b != end;
}

}  // namespace

// ---- construction and lifetime

Variant::Variant(const char* s) : Variant(std::string(s ? s : "")) {}

Variant::Variant(const std::string& s) : FType(varString) {
  FValue.Text = new TextData(s);
}

Variant::Variant(std::string&& s) : FType(varString) {
  FValue.Text = new TextData(std::move(s));
}

Variant Variant::FromDateTime(TDateTime v) {
  Variant r(v);
  // Dates and doubles are both read from FValue.Double, so changing the tag is enough.
  r.FType = varDate;
  return r;
}

Variant Variant::FromSingle(float v) {
  Variant r;
  r.FType = varSingle;
  r.FValue.Single = v;
  return r;
}

Variant Variant::FromInt8(int8_t v) {
  Variant r(int{v});
  // All signed kinds are read from FValue.Int, so a small integer differs from Integer only in its
  // tag. The unsigned makers below do the same with FValue.UInt.
  r.FType = varShortInt;
  return r;
}

Variant Variant::FromInt16(int16_t v) {
  Variant r(int{v});
  r.FType = varSmallint;
  return r;
}

Variant Variant::FromUInt8(uint8_t v) {
  Variant r(unsigned{v});
  r.FType = varByte;
  return r;
}

Variant Variant::FromUInt16(uint16_t v) {
  Variant r(unsigned{v});
  r.FType = varWord;
  return r;
}

Variant Variant::FromUInt32(uint32_t v) {
  return Variant(unsigned{v});
}

Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  // Count holds an int, so longer data cannot be described.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw EVariantError("Error creating variant or safe array");
  Variant r;
  auto* a = new ArrayData;
  // The tag is set only after the allocation has succeeded; if new throws, r is still empty and
  // its destructor has nothing to release.
  r.FType = varArray | varByte;
  r.FValue.Array = a;
  a->ElemType = varByte;
  a->Count[0] = static_cast<int>(bytes.size());
  a->Bytes = std::move(bytes);
  return r;
}

// Copies share the block and cost one counter increment. Relaxed order is enough because o already
// holds a reference, so the block cannot go away meanwhile.
Variant::Variant(const Variant& o) noexcept : FType(o.FType), FValue(o.FValue) {
  if (FType == varString)
    FValue.Text->Refs.fetch_add(1, std::memory_order_relaxed);
  else if (IsArray())
    FValue.Array->Refs.fetch_add(1, std::memory_order_relaxed);
}

Variant::Variant(Variant&& o) noexcept : FType(o.FType), FValue(o.FValue) {
  // The source gives up its reference, so it must become empty or its destructor would release the
  // block a second time.
  o.FType = varEmpty;
  o.FValue.Int = 0;
}

Variant& Variant::operator=(const Variant& o) noexcept {
  if (this != &o) {
    // The new reference is taken before the old value is released. This matters when o is an
    // element of the array held here, since releasing the array first could destroy o.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  // On self-move, Release would drop the very value that is to be kept.
  if (this != &o) {
    Release();
    FType = o.FType;
    FValue = o.FValue;
    o.FType = varEmpty;
    o.FValue.Int = 0;
  }
  return *this;
}

Variant::~Variant() {
  Release();
}

// Drops this Variant's reference and leaves it empty, so a second call does nothing. The
// acquire-release order makes other threads' use of the block happen before the last owner deletes
// it.
void Variant::Release() noexcept {
  if (FType == varString) {
    if (FValue.Text->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FValue.Text;
  } else if (IsArray()) {
    if (FValue.Array->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete FValue.Array;
  }
  FType = varEmpty;
  FValue.Int = 0;
}

Variant zyl::Unassigned() {
  return Variant();
}

Variant zyl::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

// ---- conversions

int64_t Variant::AsInt64() const {
  if (IsSignedKind(FType)) return FValue.Int;
  switch (FType) {
    // True is -1 as a number, here and in AsDouble.
    case varBoolean: return FValue.Bool ? -1 : 0;
    case varByte:
    case varWord:
    case varLongWord:
    case varUInt64:
      // The upper half of the uint64 range has no int64 value; AsUInt64 returns it directly.
      if (FValue.UInt > static_cast<uint64_t>(INT64_MAX)) Overflow();
      return static_cast<int64_t>(FValue.UInt);
    case varSingle: return RoundToInt64(FValue.Single);
    case varDouble:
    case varDate: return RoundToInt64(FValue.Double);
    case varCurrency: return CurrencyToInt64(FValue.Int);
    case varString: {
      int64_t v;
      // Integer text is tried first because a detour through double would lose digits beyond 2^53.
      if (TryStrToInt64(FValue.Text->Value, v)) return v;
      return RoundToInt64(StrToFloat(FValue.Text->Value));
    }
    default: CastError(VType(), varInt64);
  }
}

int32_t Variant::AsInteger() const {
  // AsInt64 would reject these as well, but its message would name Int64 as the target type.
  if (FType == varEmpty || FType == varNull || IsArray()) CastError(VType(), varInteger);
  return static_cast<int32_t>(CheckRange(AsInt64(), INT32_MIN, INT32_MAX));
}

uint64_t Variant::AsUInt64() const {
  if (IsUnsignedKind(FType)) return FValue.UInt;
  uint64_t u;
  // Comes before the int64 path so that text above INT64_MAX, such as 18446744073709551615, is
  // accepted.
  if (FType == varString && TryParseUInt64(FValue.Text->Value, u)) return u;
  if (FType == varSingle || FType == varDouble || FType == varDate) {
    const double r = std::nearbyint(FType == varSingle ? FValue.Single : FValue.Double);
    // Rounding comes before the range test, so -0.4 becomes a negative zero and passes as 0. NaN
    // fails the test and overflows.
    if (!(r >= 0 && r < 0x1p64)) Overflow();
    return static_cast<uint64_t>(r);
  }
  if (FType == varEmpty || FType == varNull || IsArray()) CastError(VType(), varUInt64);
  const int64_t v = AsInt64();
  if (v < 0) Overflow();
  return static_cast<uint64_t>(v);
}

double Variant::AsDouble() const {
  if (IsSignedKind(FType)) return static_cast<double>(FValue.Int);
  if (IsUnsignedKind(FType)) return static_cast<double>(FValue.UInt);
  switch (FType) {
    case varBoolean: return FValue.Bool ? -1 : 0;
    case varSingle: return FValue.Single;
    case varDouble:
    case varDate: return FValue.Double;
    case varCurrency: return Currency::FromScaled(FValue.Int).ToDouble();
    case varString: return StrToFloat(FValue.Text->Value);
    default: CastError(VType(), varDouble);
  }
}

Currency Variant::AsCurrency() const {
  // The largest whole number whose scaled form still fits int64.
  constexpr int64_t maxWhole = INT64_MAX / Currency::Scale;
  switch (FType) {
    case varCurrency: return Currency::FromScaled(FValue.Int);
    case varString: return StrToCurr(FValue.Text->Value);
    case varSingle:
    case varDouble:
    case varDate: {
      const double d = AsDouble() * Currency::Scale;
      // The scaled amount is tested, not the plain one, and the negated form also catches NaN.
      if (!(d > -0x1p63 && d < 0x1p63)) Overflow();
      return Currency::FromScaled(static_cast<int64_t>(std::nearbyint(d)));
    }
    case varUInt64:
      if (FValue.UInt > static_cast<uint64_t>(maxWhole)) Overflow();
      return Currency::FromInt64(static_cast<int64_t>(FValue.UInt));
    default:
      if (FType == varEmpty || FType == varNull || IsArray()) CastError(VType(), varCurrency);
      return Currency::FromInt64(CheckRange(AsInt64(), -maxWhole, maxWhole));
  }
}

TDateTime Variant::AsDateTime() const {
  if (FType == varDate) return FValue.Double;
  if (FType == varString) return StrToDateTime(FValue.Text->Value);
  if (FType == varEmpty || FType == varNull || IsArray()) CastError(VType(), varDate);
  // A number is taken as the date value itself, with no conversion.
  return AsDouble();
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case varBoolean: return FValue.Bool;
    case varString: return StrToBool(FValue.Text->Value);
    // The scaled amount is compared directly, and floating values are not rounded, so 0.3 is True
    // here although AsInt64 gives 0 for it.
    case varCurrency: return FValue.Int != 0;
    case varSingle: return FValue.Single != 0;
    case varDouble:
    case varDate: return FValue.Double != 0;
    default:
      if (IsSignedKind(FType)) return FValue.Int != 0;
      if (IsUnsignedKind(FType)) return FValue.UInt != 0;
      CastError(VType(), varBoolean);
  }
}

std::string Variant::AsString() const {
  return AsString(FormatSettings);
}

// Empty becomes an empty text, but Null and arrays raise a cast error; VarToStr is the form that
// also accepts Null.
std::string Variant::AsString(const TFormatSettings& fs) const {
  if (IsSignedKind(FType)) return IntToStr(FValue.Int);
  if (IsUnsignedKind(FType)) return UIntToStr(FValue.UInt);
  switch (FType) {
    case varEmpty: return std::string();
    case varString: return FValue.Text->Value;
    case varBoolean: return BoolToStr(FValue.Bool);
    // A float carries about seven significant digits; more would show the error of widening, such
    // as 0.100000001 for 0.1.
    case varSingle: return FloatToStrF(FValue.Single, ffGeneral, 7, 0, fs);
    case varDouble: return FloatToStr(FValue.Double, fs);
    case varDate: return DateTimeToStr(FValue.Double, fs);
    case varCurrency: return CurrToStr(Currency::FromScaled(FValue.Int), fs);
    default: CastError(VType(), varString);
  }
}

std::vector<uint8_t> Variant::AsBytes() const {
  if (FType == (varArray | varByte)) return FValue.Array->Bytes;
  // The text's bytes are taken as stored, without any decoding.
  if (FType == varString) return {FValue.Text->Value.begin(), FValue.Text->Value.end()};
  CastError(VType(), varArray | varByte);
}

// The view points into the text block and holds no reference, so it is valid only while some
// Variant still keeps that block.
std::string_view Variant::StrView() const {
  if (FType != varString) CastError(VType(), varString);
  return FValue.Text->Value;
}

// ---- arrays

const Variant::ArrayData& Variant::Arr() const {
  if (!IsArray()) NotAnArray();
  return *FValue.Array;
}

// Gives the array for writing. With one reference it is changed in place; otherwise this Variant
// moves to its own copy and the other holders keep seeing the old elements.
Variant::ArrayData& Variant::MutableArr() {
  if (!IsArray()) NotAnArray();
  if (FValue.Array->Refs.load(std::memory_order_acquire) > 1) {
    // The copy is made before the old block is released, so a failed allocation leaves this
    // Variant as it was.
    auto* copy = new ArrayData(*FValue.Array);
    // Release resets the tag to varEmpty, so the array type has to be saved and put back.
    const uint16_t type = FType;
    Release();
    FType = type;
    FValue.Array = copy;
  }
  return *FValue.Array;
}

int Variant::DimCount() const {
  return Arr().Dims;
}

int Variant::LowBound(int dim) const {
  const ArrayData& a = Arr();
  if (dim < 1 || dim > a.Dims) ArrayData::BadIndex();
  return a.Low[dim - 1];
}

int Variant::HighBound(int dim) const {
  const ArrayData& a = Arr();
  if (dim < 1 || dim > a.Dims) ArrayData::BadIndex();
  // Adding in 64 bits avoids overflow before the 1 is taken off. An empty dimension gives one less
  // than its low bound: low 0 and count 0 return -1.
  return static_cast<int>(int64_t{a.Low[dim - 1]} + a.Count[dim - 1] - 1);
}

Variant Variant::Get(int i) const {
  // The number of indexes is passed along so that Index can reject one index on a two-dimensional
  // array, and the reverse.
  return Load(1, i, 0);
}
Variant Variant::Get(int i, int j) const {
  return Load(2, i, j);
}
void Variant::Set(int i, const Variant& v) {
  Store(1, i, 0, v);
}
void Variant::Set(int i, int j, const Variant& v) {
  Store(2, i, j, v);
}

Variant Variant::Load(int dims, int i, int j) const {
  const ArrayData& a = Arr();
  const size_t k = a.Index(dims, i, j);
  // Byte elements are stored bare and become a Variant only here; other elements are copied from
  // Items with their own type.
  return a.ElemType == varByte ? Variant::FromUInt8(a.Bytes[k]) : a.Items[k];
}

void Variant::Store(int dims, int i, int j, const Variant& v) {
  const ArrayData& peek = Arr();
  peek.Index(dims, i, j);  // range check before any copy or conversion
  // Convert before taking the array for writing: v may be an element of this very array.
  Variant value = peek.ElemType == varVariant ? v : VarAsType(v, peek.ElemType);
  // An array stored into its own element cannot form a cycle: value holds a second reference, so
  // MutableArr switches to a copy and the element refers to the old block.
  ArrayData& a = MutableArr();
  // From here on only a is used, because peek may name the block that MutableArr has just given
  // up.
  const size_t k = a.Index(dims, i, j);
  if (a.ElemType == varByte)
    a.Bytes[k] = static_cast<uint8_t>(value.FValue.UInt);
  else
    a.Items[k] = std::move(value);
}

namespace {

// Empty, Null and array types are refused as element types. Arrays can still be nested as elements
// of a varVariant array, since Store keeps those values unconverted.
bool IsScalarElementType(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varVariant:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varString: return true;
    default: return false;
  }
}

// Variant and text elements need their own cases because converting 0 would give them the Integer
// 0 and the text "0".
Variant ZeroOf(TVarType t) {
  if (t == varVariant) return Variant();
  if (t == varString) return Variant(std::string());
  return VarAsType(Variant(0), t);
}

[[noreturn]] void CreateError() {
  throw EVariantError("Error creating variant or safe array");
}

int CountOf(int lo, int hi) {
  // Bounds 1..5 give 5 and 0..-1 gives 0, an empty range that is allowed; 0..-2 gives -1 and
  // raises the error.
  const int64_t n = int64_t{hi} - lo + 1;
  if (n < 0 || n > std::numeric_limits<int>::max()) CreateError();
  return static_cast<int>(n);
}

}  // namespace

Variant zyl::VarArrayCreate2D(int lo1, int hi1, int lo2, int hi2, TVarType elemType) {
  if (!IsScalarElementType(elemType)) CreateError();
  const int n1 = CountOf(lo1, hi1), n2 = CountOf(lo2, hi2);
  // Both counts fit in an int, so the 64-bit product cannot overflow before it is checked.
  const int64_t total = int64_t{n1} * n2;
  if (total > std::numeric_limits<int>::max()) CreateError();
  // The unique_ptr owns the block until r takes it over, so it is freed if filling the vector
  // throws.
  auto block = std::make_unique<Variant::ArrayData>();
  block->ElemType = elemType;
  block->Dims = 2;
  block->Low[0] = lo1;
  block->Low[1] = lo2;
  block->Count[0] = n1;
  block->Count[1] = n2;
  // The vector must match what Load and Store choose for this element type. Text elements all
  // start out sharing one empty text block, which is fine because text blocks never change.
  if (elemType == varByte)
    block->Bytes.assign(static_cast<size_t>(total), 0);
  else
    block->Items.assign(static_cast<size_t>(total), ZeroOf(elemType));
  Variant r;
  r.FType = varArray | elemType;
  r.FValue.Array = block.release();
  return r;
}

Variant zyl::VarArrayCreate(int lo, int hi, TVarType elemType) {
  // The second range 0..0 sets Count[1] to 1, so the storage already has the one-dimensional
  // layout. The block is new and unshared, which allows Dims to be set directly.
  Variant r = VarArrayCreate2D(lo, hi, 0, 0, elemType);
  r.FValue.Array->Dims = 1;
  return r;
}

Variant zyl::VarArrayOf(std::initializer_list<Variant> items) {
  return VarArrayOf(std::vector<Variant>(items));
}

Variant zyl::VarArrayOf(const std::vector<Variant>& items) {
  if (items.size() > static_cast<size_t>(std::numeric_limits<int>::max())) CreateError();
  // An empty list gives the bounds 0..-1 and so an empty array.
  Variant r = VarArrayCreate(0, static_cast<int>(items.size()) - 1, varVariant);
  for (size_t k = 0; k < items.size(); ++k) r.Set(static_cast<int>(k), items[k]);
  return r;
}

// ---- kinds

bool zyl::VarIsNumeric(const Variant& v) {
  const TVarType t = v.VType();
  // Dates and text are not numeric here even when they could be converted, while Boolean is.
  return IsSignedKind(t) || IsUnsignedKind(t) || t == varBoolean || t == varSingle ||
         t == varDouble || t == varCurrency;
}

std::string zyl::VarTypeAsText(TVarType t) {
  // The array flag is stripped and the element type named by a second call, so varArray | varByte
  // reads "Array of Byte".
  if (t & varArray) return "Array of " + VarTypeAsText(static_cast<TVarType>(t & varTypeMask));
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varUInt64: return "UInt64";
    case varString: return "String";
    default: return "Unknown";
  }
}

std::string zyl::VarToStr(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

Variant zyl::VarAsType(const Variant& v, TVarType t) {
  // No conversion is needed, and the result shares its block with v.
  if (v.VType() == t || t == varVariant) return v;
  if (t == varEmpty) return Variant();
  if (t == varNull) return Null();
  const bool blank = v.IsEmpty() || v.IsNull();
  // The only blank that converts to a value is Empty, and only to text; Null to text raises here,
  // unlike in VarToStr. An array passes only toward a byte array, where AsBytes rejects it, as a
  // byte array has already returned above.
  if ((blank && !(t == varString && v.IsEmpty())) || (v.IsArray() && t != (varArray | varByte)))
    CastError(v.VType(), t);
  // Store moves the result into an array of element type t without another check, so each case
  // must yield that type. Integer targets are range-checked before the narrowing cast: 300 to Byte
  // overflows instead of wrapping to 44.
  switch (t) {
    case varSmallint:
      return Variant::FromInt16(
          static_cast<int16_t>(CheckRange(v.AsInt64(), INT16_MIN, INT16_MAX)));
    case varInteger: return Variant(v.AsInteger());
    case varShortInt:
      return Variant::FromInt8(static_cast<int8_t>(CheckRange(v.AsInt64(), INT8_MIN, INT8_MAX)));
    case varByte:
      return Variant::FromUInt8(static_cast<uint8_t>(CheckRange(v.AsInt64(), 0, UINT8_MAX)));
    case varWord:
      return Variant::FromUInt16(static_cast<uint16_t>(CheckRange(v.AsInt64(), 0, UINT16_MAX)));
    case varLongWord:
      return Variant::FromUInt32(static_cast<uint32_t>(CheckRange(v.AsInt64(), 0, UINT32_MAX)));
    case varInt64: return Variant(static_cast<long long>(v.AsInt64()));
    case varUInt64: return Variant(static_cast<unsigned long long>(v.AsUInt64()));
    case varSingle: {
      const double d = v.AsDouble();
      // A finite value too large for a float overflows, while infinities and NaN are passed on as
      // they are.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) Overflow();
      return Variant::FromSingle(static_cast<float>(d));
    }
    case varDouble: return Variant(v.AsDouble());
    case varCurrency: return Variant(v.AsCurrency());
    case varDate: return Variant::FromDateTime(v.AsDateTime());
    case varBoolean: return Variant(v.AsBoolean());
    case varString: return Variant(v.AsString());
    default:
      if (t == (varArray | varByte)) return Variant::FromBytes(v.AsBytes());
      CastError(v.VType(), t);
  }
}
