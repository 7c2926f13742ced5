#pragma once
// Stand-ins for the few Windows types the WebView2 declarations name, so that their layout test
// runs on Linux too: GCC lays out vtables and pointers to members the same way for both systems.

#include <cstdint>

#define STDMETHODCALLTYPE

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using HWND = struct HWND__*;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

struct RECT {
    std::int32_t left, top, right, bottom;
};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IStream : IUnknown {};
