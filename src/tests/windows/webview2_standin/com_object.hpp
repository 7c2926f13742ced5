#pragma once

// Reference counting and QueryInterface for the stand-in's objects: each class implements one
// interface chain (single inheritance) and answers every identifier of that chain.
#include <atomic>
#include <initializer_list>

#include <objbase.h>

namespace druvanta::webview2_standin {

template <typename Interface>
class ComObject : public Interface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || answers(riid)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The identifiers of the chain below Interface, Interface's own included.
    virtual bool answers(REFIID riid) const { return riid == Interface::iid; }
    static bool one_of(REFIID riid, std::initializer_list<GUID> ids) {
        for (const GUID& id : ids) {
            if (riid == id) return true;
        }
        return false;
    }

private:
    std::atomic<ULONG> m_references{1};
};

// A reference held and released; the stand-in's own small ComPtr.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : m_pointer(adopted) {}
    static Ref share(T* pointer) {
        if (pointer) pointer->AddRef();
        return Ref(pointer);
    }
    Ref(const Ref& other) : m_pointer(other.m_pointer) {
        if (m_pointer) m_pointer->AddRef();
    }
    Ref& operator=(Ref other) {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~Ref() {
        if (m_pointer) m_pointer->Release();
    }
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    T** put() {
        *this = Ref();
        return &m_pointer;
    }
    // Hands a new reference to a caller's out parameter.
    HRESULT copy_to(T** out) const {
        if (!out) return E_POINTER;
        *out = m_pointer;
        if (m_pointer) m_pointer->AddRef();
        return S_OK;
    }

private:
    T* m_pointer = nullptr;
};

}  // namespace druvanta::webview2_standin
