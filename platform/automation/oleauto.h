// SPDX-License-Identifier: Apache-2.0
// OLE Automation as the platform layer offers it: VARIANT values of the kinds the kit passes (long,
// BOOL, BSTR, and long and BSTR by reference), calls by dispatch id (IDispatch::Invoke), and BSTR
// text in UTF-16 converted from and to the ANSI code page (GBK).
//
// Differences from the system's own: a BSTR owns its characters (no SysAllocString/SysFreeString
// pairs), and DISPPARAMS holds the arguments in the order of the call (COM passes them reversed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

using DISPID = LONG;
using HRESULT = LONG;
using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
using OLECHAR = char16_t;
using BSTR = std::u16string;

constexpr VARTYPE VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11, VT_BYREF = 0x4000;
constexpr VARIANT_BOOL VARIANT_TRUE = -1, VARIANT_FALSE = 0;
constexpr WORD DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  LONG lVal = 0;                         // VT_I4
  VARIANT_BOOL boolVal = VARIANT_FALSE;  // VT_BOOL
  BSTR bstrVal;                          // VT_BSTR
  LONG* plVal = nullptr;                 // VT_I4 | VT_BYREF
  BSTR* pbstrVal = nullptr;              // VT_BSTR | VT_BYREF

  static VARIANT Long(LONG value);
  static VARIANT Bool(BOOL value);
  static VARIANT String(BSTR value);
  static VARIANT LongRef(LONG* value);
  static VARIANT StringRef(BSTR* value);
};

struct DISPPARAMS {
  std::vector<VARIANT> args;  // in the order of the call
};

class IDispatch {
 public:
  virtual ~IDispatch() = default;
  // Calls the member dispIdMember as a method, a property get or a property put (wFlags); a method
  // or get leaves its value in pVarResult.
  virtual HRESULT Invoke(DISPID dispIdMember, WORD wFlags, DISPPARAMS& params,
                         VARIANT* pVarResult) = 0;
};

// ANSI (GBK) text as a BSTR and back; a character the code page cannot hold becomes '?'.
BSTR AnsiToBstr(std::string_view ansi);
std::string BstrToAnsi(const BSTR& text);
