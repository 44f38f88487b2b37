/*
 * Checks the object that shows a key event's details to a host. Six members come from a copy of
 * the engine's record taken at creation, while the Shift and Control members are looked up in the
 * thread's key state on each call. Most reads go late-bound through Read(), by name, as a
 * scripting host does. An object created without a record is expected to answer zero for
 * everything, whatever keys are down.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/ClassRegistry.h"
#include "automation/LumiqPhysicalKeyStatus.h"
#include "platform/keyboard.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "wrapper_test_support.h"

namespace lumiq {
namespace {

// The members in dispatch-id order, read late-bound as a host would.
const std::u16string_view kMembers[] = {u"IsExtendedKey", u"IsKeyReleased", u"IsMenuKeyDown",  u"RepeatCount",
                                        u"ScanCode",      u"WasKeyDown",    u"IsShiftKeyDown", u"IsControlKeyDown"};

// Uses EXPECT because gtest's ASSERT macros need a function returning void, so after a failed read
// it still returns a number. The flags are plain VT_I4 values here: true reads as 1, not as the -1
// of a VARIANT_BOOL.
LONG Read(IDispatch* object, std::u16string_view name) {
  InvokeOutcome r = InvokeByName(object, name, DISPATCH_PROPERTYGET);
  EXPECT_TRUE(r.Succeeded()) << Utf16ToUtf8(name);
  EXPECT_EQ(r.result.Type(), VT_I4) << Utf16ToUtf8(name);
  return r.result.Get().lVal;
}

// Key state belongs to the thread and outlasts a test, so a key left down would change what the
// next test reads. It is cleared on both sides.
class KeyStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearKeyState(); }
  void TearDown() override { ClearKeyState(); }
};

TEST_F(KeyStatusTest, RecordFieldsPassThroughUnchanged) {
  // Neighbouring flags get opposite values and the two numbers differ, so most mix-ups between
  // fields would show.
  COREWEBVIEW2_PHYSICAL_KEY_STATUS record{};
  record.RepeatCount = 3;
  record.ScanCode = 0x1D;
  record.IsExtendedKey = TRUE;
  record.IsMenuKeyDown = FALSE;
  record.WasKeyDown = TRUE;
  record.IsKeyReleased = FALSE;
  ComPtr<TLumiqPhysicalKeyStatus> status = TLumiqPhysicalKeyStatus::Create(&record);
  // The object keeps a copy: the engine's record may change or go once the event returns.
  record = {};
  ASSERT_TRUE(status->Initialized());

  IDispatch* host = static_cast<IDispatch*>(status->DefaultInterface());
  EXPECT_EQ(Read(host, u"RepeatCount"), 3);
  EXPECT_EQ(Read(host, u"ScanCode"), 0x1D);
  EXPECT_EQ(Read(host, u"IsExtendedKey"), 1);
  EXPECT_EQ(Read(host, u"IsMenuKeyDown"), 0);
  EXPECT_EQ(Read(host, u"WasKeyDown"), 1);
  EXPECT_EQ(Read(host, u"IsKeyReleased"), 0);

  // The same member through the typed interface. A null out pointer is refused for a recorded
  // member and for a live one alike.
  LONG early = -1;
  EXPECT_EQ(status->get_ScanCode(&early), S_OK);
  EXPECT_EQ(early, 0x1D);
  EXPECT_EQ(status->get_ScanCode(nullptr), E_POINTER);
  EXPECT_EQ(status->get_IsShiftKeyDown(nullptr), E_POINTER);
}

TEST_F(KeyStatusTest, ShiftAndCtrlAreReadFromTheThreadAtTheMomentOfTheCall) {
  // The record stays zero throughout, so each 1 read below must come from the key state.
  COREWEBVIEW2_PHYSICAL_KEY_STATUS record{};
  SetKeyState(VK_SHIFT, true);  // held when the event fires ...
  ComPtr<TLumiqPhysicalKeyStatus> status = TLumiqPhysicalKeyStatus::Create(&record);
  IDispatch* host = static_cast<IDispatch*>(status->DefaultInterface());
  EXPECT_EQ(Read(host, u"IsShiftKeyDown"), 1);
  EXPECT_EQ(Read(host, u"IsControlKeyDown"), 0);

  SetKeyState(VK_SHIFT, false);  // ... and let go before the host asks again
  // Only the right-hand key is pressed, yet the general Control member must report it.
  SetKeyState(VK_RCONTROL, true);
  EXPECT_EQ(Read(host, u"IsShiftKeyDown"), 0);
  EXPECT_EQ(Read(host, u"IsControlKeyDown"), 1);

  // Key messages to a window of this thread move the same state.
  HWND hwnd = CreateVirtualWindow(nullptr, RECT{0, 0, 10, 10}, DefWindowProc);
  SendMessage(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_EQ(Read(host, u"IsShiftKeyDown"), 1);
  SendMessage(hwnd, WM_KEYUP, VK_SHIFT, 0);
  EXPECT_EQ(Read(host, u"IsShiftKeyDown"), 0);
  DestroyWindow(hwnd);
}

TEST_F(KeyStatusTest, HostCreatedObjectReadsZeroEverywhereEvenWithKeysDown) {
  ComPtr<ILumiqPhysicalKeyStatus> created;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqPhysicalKeyStatus, created), S_OK);
  ASSERT_TRUE(created);
  // With both keys held, a zero shows that the missing record is noticed before the key state is
  // consulted.
  SetKeyState(VK_SHIFT, true);
  SetKeyState(VK_CONTROL, true);
  for (auto name : kMembers) EXPECT_EQ(Read(created.Get(), name), 0) << Utf16ToUtf8(name);
  // The downcast is valid only because the factory built this very class for the CLSID.
  EXPECT_FALSE(static_cast<TLumiqPhysicalKeyStatus*>(created.Get())->Initialized());
}

TEST_F(KeyStatusTest, ReleasingRaisesOnDestroyOnceOnTheConnectedSink) {
  COREWEBVIEW2_PHYSICAL_KEY_STATUS record{};
  ComPtr<TLumiqPhysicalKeyStatus> status = TLumiqPhysicalKeyStatus::Create(&record);
  ComPtr<test::RecordingSink> sink = test::RecordingSink::Make(DIID_ILumiqPhysicalKeyStatusEvents);
  test::Connect(status.Get(), DIID_ILumiqPhysicalKeyStatusEvents, sink.Get());

  // A sink without the event interface is turned away.
  ComPtr<test::RecordingSink> stranger = test::RecordingSink::Make(DIID_ILumiqDeferralEvents);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(status->FindConnectionPoint(DIID_ILumiqPhysicalKeyStatusEvents, point.put()), S_OK);
  DWORD cookie = 0;
  EXPECT_NE(point->Advise(static_cast<IDispatch*>(stranger.Get()), &cookie), S_OK);
  // Dropped before status, so that clearing status below is the release that ends the object.
  point = nullptr;

  status = nullptr;
  // ASSERT, since the lines below index the first event. A size of exactly one also shows that the
  // refused stranger did not disturb the sink connected earlier.
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, 201);
  EXPECT_TRUE(sink->events[0].args.empty());
}

}  // namespace
}  // namespace lumiq
