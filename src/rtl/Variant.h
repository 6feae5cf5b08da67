// Variant: a value of one of a fixed set of kinds, with the classic conversions, comparison
// and arithmetic between kinds.
//
// Layout: a 16-byte tagged union. Scalars live in the union; text and arrays live in a
// reference-counted block behind one pointer, so copying is cheap. Text blocks are never
// changed once made; an array block is copied before a write when it is shared.
//
// Conversion rules (AsXxx, VarAsType):
//  - Null or empty to a number, date-time or Boolean raises EVariantTypeCastError
//    "Could not convert variant of type (Null) into type (Double)". Empty to text is "",
//    null to text raises (VarToStr gives "" for both).
//  - Text to a number parses it with the global FormatSettings (EConvertError on bad text);
//    text to an integer accepts a fraction and rounds it.
//  - A Boolean as a number is -1 for true and 0 for false; a number as a Boolean is
//    "not zero"; text as a Boolean is "True"/"False" in any case, or a number.
//  - Fractions round to integers half to even. A value outside the target's range raises
//    EVariantOverflowError "Arithmetic overflow".
//  - Date-times to text through DateTimeToStr, text to date-times through StrToDateTime.
//    Currency converts to and from text exactly. Singles print with 7 significant digits.
//  - Arrays convert to nothing but themselves (byte arrays also to and from text bytes).
//
// Comparison (VarCompareValue; the operators ==, !=, <, <=, >, >= follow it):
//  - Null and empty equal each other and are less than any other value.
//  - Two texts compare byte by byte (code point order for UTF-8), case-sensitive.
//  - A date-time on either side: both as date-times (text parsed).
//  - A currency on either side against a number or text: both as currency (as doubles when
//    the other value is beyond the currency range).
//  - Text against a Boolean: both as Booleans; text against another number: both as doubles.
//  - Two Booleans: false < true. A Boolean against an integer: as integers (true is -1).
//  - Integers of any width and signedness: by exact value. A double on either side: as doubles.
//  - Arrays compare only with arrays of the same shape, element by element (byte arrays
//    byte-wise, a shorter prefix first); anything else, or a NaN, is vrNotEqual.
//
// Arithmetic (+ - * /, IntDiv, Mod, unary -, VarNot/VarAnd/VarOr/VarXor):
//  - A null or empty operand gives null. An array operand raises EVariantError
//    "Invalid variant operation".
//  - + on two texts concatenates; otherwise text operands are parsed as doubles.
//  - Integers (and Booleans as -1/0) compute exactly: the result is an Integer when both
//    operands have at most 32 bits and it fits, else Int64, else UInt64 when it fits there,
//    else EVariantOverflowError. "/" is always a real division.
//  - Currency with integers or currency stays Currency, computed exactly (products and
//    quotients rounded half to even to 4 places). A double operand gives a double.
//  - Date-time +/- number gives a date-time; date-time - date-time gives a double.
//  - Division by zero: IntDiv and Mod raise EDivByZero "Division by zero", "/" raises
//    EZeroDivide "Floating point division by zero".
//  - VarNot/VarAnd/VarOr/VarXor are logical on Booleans (and on text read as Booleans
//    against a Boolean or text) and bitwise on integers.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Currency.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

enum TVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varBoolean = 0xB,
  varVariant = 0xC,
  varShortInt = 0x10,
  varByte = 0x11,
  varWord = 0x12,
  varLongWord = 0x13,
  varInt64 = 0x14,
  varUInt64 = 0x15,
  varString = 0x100,
  varTypeMask = 0x0FFF,
  varArray = 0x2000
};
constexpr TVarType operator|(TVarType a, TVarType b) {
  return static_cast<TVarType>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

ZYL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);
ZYL_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
ZYL_DECLARE_EXCEPTION(EDivByZero, Exception);
ZYL_DECLARE_EXCEPTION(EZeroDivide, Exception);

class Variant;
namespace zyl {
Variant Null();
Variant VarArrayCreate(int lo, int hi, TVarType elemType);
Variant VarArrayCreate2D(int lo1, int hi1, int lo2, int hi2, TVarType elemType = varVariant);
}  // namespace zyl

class Variant {
 public:
  class ItemRef;

  Variant() noexcept { FValue.Int = 0; }
  Variant(bool v) noexcept : FType(varBoolean) { FValue.Bool = v; }
  Variant(int v) noexcept : FType(varInteger) { FValue.Int = v; }
  Variant(long v) noexcept : FType(varInt64) { FValue.Int = v; }
  Variant(long long v) noexcept : FType(varInt64) { FValue.Int = v; }
  Variant(unsigned v) noexcept : FType(varLongWord) { FValue.UInt = v; }
  Variant(unsigned long v) noexcept : FType(varUInt64) { FValue.UInt = v; }
  Variant(unsigned long long v) noexcept : FType(varUInt64) { FValue.UInt = v; }
  Variant(double v) noexcept : FType(varDouble) { FValue.Double = v; }
  Variant(Currency v) noexcept : FType(varCurrency) { FValue.Int = v.Scaled(); }
  Variant(const char* s);  // nullptr is empty text
  Variant(char* s) : Variant(static_cast<const char*>(s)) {}
  Variant(const std::string& s);
  Variant(std::string&& s);
  // Other pointers would silently become Booleans.
  template <typename T>
  Variant(T*) = delete;
  Variant(std::nullptr_t) = delete;

