// Counted references to the objects of the XML document model. Every interface of the
// model derives from IXMLCounted; TXMLRef<I> holds one count for as long as it lives,
// the way an interface variable does.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vz {

class IXMLCounted {
 public:
  virtual void AddRef() = 0;
  // Drops one count; the object frees itself when the last one goes.
  virtual void Release() = 0;

 protected:
  ~IXMLCounted() = default;
};

template <class I>
class TXMLRef {
 public:
  TXMLRef() = default;
  TXMLRef(std::nullptr_t) {}
  // Takes a count of its own on `object`.
  explicit TXMLRef(I* object) : FObject(object) {
    if (FObject != nullptr) FObject->AddRef();
  }
  TXMLRef(const TXMLRef& other) : TXMLRef(other.FObject) {}
  TXMLRef(TXMLRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  template <class J>
  requires std::is_convertible_v<J*, I*> TXMLRef(const TXMLRef<J>& other)
      : TXMLRef(static_cast<I*>(other.Get())) {}
  ~TXMLRef() {
    if (FObject != nullptr) FObject->Release();
  }
  TXMLRef& operator=(TXMLRef other) noexcept {
    std::swap(FObject, other.FObject);
    return *this;
  }

  I* Get() const { return FObject; }
  I* operator->() const { return FObject; }
  I& operator*() const { return *FObject; }
  explicit operator bool() const { return FObject != nullptr; }

  template <class J>
  bool operator==(const TXMLRef<J>& other) const {
    return FObject == nullptr
               ? other.Get() == nullptr
               : other.Get() != nullptr &&
                     dynamic_cast<const void*>(FObject) == dynamic_cast<const void*>(other.Get());
  }
  bool operator==(std::nullptr_t) const { return FObject == nullptr; }

 private:
  I* FObject = nullptr;
};

// The same object seen through another of its interfaces; empty when it has not that one.
template <class To, class From>
TXMLRef<To> XMLCast(const TXMLRef<From>& from) {
  return TXMLRef<To>(dynamic_cast<To*>(from.Get()));
}

}  // namespace vz
