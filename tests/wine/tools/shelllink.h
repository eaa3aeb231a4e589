// Saving and reading a .lnk through IShellLinkW + IPersistFile, for the test tools only.
// ole32 is loaded by name, so the tools link nothing beyond what the adapter needs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>

namespace shelllink {

// Used in both directions: save takes every field from it, and read fills the same fields.
struct Link {
    std::wstring target, workFolder, iconPath, description;
    int iconIndex = 0;
};

// Spelled out by value, so no GUID import library has to be linked.
inline constexpr GUID clsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID iidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID iidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Owns one COM reference and releases it on scope exit, which covers the early returns below. A
// null p is skipped, as when creation failed. Don't copy one: both copies would release the same
// reference.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
};

// Must outlive any COM object made through it, because its destructor shuts COM down for the
// thread.
class Com {
public:
    Com() {
        ole32_ = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!ole32_) return;
        init_ = reinterpret_cast<decltype(init_)>(reinterpret_cast<void*>(GetProcAddress(ole32_, "CoInitializeEx")));
        create_ = reinterpret_cast<decltype(create_)>(reinterpret_cast<void*>(GetProcAddress(ole32_, "CoCreateInstance")));
        uninit_ = reinterpret_cast<decltype(uninit_)>(reinterpret_cast<void*>(GetProcAddress(ole32_, "CoUninitialize")));
        // SUCCEEDED also accepts S_FALSE (COM already initialized on this thread), which still
        // needs a matching CoUninitialize. On failure ok_ stays false and the destructor skips
        // that call.
        if (init_ && create_ && uninit_) ok_ = SUCCEEDED(init_(nullptr, COINIT_APARTMENTTHREADED));
    }
    ~Com() {
        if (ok_) uninit_();
    }
    // Check this before save or read: both call create_ without testing it, and it is null when
    // loading failed.
    bool ok() const { return ok_; }

    // 0 on success, otherwise the failing HRESULT.
    HRESULT save(const std::wstring& file, const Link& link) {
        ComPtr<IShellLinkW> sl;
        ComPtr<IPersistFile> pf;
        HRESULT hr = create_(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkW, reinterpret_cast<void**>(&sl.p));
        if (FAILED(hr)) return hr;
        if (FAILED(hr = sl.p->SetPath(link.target.c_str()))) return hr;
        if (FAILED(hr = sl.p->SetWorkingDirectory(link.workFolder.c_str()))) return hr;
        if (FAILED(hr = sl.p->SetIconLocation(link.iconPath.c_str(), link.iconIndex))) return hr;
        if (FAILED(hr = sl.p->SetDescription(link.description.c_str()))) return hr;
        // Asks the same object for its file interface, so Save writes the fields set above.
        if (FAILED(hr = sl.p->QueryInterface(iidPersistFile, reinterpret_cast<void**>(&pf.p)))) return hr;
        return pf.p->Save(file.c_str(), TRUE);
    }

    // On failure link may be partly filled, since fields are stored one by one.
    HRESULT read(const std::wstring& file, Link& link) {
        ComPtr<IShellLinkW> sl;
        ComPtr<IPersistFile> pf;
        HRESULT hr = create_(clsidShellLink, nullptr, CLSCTX_INPROC_SERVER, iidShellLinkW, reinterpret_cast<void**>(&sl.p));
        if (FAILED(hr)) return hr;
        if (FAILED(hr = sl.p->QueryInterface(iidPersistFile, reinterpret_cast<void**>(&pf.p)))) return hr;
        // Load has to come before the getters, which report what the object holds.
        if (FAILED(hr = pf.p->Load(file.c_str(), STGM_READ))) return hr;
        // Shared by all getters, so each result is copied out before the next call. Sizes passed
        // are in characters, not bytes.
        wchar_t buf[4096];
        // Raw path: no resolution of a target that is missing.
        if (FAILED(hr = sl.p->GetPath(buf, 4096, nullptr, SLGP_RAWPATH))) return hr;
        link.target = buf;
        if (FAILED(hr = sl.p->GetWorkingDirectory(buf, 4096))) return hr;
        link.workFolder = buf;
        if (FAILED(hr = sl.p->GetIconLocation(buf, 4096, &link.iconIndex))) return hr;
        link.iconPath = buf;
        if (FAILED(hr = sl.p->GetDescription(buf, 4096))) return hr;
        link.description = buf;
        return S_OK;
    }

private:
    HMODULE ole32_ = nullptr;
    HRESULT(WINAPI* init_)(void*, DWORD) = nullptr;
    HRESULT(WINAPI* create_)(REFCLSID, LPUNKNOWN, DWORD, REFIID, void**) = nullptr;
    void(WINAPI* uninit_)() = nullptr;
    bool ok_ = false;
};

}  // namespace shelllink
