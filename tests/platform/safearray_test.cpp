/*
 * Checks safe arrays through the raw SafeArray* calls and through the SafeArrayVector wrapper:
 * bounds, element ownership, locking and index order. Elements are copied on the way in and on the
 * way out, so the tests free or overwrite their originals and then look at what the array still
 * holds.
 */
#include <gtest/gtest.h>

#include "platform/ole.h"
#include "platform/strings.h"

using lumiq::SafeArrayVector;
using lumiq::Variant;

TEST(SafeArray, VectorWithNegativeLowerBound) {
  // The arguments are the lower bound and the element count, so the valid indexes run from -3 to
  // -3 + 4 - 1 = 0.
  SafeArrayVector a(-3, 4);
  ASSERT_NE(a.Get(), nullptr);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 1, &hi), S_OK);
  EXPECT_EQ(lo, -3);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(SafeArrayGetDim(a.Get()), 1u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a.Get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);

  for (LONG i = -3; i <= 0; ++i) EXPECT_EQ(a.Put(i, Variant::FromI4(i * 10)), S_OK);
  EXPECT_EQ(a.At(-3).Get().lVal, -30);
  EXPECT_EQ(a.At(0).Get().lVal, 0);
  EXPECT_EQ(a.At(-2).Type(), VT_I4);

  // Besides the two neighbours of the valid range, the extreme values are tried, because
  // subtracting the lower bound of -3 from 0x7FFFFFFF overflows a 32-bit LONG.
  for (LONG bad : std::initializer_list<LONG>{-4, 1, LONG(0x7FFFFFFF), LONG(-0x7FFFFFFF - 1)}) {
    EXPECT_EQ(a.Put(bad, Variant::FromI4(1)), DISP_E_BADINDEX) << bad;
    VARIANT out;
    EXPECT_EQ(SafeArrayGetElement(a.Get(), &bad, &out), DISP_E_BADINDEX) << bad;
  }
  // Dimensions are numbered from 1, so both 0 and 2 are outside this vector.
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 2, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 0, &lo), DISP_E_BADINDEX);
}

TEST(SafeArray, ElementsAreOwnedCopiedAndReleased) {
  SafeArrayVector a(0, 2);
  a.Put(0, Variant::FromString(u"first"));
  a.Put(0, Variant::FromString(u"replaced"));  // the old string is freed (checked under ASan)
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.Get(), &copy), S_OK);
  auto owned = SafeArrayVector::Adopt(copy);
  // Overwriting the original after the copy shows that the copy holds a string of its own.
  a.Put(0, Variant::FromI4(1));
  EXPECT_EQ(owned.At(0).Get().vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(owned.At(0).Get().bstrVal)), u"replaced");
  EXPECT_EQ(owned.At(1).Type(), VT_EMPTY);
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

TEST(SafeArray, StringsAndScalarsOfOtherTypes) {
  SAFEARRAY* s = SafeArrayCreateVector(VT_BSTR, 1, 2);
  LONG i = 1;
  BSTR text = SysAllocString(lumiq::AsWide(u"abc"));
  // A BSTR is passed as the pointer itself, while a scalar such as the VT_I4 below is passed by
  // address.
  EXPECT_EQ(SafeArrayPutElement(s, &i, text), S_OK);
  SysFreeString(text);  // the array keeps its own copy
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(s, &i, &got), S_OK);
  EXPECT_EQ(std::u16string_view(lumiq::AsU16(got)), u"abc");
  // Reading an element hands out a new string, which the caller must free.
  SysFreeString(got);
  EXPECT_EQ(SafeArrayDestroy(s), S_OK);

  SAFEARRAY* n = SafeArrayCreateVector(VT_I4, 0, 3);
  LONG value = 7;
  i = 2;
  EXPECT_EQ(SafeArrayPutElement(n, &i, &value), S_OK);
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(n, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[2], 7);
  EXPECT_EQ(SafeArrayDestroy(n), DISP_E_ARRAYISLOCKED);  // while its data is accessed
  EXPECT_EQ(SafeArrayUnaccessData(n), S_OK);
  // The lock count is back at zero, so one more unlock has nothing to undo and is an error.
  EXPECT_EQ(SafeArrayUnlock(n), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(n), S_OK);

  EXPECT_EQ(SafeArrayCreateVector(VARTYPE(36), 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0x7FFFFFFF), nullptr);  // refuses absurd sizes
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, TwoDimensionsIndexRightmostFirst) {
  // Two rows (lower bound 1) of three columns (lower bound 0), given leftmost dimension first.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  SafeArrayGetUBound(a, 2, &hi);
  EXPECT_EQ(hi, 2);
  for (LONG row = 1; row <= 2; ++row) {
    for (LONG col = 0; col < 3; ++col) {
      // Element indexes go rightmost dimension first, the reverse of the bounds and of the
      // dimension numbers used above, so the column precedes the row.
      LONG idx[2] = {col, row};
      LONG v = row * 10 + col;
      ASSERT_EQ(SafeArrayPutElement(a, idx, &v), S_OK);
    }
  }
  LONG idx[2] = {2, 2};
  LONG v = 0;
  EXPECT_EQ(SafeArrayGetElement(a, idx, &v), S_OK);
  EXPECT_EQ(v, 22);
  // Column 3 is past the last column, 2, while row 1 is valid.
  LONG bad[2] = {3, 1};
  EXPECT_EQ(SafeArrayGetElement(a, bad, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}
