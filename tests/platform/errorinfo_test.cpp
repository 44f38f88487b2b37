/*
 * Covers the per-thread error slot: a setter stores an error object, and GetErrorInfo hands it to
 * the caller and empties the slot. Because reading consumes the error, the order of set and get
 * calls matters in each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/errorinfo.h"
#include "platform/ole.h"

namespace {

std::u16string Description(IErrorInfo* info) {
  lumiq::Bstr text;
  info->GetDescription(text.ReleaseAndGetAddressOf());
  return text.Str();
}

}  // namespace

TEST(ErrorInfo, HandedOverOnceAndClearedAfterwards) {
  constexpr GUID iid = MakeGuid("1cf2b120-547d-101b-8e65-08002b2bd119");
  // Returns the HRESULT it was given, so a failing method can record the text and return in one
  // statement.
  EXPECT_EQ(lumiq::SetErrorInfoText(E_FAIL, u"Lumiq", u"Something failed.", iid), E_FAIL);

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ASSERT_TRUE(info);
  lumiq::Bstr source;
  info->GetSource(source.ReleaseAndGetAddressOf());
  EXPECT_EQ(source.View(), u"Lumiq");
  EXPECT_EQ(Description(info.Get()), u"Something failed.");
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, iid);

  ComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_FALSE(again);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  // Stays pending while the worker runs, to show that the other thread neither sees nor overwrites
  // it.
  lumiq::SetErrorInfoText(E_FAIL, u"main", u"main thread");
  std::u16string seenOnWorker = u"unset";
  std::thread worker([&] {
    ComPtr<IErrorInfo> none;
    EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
    lumiq::SetErrorInfoText(E_FAIL, u"worker", u"worker thread");
    ComPtr<IErrorInfo> own;
    GetErrorInfo(0, own.put());
    seenOnWorker = own ? Description(own.Get()) : u"";
    // Never fetched, so the slot still holds an object when the thread ends.
    lumiq::SetErrorInfoText(E_FAIL, u"worker", u"left behind at thread exit");
  });
  worker.join();
  EXPECT_EQ(seenOnWorker, u"worker thread");
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  EXPECT_EQ(Description(info.Get()), u"main thread");
}

TEST(ErrorInfo, SetReplacesAndNullClears) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  // A null description is accepted and reads back as an empty string.
  create->SetDescription(nullptr);
  create->SetHelpContext(7);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  EXPECT_EQ(Description(info.Get()), u"");
  DWORD context = 0;
  info->GetHelpContext(&context);
  EXPECT_EQ(context, 7u);

  SetErrorInfo(0, info.Get());
  SetErrorInfo(0, nullptr);
  ComPtr<IErrorInfo> none;
  EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
  // A null out pointer is rejected with an error rather than written through.
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}
