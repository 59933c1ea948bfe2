// Ownership helpers for the shell side: a counted interface reference and an
// item list freed through the shell's task allocator.
#pragma once
#include "forms/Win32.h"
#include <shellapi.h>
#include <shlobj.h>

#include <utility>

template <class T>
class TComRef {
public:
    TComRef() = default;
    // Takes over a reference the caller already holds.
    explicit TComRef(T* p) : p_(p) {}
    TComRef(const TComRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    TComRef(TComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TComRef& operator=(TComRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~TComRef() { Reset(); }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held and hands out the slot.
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

void ShellFree(void* p);

// An item list from the shell's task allocator, freed with it.
class TPidlRef {
public:
    TPidlRef() = default;
    explicit TPidlRef(LPITEMIDLIST p) : p_(p) {}
    TPidlRef(const TPidlRef&) = delete;
    TPidlRef& operator=(const TPidlRef&) = delete;
    TPidlRef(TPidlRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TPidlRef& operator=(TPidlRef&& o) noexcept {
        if (this != &o) Reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    ~TPidlRef() { Reset(); }
    void Reset(LPITEMIDLIST p = nullptr) {
        if (p_ != p) ShellFree(p_);
        p_ = p;
    }
    LPITEMIDLIST Get() const { return p_; }
    LPITEMIDLIST* Out() {
        Reset();
        return &p_;
    }
    LPITEMIDLIST Detach() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    LPITEMIDLIST p_ = nullptr;
};
