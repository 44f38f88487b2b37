// SAFEARRAY with the system's layout: the bounds are stored last dimension first, index vectors
// follow the same order, and the element type lives in a header just before the descriptor.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/oleauto.h"
#include "platform/variant_internal.h"

namespace {

constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
// Arrays above this size are refused rather than attempted.
constexpr std::size_t kMaxDataBytes = std::size_t{1} << 31;

// Header and descriptor share one allocation, and callers are handed the address of sa, never of
// the block itself. The header therefore travels with every descriptor made by Allocate and can be
// reached again by stepping back a fixed distance.
struct ArrayBlock {
  VARTYPE vt;
  USHORT reserved;
  ULONG reserved2;
  SAFEARRAY sa;  // followed by cDims - 1 further bounds
};

// Holds only for descriptors that Allocate produced, since it steps back over the header without
// being able to check that one is there. The result is also the pointer that must go to free.
ArrayBlock* BlockOf(SAFEARRAY* a) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(a) - offsetof(ArrayBlock, sa));
}

SAFEARRAYBOUND* Bounds(SAFEARRAY* a) { return a->rgsabound; }

ULONG ElementSize(VARTYPE vt) { return static_cast<ULONG>(lumiq::detail::VarTypeSize(vt)); }

// The product of the bounds, so 3 by 4 gives 12 and one empty dimension makes the whole count 0.
std::size_t ElementCount(SAFEARRAY* a) {
  std::size_t n = 1;
  for (USHORT i = 0; i < a->cDims; ++i) n *= Bounds(a)[i].cElements;
  return n;
}

// Offset of the addressed element, or false when an index lies outside its bounds.
bool ElementOffset(SAFEARRAY* a, const LONG* indices, std::size_t* offset) {
  std::size_t index = 0;
  std::size_t stride = 1;
  for (USHORT i = 0; i < a->cDims; ++i) {
    const SAFEARRAYBOUND& b = Bounds(a)[i];
    // Widened before subtracting, because an index far above a very negative lower bound would
    // overflow a LONG.
    const long long rel = static_cast<long long>(indices[i]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return false;
    // The first stored dimension varies fastest. With stored bounds of 3 elements from 0 and 4
    // elements from 1, indices {2, 3} give 2 * 1 + 2 * 3 = 8, which is byte 32 for 4-byte
    // elements.
    index += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *offset = index * a->cbElements;
  return true;
}

// Expects bounds already in storage order, which lets SafeArrayCopy pass its source's bounds
// straight through. Null stands for a bad dimension count, an element type without a size, too
// much data or no memory.
SAFEARRAY* Allocate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* boundsInStorageOrder) {
  const ULONG size = ElementSize(vt);
  if (dims == 0 || dims > 64 || size == 0) return nullptr;
  std::size_t count = 1;
  for (UINT i = 0; i < dims; ++i) {
    const ULONG n = boundsInStorageOrder[i].cElements;
    // Divides instead of multiplying so the test itself cannot overflow. For 8-byte elements and n
    // = 1000 the count so far may be at most 2^31 / 8 / 1000 = 268435. The n != 0 test guards the
    // division.
    if (n != 0 && count > kMaxDataBytes / size / n) return nullptr;
    count *= n;
  }
  // SAFEARRAY already contains the first bound, so only dims - 1 more are added.
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock) + (dims - 1) * sizeof(SAFEARRAYBOUND)));
  if (!block) return nullptr;
  SAFEARRAY* a = &block->sa;
  block->vt = vt;
  a->cDims = static_cast<USHORT>(dims);
  a->cbElements = size;
  // The flags mirror vt in the public descriptor; copying and clearing here go by the vt in the
  // header.
  a->fFeatures = FADF_HAVEVARTYPE;
  if (vt == VT_VARIANT) a->fFeatures |= FADF_VARIANT;
  if (vt == VT_BSTR) a->fFeatures |= FADF_BSTR;
  if (vt == VT_UNKNOWN) a->fFeatures |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) a->fFeatures |= FADF_DISPATCH;
  std::memcpy(Bounds(a), boundsInStorageOrder, dims * sizeof(SAFEARRAYBOUND));
  // Zeroed storage is a valid empty value for every element type (VT_EMPTY, null BSTR, null pointer).
  a->pvData = std::calloc(count ? count : 1, size);
  if (!a->pvData) {
    std::free(block);
    return nullptr;
  }
  return a;
}

// Gives up what the element owns and leaves the slot empty. It relies on slots being either zeroed
// or properly filled; plain values own nothing and are left as they are.
void ClearElement(VARTYPE vt, void* p) {
  switch (vt) {
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(p));
      break;
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(p));
      *static_cast<BSTR*>(p) = nullptr;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (auto* u = *static_cast<IUnknown**>(p)) u->Release();
      *static_cast<IUnknown**>(p) = nullptr;
      break;
    default:
      break;
  }
}

