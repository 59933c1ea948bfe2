#include <algorithm>

#include "rtl/Exceptions.h"
#include "toolbar/ButtonGlyph.h"

int TGlyphList::AllocateIndex() {
    auto it = std::find(used_.begin(), used_.end(), false);
    int index;
    if (it == used_.end()) {
        // A blank slot at the end.
        HDC screen = GetDC(nullptr);
        HBITMAP blank = CreateCompatibleBitmap(screen, Width(), Height());
        ReleaseDC(nullptr, screen);
        index = TCustomImageList::Add(blank, nullptr);
        DeleteObject(blank);
        if (index < 0)
            index = static_cast<int>(used_.size());
        used_.resize(static_cast<size_t>(index) + 1, false);
    } else {
        index = static_cast<int>(it - used_.begin());
    }
    used_[static_cast<size_t>(index)] = true;
    return index;
}

int TGlyphList::Add(HBITMAP image, HBITMAP mask) {
    int index = AllocateIndex();
    Replace(index, image, mask);
    ++count_;
    return index;
}

int TGlyphList::AddMasked(HBITMAP image, COLORREF transparent) {
    BITMAP bm{};
    if (!GetObjectA(image, sizeof bm, &bm) || bm.bmWidth < Width() || bm.bmHeight < Height())
        throw EInvalidOperation("Invalid image size");
    int index = AllocateIndex();
    // The system masks a copy; it is drawn out into an image and a mask for our slot.
    int temp = TCustomImageList::AddMasked(image, transparent);
    HBITMAP img = nullptr, mask = nullptr;
    GetImageAndMask(temp, img, mask);
    try {
        Replace(index, img, mask);
    } catch (...) {
        DeleteObject(img);
        DeleteObject(mask);
        TCustomImageList::Delete(temp);
        throw;
    }
    DeleteObject(img);
    DeleteObject(mask);
    TCustomImageList::Delete(temp);
    ++count_;
    return index;
}

void TGlyphList::Delete(int index) {
    if (index >= 0 && index < static_cast<int>(used_.size()) && used_[static_cast<size_t>(index)]) {
        used_[static_cast<size_t>(index)] = false;
        --count_;
    }
}

TGlyphList* TGlyphCache::GetList(int width, int height) {
    for (size_t i = lists_.size(); i-- > 0;)
        if (lists_[i]->Width() == width && lists_[i]->Height() == height)
            return lists_[i].get();
    lists_.push_back(std::make_unique<TGlyphList>(width, height));
    return lists_.back().get();
}

void TGlyphCache::ReturnList(TGlyphList* list) {
    if (!list || list->UsedCount() != 0)
        return;
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(), [list](const auto& p) { return p.get() == list; }),
                 lists_.end());
}
