// The engine declarations against the engine's published binary interface (webview2-abi.tsv in
// this folder): for every interface the system declares, its identifier, its base, the vtable slot
// of each method and the method's exact type. A method added, dropped or moved shifts the slots
// of everything after it, which the engine would then call in the wrong place.
//
// Slots are read from pointers to virtual member functions: on the Itanium C++ ABI such a pointer
// holds 1 + the byte offset of the function's entry in the vtable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/WebView2.h"

namespace engine_abi {

template <class T>
constexpr bool kDeclared = requires {
  sizeof(T);
};

template <class M>
std::ptrdiff_t SlotOf(M method) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(M) == sizeof(Representation));
  Representation r;
  std::memcpy(&r, &method, sizeof r);
  if ((r.pointer & 1) == 0 || r.adjustment != 0) return -1;  // not virtual, or not at the object's start
  return static_cast<std::ptrdiff_t>((r.pointer - 1) / sizeof(void*));
}

// A new virtual function of a derived type takes the first slot after the base's own.
template <class T>
struct EndProbe : T {
  virtual void AbiEndProbe() {}
};

template <class T>
std::ptrdiff_t SlotCount() {
  if constexpr (kDeclared<T>)
    return SlotOf(&EndProbe<T>::AbiEndProbe);
  else
    return -1;
}

template <class T, class Base>
bool DerivesFrom() {
  if constexpr (kDeclared<Base>)
    return std::is_base_of_v<Base, T>;
  else
    return false;
}

// Collects every difference, so that one run names them all.
class AbiReport {
 public:
  void Interface(const char* name, const IID& declared, const IID& published) {
    ++interfaces_;
    if (!(declared == published))
      Fail(std::string(name) + ": identifier " + GuidToString(declared) + ", published " + GuidToString(published));
  }
  void Base(const char* name, const char* base, bool derives) {
    if (!derives) Fail(std::string(name) + ": does not derive from " + base + " (or the base is not declared)");
  }
  void Method(const char* name, const char* method, std::ptrdiff_t published, std::ptrdiff_t declared,
              std::optional<bool> sameType) {
    if (declared != published)
      Fail(std::string(name) + "::" + method + ": slot " + std::to_string(declared) + ", published " +
           std::to_string(published));
    if (!sameType.has_value())
      Fail(std::string(name) + "::" + method + ": parameter types not declared");
    else if (!*sameType)
      Fail(std::string(name) + "::" + method + ": type differs from the published one");
  }
  void Missing(const char* name, const char* method) { Fail(std::string(name) + "::" + method + ": not declared"); }
  void End(const char* name, std::ptrdiff_t published, std::ptrdiff_t declared) {
    if (declared != published)
      Fail(std::string(name) + ": " + std::to_string(declared) + " slots, published " + std::to_string(published));
  }
  void Unknown(const char* name) { Fail(std::string(name) + ": not a published interface"); }

  int Interfaces() const { return interfaces_; }
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  void Fail(std::string text) { failures_.push_back(std::move(text)); }
  int interfaces_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace engine_abi

// Generated from the facts file at build time: forward declarations of every published interface,
// and engine_abi::CheckAllInterfaces.
#include "abi_checks.inc"

namespace {

using namespace engine_abi;

TEST(EngineAbi, DeclarationsMatchThePublishedInterfaces) {
  AbiReport report;
  CheckAllInterfaces(report);
  for (const std::string& failure : report.Failures()) ADD_FAILURE() << failure;
  // The version chains the component asks for are all declared.
  EXPECT_TRUE(kDeclared<ICoreWebView2_13>);
  EXPECT_TRUE(kDeclared<ICoreWebView2Settings4>);
  EXPECT_TRUE(kDeclared<ICoreWebView2Environment10>);
  EXPECT_EQ(SlotCount<IUnknown>(), 3);
}

// The probe itself: a slot shift is seen. A declaration with one method too many in the middle
// moves every later method by one.
struct ShiftedWebView : IUnknown {
  STDMETHOD(get_Settings)(ICoreWebView2Settings** settings) = 0;
  STDMETHOD(Extra)() = 0;
  STDMETHOD(get_Source)(LPWSTR* uri) = 0;
};

TEST(EngineAbi, SlotProbeSeesAShift) {
  EXPECT_EQ(SlotOf(&ICoreWebView2::get_Source), SlotOf(&ICoreWebView2::get_Settings) + 1);
  EXPECT_EQ(SlotOf(&ShiftedWebView::get_Source), SlotOf(&ShiftedWebView::get_Settings) + 2);
  EXPECT_EQ(SlotCount<ShiftedWebView>(), 6);
}

}  // namespace
