/*
 * Exercises the automation wrappers for a browser profile and a download operation against a
 * scripted engine. Tests wrap an engine object made by testengine, call the wrapper as a host
 * would, and read the outcome from the script, a recording sink or the wrapper log. The script is
 * shared state, so both fixtures reset it before and after each test. Clear completions and
 * progress events wait in a message queue and reach the sink only when the test pumps, whereas a
 * download's OnDestroy arrives inside the release itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "automation/ClassRegistry.h"
#include "automation/LumiqDownloadOperation.h"
#include "automation/LumiqProfile.h"
#include "platform/oledate.h"
#include "platform/queue.h"
#include "tests/automation/wrapper_test_support.h"
#include "tests/support/testengine/script.h"

namespace lumiq {
namespace {

using test::Connect;
using test::RecordingSink;
using test::WrapperLog;

// Upper bound for PumpUntil, so a completion that does not arrive fails the test instead of
// hanging it.
constexpr auto kWait = std::chrono::seconds(5);

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { testengine::Script().Reset(); }
  void TearDown() override {
    // Completions still queued by the test are delivered first, while the script they ran under is
    // still in place; the reset then leaves nothing for the next test.
    DispatchPendingMessages();
    testengine::Script().Reset();
  }
  // Member initialisers run before SetUp, so both objects already exist when the script is reset.
  // The order of the two matters, as profile is built from engine.
  ComPtr<ICoreWebView2Profile3> engine = testengine::MakeProfile(u"Default", false);
  ComPtr<TLumiqProfile> profile = TLumiqProfile::Create(engine.Get());
};

TEST_F(ProfileTest, ClearingPassesTheKindsAndRaisesTheEngineCodeUnchangedAfterTheCall) {
  // The scripted code travels with the completion, not with the call: ClearBrowsingData still
  // answers S_OK below, and E_ABORT turns up only as the event's argument.
  testengine::Script().clearBrowsingDataResult = E_ABORT;
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqProfileEvents);
  Connect(profile.Get(), DIID_ILumiqProfileEvents, sink.Get());

  ASSERT_EQ(profile->ClearBrowsingData(static_cast<TxBrowsingDataKinds>(bdkCookies | bdkDiskCache)), S_OK);
  ASSERT_EQ(testengine::Script().clearedDataKinds.size(), 1u);
  // The kinds are passed on as one bit mask: cookies are 64 and the disk cache is 256, and 64 |
  // 256 = 320.
  EXPECT_EQ(testengine::Script().clearedDataKinds[0], 320);
  // Nothing may arrive before the queue is pumped; a host can therefore rely on the call returning
  // before its completion event.
  EXPECT_TRUE(sink->events.empty());
  ASSERT_TRUE(PumpUntil([&] { return !sink->events.empty(); }, kWait));
  ASSERT_EQ(sink->events[0].id, kOnClearBrowsingCompletedDispId);
  ASSERT_EQ(sink->events[0].args.size(), 1u);
  EXPECT_EQ(sink->events[0].args[0].Get().lVal, E_ABORT);
}

// Each of the three clearing members has to work without a listener: the engine is still asked to
// clear, and the absent sink shows up only as a log line naming the member that was called.
TEST_F(ProfileTest, ClearingWithoutASinkStillClearsAndLogsTheMembersMessageOnCompletion) {
  WrapperLog log;
  const struct {
    std::function<HRESULT()> call;
    const char* message;
  } cases[] = {
      {[&] { return profile->ClearBrowsingDataAll(); }, "Error Profile.ClearBrowsingDataAll event not wired."},
      {[&] { return profile->ClearBrowsingData(bdkCookies); }, "Error Profile.ClearBrowsingData event not wired."},
      {[&] { return profile->ClearBrowsingDataInTimeRange(bdkCookies, 36526.0, 36527.0); },
       "Error Profile.ClearBrowsingDataInTimeRange event not wired."},
  };
  for (const auto& c : cases) {
    // The list of cleared kinds grows across the cases, because the script is reset only between
    // tests, so each case compares with its own starting size.
    size_t before = testengine::Script().clearedDataKinds.size();
    ASSERT_EQ(c.call(), S_OK) << c.message;
    EXPECT_EQ(testengine::Script().clearedDataKinds.size(), before + 1) << c.message;
    // The message is written when the completion is handled, hence the pumping; looking at the log
    // straight after the call would be too early.
    EXPECT_TRUE(PumpUntil([&] { return log.Has(c.message); }, kWait)) << c.message;
  }
}

// Day 51136 lies 14610 days after day 36526, which is 1 January 2000. The same start is accepted
// in the test above, so the end date alone causes the refusal here.
TEST_F(ProfileTest, TimeRangeOutsideTheRepresentableDatesIsRefusedAndClearsNothing) {
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqProfileEvents);
  Connect(profile.Get(), DIID_ILumiqProfileEvents, sink.Get());
  EXPECT_EQ(profile->ClearBrowsingDataInTimeRange(bdkCookies, 36526.0, 51136.0), E_INVALIDARG);  // end 2040
  // Reading the description takes the error object off the thread, so it can be fetched only once
  // per failure.
  EXPECT_FALSE(test::LastErrorDescription().empty());
  EXPECT_TRUE(testengine::Script().clearedDataKinds.empty());
  // Pumping gives a completion queued by mistake the chance to reach the sink; without it the next
  // check would pass for the wrong reason.
  DispatchPendingMessages();
  EXPECT_TRUE(sink->events.empty());
}

// A pending clear keeps the profile alive after the host lets go. The completion event is still
// delivered, and only then does OnDestroy follow.
TEST_F(ProfileTest, ProfileReleasedWhileClearingIsPendingGoesOnceTheCompletionArrives) {
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqProfileEvents);
  Connect(profile.Get(), DIID_ILumiqProfileEvents, sink.Get());
  ASSERT_EQ(profile->ClearBrowsingDataAll(), S_OK);
  // This drops the test's only reference, yet the next line finds no OnDestroy, so the pending
  // operation must be holding the object.
  profile = nullptr;
  EXPECT_EQ(sink->Count(kOnDestroyDispId), 0);
  ASSERT_TRUE(PumpUntil([&] { return sink->Count(kOnDestroyDispId) == 1; }, kWait));
  EXPECT_EQ(sink->Count(kOnClearBrowsingCompletedDispId), 1);
}

TEST_F(ProfileTest, MembersPassValuesThroughAndTrackingNeedsTheThirdVersion) {
  ASSERT_EQ(profile->put_ColorScheme(pcsDark), S_OK);
  TxPreferredColorScheme scheme{};
  ASSERT_EQ(profile->get_ColorScheme(&scheme), S_OK);
  EXPECT_EQ(scheme, pcsDark);
  ASSERT_EQ(profile->put_TrackingPreventionLevel(tplStrict), S_OK);
  TxTrackingPreventionLevel level{};
  ASSERT_EQ(profile->get_TrackingPreventionLevel(&level), S_OK);
  EXPECT_EQ(level, tplStrict);
  ASSERT_EQ(profile->put_DefaultDownloadFolderPath(Bstr(u"/tmp/elsewhere").Get()), S_OK);
  // One Bstr serves several getters, because ReleaseAndGetAddressOf frees the old text before
  // handing out the address.
  Bstr text;
  ASSERT_EQ(profile->get_DefaultDownloadFolderPath(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(text.Get())), u"/tmp/elsewhere");
  ASSERT_EQ(profile->get_ProfileName(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(std::u16string_view(AsU16(text.Get())), u"Default");

  // The profile was created before the interface was hidden, so E_NOINTERFACE shows that support
  // is looked up when the member is called. Unlike the engine failures in the next test, a version
  // that is too old reaches the caller as an error code.
  testengine::Script().Hide<ICoreWebView2Profile3>();
  EXPECT_EQ(profile->get_TrackingPreventionLevel(&level), E_NOINTERFACE);
  EXPECT_EQ(profile->put_TrackingPreventionLevel(tplNone), E_NOINTERFACE);
  testengine::Script().Hide<ICoreWebView2Profile2>();
  EXPECT_EQ(profile->ClearBrowsingDataAll(), E_NOINTERFACE);
}

// Two kinds of failure are answered with S_OK and a log line: calls on a profile made through the
// class factory, which has no engine object, and engine calls that fail. Only the wording after
// the member name tells them apart.
TEST_F(ProfileTest, FailuresAnswerNeutralValuesWithTheirMessages) {
  WrapperLog log;
  ComPtr<ILumiqProfile> hostMade;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqProfile, hostMade), S_OK);
  Bstr text;
  // The outputs start at values that differ from the neutral ones, so the checks at the end prove
  // that the failing getters overwrote them: -1 becomes 0 and pcsDark becomes pcsAuto.
  VARIANT_BOOL flag = -1;
  TxPreferredColorScheme scheme = pcsDark;
  const struct {
    std::function<HRESULT()> call;
    const char* message;
  } cases[] = {
      {[&] { return hostMade->get_DefaultDownloadFolderPath(text.ReleaseAndGetAddressOf()); },
       "Error Profile.GetDefaultDownloadFolderPath, object not initialized"},
      {[&] { return hostMade->get_InPrivateMode(&flag); }, "Error Profile.GetInPrivateMode, object not initialized"},
      {[&] { return hostMade->get_ColorScheme(&scheme); }, "Error Profile.GetColorScheme, object not initialized"},
      {[&] { return hostMade->put_TrackingPreventionLevel(tplBasic); },
       "Error Profile.SetTrackingPreventionLevel, object not initialized"},
      {[&] { return hostMade->ClearBrowsingDataAll(); }, "Error Profile.ClearBrowsingDataAll, object not initialized"},
      {[&] { return hostMade->ClearBrowsingDataInTimeRange(bdkAllProfile, 0, 0); },
       "Error Profile.ClearBrowsingDataInTimeRange, object not initialized"},
      {[&] {
         // Scripted inside the lambda, so the failure is set up only when the loop reaches this
         // case.
         testengine::Script().Fail("put_DefaultDownloadFolderPath");
         return profile->put_DefaultDownloadFolderPath(Bstr(u"/x").Get());
       },
       "Error Profile.SetDefaultDownloadFolderPath, API failed."},
      {[&] {
         testengine::Script().Fail("get_ProfilePath");
         return profile->get_ProfilePath(text.ReleaseAndGetAddressOf());
       },
       "Error Profile.GetProfilePath, API failed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), S_OK) << c.message;
    // Has looks for the message followed by a line end, so the text must close its log line; a
    // longer message with the same beginning does not match.
    EXPECT_TRUE(log.Has(c.message)) << c.message;
  }
  EXPECT_EQ(text.Get(), nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(scheme, pcsAuto);
  EXPECT_TRUE(testengine::Script().clearedDataKinds.empty());
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { testengine::Script().Reset(); }
  void TearDown() override {
    DispatchPendingMessages();
    testengine::Script().Reset();
  }
  // The data is taken by value, so a test may change its own copy afterwards and build a second
  // engine object from it.
  static ComPtr<ICoreWebView2DownloadOperation> Engine(testengine::DownloadData data = {}) {
    return testengine::MakeDownloadOperation(data);
  }
};

TEST_F(DownloadTest, ProgressEventsReachAConnectedSinkAndOnDestroyHasItsOwnId) {
  ComPtr<ICoreWebView2DownloadOperation> engine = Engine();
  ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(engine.Get());
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqDownloadOperationEvents);
  Connect(operation.Get(), DIID_ILumiqDownloadOperationEvents, sink.Get());

  ASSERT_TRUE(testengine::Fire(engine.Get(), "BytesReceivedChanged"));
  ASSERT_TRUE(testengine::Fire(engine.Get(), "EstimatedEndTimeChanged"));
  ASSERT_TRUE(testengine::Fire(engine.Get(), "StateChanged"));
  // The three events are queued in the order they were fired, and the checks below depend on that
  // order being kept.
  ASSERT_TRUE(PumpUntil([&] { return sink->events.size() == 3; }, kWait));
  EXPECT_EQ(sink->events[0].id, kOnBytesReceivedChangedDispId);
  EXPECT_EQ(sink->events[1].id, kOnEstimatedEndTimeChangedDispId);
  EXPECT_EQ(sink->events[2].id, kOnStateChangedDispId);
  for (const auto& e : sink->events) EXPECT_TRUE(e.args.empty());

  // Releasing the last reference raises OnDestroy at once, as the fourth event is checked without
  // pumping in between. The remove calls below show that the wrapper also gives up its engine
  // subscriptions.
  operation = nullptr;
  ASSERT_EQ(sink->events.size(), 4u);
  EXPECT_EQ(sink->events[3].id, kDownloadOnDestroyDispId);
  EXPECT_TRUE(testengine::Script().Called("remove_BytesReceivedChanged"));
  EXPECT_TRUE(testengine::Script().Called("remove_EstimatedEndTimeChanged"));
  EXPECT_TRUE(testengine::Script().Called("remove_StateChanged"));
}

TEST_F(DownloadTest, ReleasedOperationReceivesNoFurtherProgress) {
  ComPtr<ICoreWebView2DownloadOperation> engine = Engine();
  ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(engine.Get());
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqDownloadOperationEvents);
  Connect(operation.Get(), DIID_ILumiqDownloadOperationEvents, sink.Get());
  ASSERT_TRUE(testengine::Fire(engine.Get(), "StateChanged"));  // queued before the release
  operation = nullptr;
  ASSERT_TRUE(testengine::Fire(engine.Get(), "BytesReceivedChanged"));
  // The StateChanged message queued earlier is handled here, after its target has gone, and must
  // be dropped. Only the OnDestroy raised by the release remains in the sink.
  DispatchPendingMessages();
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, kDownloadOnDestroyDispId);
}

TEST_F(DownloadTest, SinkReleasingTheOperationInsideAProgressEventEndsIt) {
  ComPtr<ICoreWebView2DownloadOperation> engine = Engine();
  ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(engine.Get());
  ComPtr<RecordingSink> sink = RecordingSink::Make(DIID_ILumiqDownloadOperationEvents);
  Connect(operation.Get(), DIID_ILumiqDownloadOperationEvents, sink.Get());
  // The sink calls this from inside Invoke, after recording the event, so the wrapper loses its
  // last outside reference while it is still raising that event.
  sink->onEvent = [&](DISPID id) {
    if (id == kOnStateChangedDispId) operation = nullptr;
  };
  ASSERT_TRUE(testengine::Fire(engine.Get(), "StateChanged"));
  ASSERT_TRUE(testengine::Fire(engine.Get(), "StateChanged"));
  DispatchPendingMessages();
  // Two StateChanged events were fired, but the first one ends the operation, so the second stays
  // undelivered.
  EXPECT_EQ(sink->Count(kOnStateChangedDispId), 1);
  EXPECT_EQ(sink->Count(kDownloadOnDestroyDispId), 1);
}

TEST_F(DownloadTest, CountsAsHexadecimalTextOfSixteenDigits) {
  // 1024 is 4 * 256, hexadecimal 400, padded with zeros to sixteen digits. A total of -1 is
  // printed by its two's complement bits, sixteen times F, while the numeric getter still answers
  // -1.
  const struct {
    INT64 received, total;
    const char16_t *receivedHex, *totalHex;
  } cases[] = {
      {1024, 4096, u"0000000000000400", u"0000000000001000"},
      {0, -1, u"0000000000000000", u"FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    testengine::DownloadData data;
    data.bytesReceived = c.received;
    data.totalBytesToReceive = c.total;
    // The engine pointer returned by Engine is a temporary that ends with this statement, so the
    // wrapper has to hold its own reference for the calls below.
    ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(Engine(data).Get());
    Bstr hex;
    ASSERT_EQ(operation->get_BytesReceivedHex(hex.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(std::u16string_view(AsU16(hex.Get())), c.receivedHex);
    ASSERT_EQ(operation->get_TotalBytesToReceiveHex(hex.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(std::u16string_view(AsU16(hex.Get())), c.totalHex);
    LONGLONG total = 0;
    ASSERT_EQ(operation->get_TotalBytesToReceive(&total), S_OK);
    EXPECT_EQ(total, c.total);
  }
  testengine::Script().Fail("get_BytesReceived");
  ComPtr<TLumiqDownloadOperation> failing = TLumiqDownloadOperation::Create(Engine().Get());
  Bstr hex(u"x");
  ASSERT_EQ(failing->get_BytesReceivedHex(hex.ReleaseAndGetAddressOf()), S_OK);
  // A failed read gives a null BSTR, which COM treats as empty text, rather than sixteen zeros
  // that would look like a real count.
  EXPECT_EQ(hex.Get(), nullptr);
}

TEST_F(DownloadTest, EstimatedEndTimeIsReadAsIso8601AndGivenInLocalTime) {
  testengine::DownloadData data;
  data.estimatedEndTime = u"2030-01-01T00:00:00.000Z";
  ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(Engine(data).Get());
  DATE date = 0;
  ASSERT_EQ(operation->get_EstimatedEndTime(&date), S_OK);
  // 1893456000 seconds are 21915 days, the span from 1 January 1970 to 1 January 2030 in UTC. The
  // expected value goes through the local conversion too, so the test holds in any time zone; 1e-9
  // of a day is under a tenth of a millisecond.
  EXPECT_NEAR(date, LocalDateFromUnixSeconds(1893456000.0), 1e-9);

  // Text that is not a date fails the call, and the error description quotes it so that a host can
  // see what the engine sent.
  data.estimatedEndTime = u"soon";
  operation = TLumiqDownloadOperation::Create(Engine(data).Get());
  EXPECT_EQ(operation->get_EstimatedEndTime(&date), E_UNEXPECTED);
  EXPECT_NE(test::LastErrorDescription().find(u"soon"), std::u16string::npos);

  ComPtr<ILumiqDownloadOperation> hostMade;
  ASSERT_EQ(CreateThroughFactory(CLSID_LumiqDownloadOperation, hostMade), S_OK);
  // An operation without an engine answers the current time, so the result is bracketed by clock
  // readings taken before and after the call.
  DATE before = Now();
  ASSERT_EQ(hostMade->get_EstimatedEndTime(&date), S_OK);
  EXPECT_GE(date, before);
  EXPECT_LE(date, Now());
}

TEST_F(DownloadTest, CommandsReachTheEngineAndStateFollows) {
  ComPtr<ICoreWebView2DownloadOperation> engine = Engine();
  ComPtr<TLumiqDownloadOperation> operation = TLumiqDownloadOperation::Create(engine.Get());
  ASSERT_EQ(operation->Pause(), S_OK);
  TxDownloadState state{};
  ASSERT_EQ(operation->get_State(&state), S_OK);
  EXPECT_EQ(state, dsInterrupted);
  TxDownloadInterruptReason reason{};
  ASSERT_EQ(operation->get_InterruptReason(&reason), S_OK);
  EXPECT_EQ(reason, dirUserPaused);
  VARIANT_BOOL canResume = 0;
  ASSERT_EQ(operation->get_CanResume(&canResume), S_OK);
  // VARIANT_TRUE is -1, not 1, so the engine's BOOL has to be converted and cannot be copied
  // across.
  EXPECT_EQ(canResume, VARIANT_TRUE);
  testengine::Script().Fail("Resume");
  EXPECT_EQ(operation->Resume(), S_OK);  // the engine's result is not passed on

  // Asking the wrapper for the engine interface yields the wrapped object's own pointer, not a
  // second wrapper, which lets a host pass on to the engine's interface.
  ComPtr<ICoreWebView2DownloadOperation> asEngine;
  ASSERT_EQ(operation->QueryInterface(IID_PPV_ARGS(asEngine.put())), S_OK);
  EXPECT_EQ(asEngine.Get(), engine.Get());
}

}  // namespace
}  // namespace lumiq