  static Variant FromDateTime(TDateTime v);
  static Variant FromSingle(float v);
  static Variant FromInt8(int8_t v);
  static Variant FromUInt8(uint8_t v);
  static Variant FromInt16(int16_t v);
  static Variant FromUInt16(uint16_t v);
  static Variant FromUInt32(uint32_t v);
  // A byte array indexed from 0.
  static Variant FromBytes(std::vector<uint8_t> bytes);

  Variant(const Variant& o) noexcept;
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o) noexcept;
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  // The kind; arrays are varArray or-ed with the element kind.
  TVarType VType() const { return static_cast<TVarType>(FType); }
  bool IsNull() const { return FType == varNull; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // ---- conversions (rules in the file comment)
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  std::string AsString(const TFormatSettings& fs) const;
  // A byte array's bytes, or the bytes of a text.
  std::vector<uint8_t> AsBytes() const;
  // The text of a varString variant without copying it (valid while the variant lives and
  // is not assigned); other kinds raise EVariantTypeCastError.
  std::string_view StrView() const;

  // ---- arrays: dimensions are 1-based; a bad index raises EVariantBadIndexError
  // "Variant or safe array index out of bounds"; a non-array raises EVariantError
  // "Variant is not an array".
  int DimCount() const;
  int LowBound(int dim) const;
  int HighBound(int dim) const;
  Variant operator[](int i) const { return Get(i); }
  ItemRef operator[](int i);
  Variant Get(int i) const;
  Variant Get(int i, int j) const;
  // Stores v converted to the element kind (a byte array accepts 0..255).
  void Set(int i, const Variant& v);
  void Set(int i, int j, const Variant& v);

 private:
  struct TextData;
  struct ArrayData;
  friend Variant zyl::Null();
  friend Variant zyl::VarArrayCreate(int lo, int hi, TVarType elemType);
  friend Variant zyl::VarArrayCreate2D(int lo1, int hi1, int lo2, int hi2, TVarType elemType);

  union Payload {
    bool Bool;
    int64_t Int;  // signed integers and Currency's scaled value
    uint64_t UInt;
    double Double;  // doubles and date-times
    float Single;
    TextData* Text;
    ArrayData* Array;
  };

  Variant Load(int dims, int i, int j) const;
  void Store(int dims, int i, int j, const Variant& v);
  void Release() noexcept;
  const ArrayData& Arr() const;
  ArrayData& MutableArr();

  uint16_t FType = varEmpty;
  Payload FValue;
};

// A writable element of a one-dimensional array: v[i] = x stores through Set.
class Variant::ItemRef {
 public:
  ItemRef(Variant& array, int index) : FArray(array), FIndex(index) {}
  ItemRef& operator=(const Variant& v) {
    FArray.Set(FIndex, v);
    return *this;
  }
  ItemRef& operator=(const ItemRef& o) { return *this = static_cast<Variant>(o); }
  operator Variant() const { return FArray.Get(FIndex); }

 private:
  Variant& FArray;
  int FIndex;
};

inline Variant::ItemRef Variant::operator[](int i) {
  return ItemRef(*this, i);
}

namespace zyl {
Variant Unassigned();
Variant Null();
inline bool VarIsNull(const Variant& v) {
  return v.IsNull();
}
inline bool VarIsEmpty(const Variant& v) {
  return v.IsEmpty();
}
inline bool VarIsClear(const Variant& v) {
  return v.IsEmpty();
}
inline bool VarIsArray(const Variant& v) {
  return v.IsArray();
}
// Integers, Booleans, singles, doubles and currency (not date-times).
bool VarIsNumeric(const Variant& v);
inline bool VarIsStr(const Variant& v) {
  return v.VType() == varString;
}
inline TVarType VarType(const Variant& v) {
  return v.VType();
}
// The classic name of a kind: "Integer", "String", "Array of Byte".
std::string VarTypeAsText(TVarType t);
// Text of v; null and empty give "".
std::string VarToStr(const Variant& v);
// v converted to kind t (a scalar kind, varVariant, or varArray | varByte).
Variant VarAsType(const Variant& v, TVarType t);

// A variant array indexed from 0 holding items.
Variant VarArrayOf(std::initializer_list<Variant> items);
Variant VarArrayOf(const std::vector<Variant>& items);
// An array with indexes lo..hi (hi = lo - 1 for none) of elemType: varVariant elements
// start empty, others zero (or empty text). EVariantError "Error creating variant or safe
// array" for bad bounds or an element kind that is not a scalar or varVariant.
Variant VarArrayCreate(int lo, int hi, TVarType elemType);
Variant VarArrayCreate2D(int lo1, int hi1, int lo2, int hi2, TVarType elemType);
inline int VarArrayDimCount(const Variant& v) {
  return v.IsArray() ? v.DimCount() : 0;
}
inline int VarArrayLowBound(const Variant& v, int dim) {
  return v.LowBound(dim);
}
inline int VarArrayHighBound(const Variant& v, int dim) {
  return v.HighBound(dim);
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
}  // namespace zyl

bool operator==(const Variant& a, const Variant& b);
std::partial_ordering operator<=>(const Variant& a, const Variant& b);

Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
namespace zyl {
Variant IntDiv(const Variant& a, const Variant& b);
Variant Mod(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
}  // namespace zyl
