// The enumerator objects of the platform's lists (connections, connection points, category
// members): a fixed list copied at creation, walked with Next, Skip, Reset and Clone.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/unknown.h"

namespace lumiq {

// For items that need no reference of their own (GUIDs, plain records).
struct PlainItemCopy {
  template <class Item>
  static void AddRef(Item&) {}
  template <class Item>
  static void Release(Item&) {}
};

// Enumerator over a fixed list; Copy gives the caller its own reference to an item.
template <class Interface, class Item, class Copy>
class ListEnumerator final : public ComObject<ListEnumerator<Interface, Item, Copy>, Interface> {
 public:
  ListEnumerator(std::vector<Item> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {
    for (auto& item : items_) Copy::AddRef(item);
  }
  ~ListEnumerator() override {
    for (auto& item : items_) Copy::Release(item);
  }

  STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && position_ < items_.size(); ++n, ++position_) {
      out[n] = items_[position_];
      Copy::AddRef(out[n]);
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    const std::size_t left = items_.size() - position_;
    position_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = ListEnumerator::Make(items_, position_).Detach();
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  std::size_t position_;
};

}  // namespace lumiq
