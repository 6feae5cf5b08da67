// Exception hierarchy of the runtime layer. Every error the library raises is an
// Exception (itself a std::exception) whose Message() is the exact text.
#pragma once

#include <exception>
#include <string>
#include <utility>

// Owns the message in a single string that both what() and Message() expose. The pointer and the
// reference they return lead into that string, so neither may be used after SetMessage or once the
// object is gone.
class Exception : public std::exception {
 public:
  explicit Exception(std::string msg) : FMessage(std::move(msg)) {}
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string msg) { FMessage = std::move(msg); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Each generated class adds just a constructor that passes the message down to its base, so the
// type alone tells errors apart. Base must be defined earlier, which fixes the order of the list:
// EStreamError, then EFilerError, then EReadError. A handler for a base also catches its
// descendants, so the more derived handler has to come first.
#define ZYL_DECLARE_EXCEPTION(Name, Base)                    \
  class Name : public Base {                                 \
   public:                                                   \
    explicit Name(std::string msg) : Base(std::move(msg)) {} \
  }

ZYL_DECLARE_EXCEPTION(EConvertError, Exception);
ZYL_DECLARE_EXCEPTION(ERangeError, Exception);
ZYL_DECLARE_EXCEPTION(EArgumentException, Exception);
ZYL_DECLARE_EXCEPTION(EListError, Exception);
ZYL_DECLARE_EXCEPTION(EStringListError, EListError);
ZYL_DECLARE_EXCEPTION(EStreamError, Exception);
ZYL_DECLARE_EXCEPTION(EFilerError, EStreamError);
ZYL_DECLARE_EXCEPTION(EReadError, EFilerError);
ZYL_DECLARE_EXCEPTION(EWriteError, EFilerError);
ZYL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ZYL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ZYL_DECLARE_EXCEPTION(EVariantError, Exception);
ZYL_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);
ZYL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
ZYL_DECLARE_EXCEPTION(EMaskException, Exception);
ZYL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
ZYL_DECLARE_EXCEPTION(EComponentError, Exception);
