#pragma once
// Reference-counted objects and the small scalar types every part of the view
// layer shares.

#include <cstdint>
#include <utility>

namespace VSTGUI {

using CCoord = double;
using UTF8StringPtr = const char*;
using IdStringPtr = const char*;

enum CMessageResult { kMessageUnknown = 0, kMessageNotified = 1 };

// An object with an intrusive reference count. A new object holds one
// reference, owned by its creator; forget() of the last one deletes it.
class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }
    virtual ~CBaseObject() = default;

    virtual void remember() { ++refCount; }
    virtual void forget()
    {
        if (--refCount == 0) {
            // References taken while the destructor runs never reach 0 again.
            refCount = kDestroying;
            delete this;
        }
    }
    int32_t getNbReference() const { return refCount; }

    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message) { return kMessageUnknown; }

private:
    static constexpr int32_t kDestroying = 1 << 30;
    int32_t refCount = 1;
};

// Holds one reference on a CBaseObject (or anything with remember/forget).
template <class T>
class SharedPointer {
public:
    SharedPointer() = default;
    SharedPointer(std::nullptr_t) {}
    // Takes a new reference unless remember is false (then adopts the caller's).
    SharedPointer(T* p, bool remember = true) : ptr(p)
    {
        if (ptr && remember) ptr->remember();
    }
    SharedPointer(const SharedPointer& o) : SharedPointer(o.ptr) {}
    SharedPointer(SharedPointer&& o) noexcept : ptr(o.ptr) { o.ptr = nullptr; }
    template <class U>
    SharedPointer(const SharedPointer<U>& o) : SharedPointer(o.get())
    {}
    ~SharedPointer() { reset(); }

    SharedPointer& operator=(const SharedPointer& o)
    {
        SharedPointer(o).swap(*this);
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& o) noexcept
    {
        SharedPointer(std::move(o)).swap(*this);
        return *this;
    }
    SharedPointer& operator=(T* p)
    {
        SharedPointer(p).swap(*this);
        return *this;
    }
    SharedPointer& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    void reset()
    {
        T* old = ptr;
        ptr = nullptr;
        if (old) old->forget();
    }
    void swap(SharedPointer& o) noexcept { std::swap(ptr, o.ptr); }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    operator T*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

private:
    T* ptr = nullptr;
};

// A new object whose creation reference the pointer owns.
template <class T, class... Args>
SharedPointer<T> makeOwned(Args&&... args)
{
    return SharedPointer<T>(new T(std::forward<Args>(args)...), false);
}

} // namespace VSTGUI