// Copies one element into uninitialized storage.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, ULONG size) {
  switch (vt) {
    case VT_VARIANT:
      // VariantCopy clears its destination first, so raw bytes there would be mistaken for a value
      // to release.
      VariantInit(static_cast<VARIANT*>(dest));
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      // Copying by stored length keeps embedded NULs, and a null string stays null rather than
      // becoming an empty one.
      BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      if (s && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(dest) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* u = *static_cast<IUnknown* const*>(src);
      if (u) u->AddRef();
      *static_cast<IUnknown**>(dest) = u;
      return S_OK;
    }
    default:
      std::memcpy(dest, src, size);
      return S_OK;
  }
}

}  // namespace

// Callers list the leftmost dimension first, so bounds {A, B, C} are stored as {C, B, A}. The
// limit of 64 is checked before the loop because stored has exactly that many places.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  if (!bounds || dims == 0 || dims > 64) return nullptr;
  SAFEARRAYBOUND stored[64];
  for (UINT i = 0; i < dims; ++i) stored[i] = bounds[dims - 1 - i];
  return Allocate(vt, dims, stored);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND b{elements, lowerBound};
  return Allocate(vt, 1, &b);
}

// Elements are cleared while the data and descriptor still exist, and the block goes last because
// it holds the type, count and data pointer. A locked array is left untouched.
HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const VARTYPE vt = BlockOf(a)->vt;
  auto* data = static_cast<char*>(a->pvData);
  const std::size_t n = ElementCount(a);
  for (std::size_t i = 0; i < n; ++i) ClearElement(vt, data + i * a->cbElements);
  std::free(a->pvData);
  std::free(BlockOf(a));
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = BlockOf(a)->vt;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

// dim counts from 1 at the leftmost dimension, which is stored last: with three dimensions, dim 1
// reads entry 2 and dim 3 reads entry 0.
HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *out = Bounds(a)[a->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  // The bound is inclusive: 5 elements from 1 end at 5, and an empty dimension from 0 reports -1.
  const SAFEARRAYBOUND& b = Bounds(a)[a->cDims - dim];
  *out = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// out is treated as uninitialized storage, so whatever it held is overwritten without being
// released. The caller owns the copied string, reference or variant it receives.
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* out) {
  if (!a || !indices || !out) return E_INVALIDARG;
  std::size_t offset = 0;
  if (!ElementOffset(a, indices, &offset)) return DISP_E_BADINDEX;
  return CopyElement(BlockOf(a)->vt, out, static_cast<char*>(a->pvData) + offset, a->cbElements);
}

// For strings and interfaces value is the BSTR or interface pointer itself; for other types it
// points to the element. The array keeps its own copy or reference, so the caller still owns what
// it passed.
HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!a || !indices) return E_INVALIDARG;
  std::size_t offset = 0;
  if (!ElementOffset(a, indices, &offset)) return DISP_E_BADINDEX;
  const VARTYPE vt = BlockOf(a)->vt;
  void* slot = static_cast<char*>(a->pvData) + offset;
  // Interface and string elements may be given as null pointers; everything else needs a value.
  if (!value && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return E_INVALIDARG;
  switch (vt) {
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(value));
    case VT_BSTR: {
      auto s = static_cast<BSTR>(value);
      // Copied before the old string is freed, so a failed allocation leaves the slot unchanged
      // and storing the slot's own string works.
      BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      if (s && !copy) return E_OUTOFMEMORY;
      SysFreeString(*static_cast<BSTR*>(slot));
      *static_cast<BSTR*>(slot) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* u = static_cast<IUnknown*>(value);
      // The new reference is taken before the old one is dropped; otherwise storing the same
      // object again could destroy it in between.
      if (u) u->AddRef();
      IUnknown* old = *static_cast<IUnknown**>(slot);
      *static_cast<IUnknown**>(slot) = u;
      // Released only after the slot holds the new pointer, so code run by the release finds no
      // dying object in the array.
      if (old) old->Release();
      return S_OK;
    }
    default:
      std::memcpy(slot, value, a->cbElements);
      return S_OK;
  }
}

// A null source succeeds with a null result. The copy starts with no locks, whatever the source's
// count, because Allocate zeroes the descriptor.
HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!a) return S_OK;
  const VARTYPE vt = BlockOf(a)->vt;
  SAFEARRAY* copy = Allocate(vt, a->cDims, Bounds(a));
  if (!copy) return E_OUTOFMEMORY;
  const std::size_t n = ElementCount(a);
  const auto* from = static_cast<const char*>(a->pvData);
  auto* to = static_cast<char*>(copy->pvData);
  for (std::size_t i = 0; i < n; ++i) {
    const HRESULT hr = CopyElement(vt, to + i * a->cbElements, from + i * a->cbElements, a->cbElements);
    if (FAILED(hr)) {
      // Slots not yet reached are still zeroed, so the ordinary destroy can clean up a partly
      // filled copy.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  // Wrapping round to 0 would make a heavily locked array look free to destroy.
  if (a->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Each success holds one lock, to be given back through SafeArrayUnaccessData; until then
// SafeArrayDestroy refuses the array, which keeps the returned pointer valid.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }
