// The senders against a real tracer object in the running object table: lines, sources, levels, life events,
// the overflow rule, "%" in messages, and what happens without a tracer or with a broken one.
#include "common/trace/Trace.h"
#include "common/trace/tests/trace_sink.h"
#include "tests/support/com_holders.h"

#include "platform/com/activation.h"
#include "platform/com/rot.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using commontest::SinkCall;
using commontest::TracerRegistration;
using commontest::TraceSinkObject;
using vrtest::U8;

// Fixture whose sink_ receives the lines sent while its tracer is registered; Calls returns what
// has reached the sink so far, in the order sent.
class TraceSinkTest : public commontest::TracedTest {
protected:
    std::vector<SinkCall> Calls() const { return sink_->Calls(); }
    // Flags any count other than one but still returns a value, an empty SinkCall when nothing
    // arrived, so later checks read no missing element.
    SinkCall OnlyCall() const {
        std::vector<SinkCall> calls = Calls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? SinkCall{} : calls.front();
    }
};

// A plain line is a WriteText method call with three positional arguments, no named ones and no
// result asked for: two strings around a 2-byte level.
TEST_F(TraceSinkTest, WriteTextCallShape) {
    TracePrintf(7, u"Source", u"n=%d", 5);
    SinkCall call = OnlyCall();
    EXPECT_EQ(call.member, DISPID_TRACESINK_WRITETEXT);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_FALSE(call.resultRequested);
    EXPECT_EQ(call.argumentCount, 3u);
    EXPECT_EQ(call.namedCount, 0u);
    EXPECT_EQ(call.types[0], VT_BSTR);
    EXPECT_EQ(call.types[1], VT_I2);
    EXPECT_EQ(call.types[2], VT_BSTR);
    EXPECT_EQ(U8(call.first), "Source");
    EXPECT_EQ(call.level, 7);
    EXPECT_EQ(U8(call.text), "n=5");
}

// Construction, destruction and other calls all go to WriteCall with two strings and a 4-byte
// delta; TraceFunction sends an empty second string, TraceCall its detail and its own delta.
TEST_F(TraceSinkTest, LifeEventsGoToWriteCall) {
    TraceFunction(u"CADO::CADO()", 1);
    TraceFunction(u"CADO::CADO()", -1);
    TraceCall(u"CThing::Go()", u"detail", 3);
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const SinkCall& call : calls) {
        EXPECT_EQ(call.member, DISPID_TRACESINK_WRITECALL);
        EXPECT_EQ(call.flags, DISPATCH_METHOD);
        EXPECT_EQ(call.types[0], VT_BSTR);
        EXPECT_EQ(call.types[1], VT_BSTR);
        EXPECT_EQ(call.types[2], VT_I4);
    }
    EXPECT_EQ(U8(calls[0].first), "CADO::CADO()");
    EXPECT_EQ(U8(calls[0].second), "");
    EXPECT_EQ(calls[0].delta + calls[1].delta, 0) << "a construction and its destruction cancel out";
    EXPECT_EQ(U8(calls[2].second), "detail");
    EXPECT_EQ(calls[2].delta, 3);
}

// The site tag joins the method name, the file's last path component and the line; E_FAIL has
// facility 0, so its prefix comes from the default branch of HResultText and the message follows
// the line break directly; the level-3 sender gives no source.
TEST_F(TraceSinkTest, LevelsAndSourcesOfTheSenders) {
    SetTraceMethodName(u"CTest::Levels()");
    SetTraceSiteAt("/src/common/Thing.cpp", 42);
    TraceInfo(u"info %d", 1);
    TraceError(u"error %d", 2);
    TraceHResultError(E_FAIL, u"hr %d", 3);
    TracePrintfLevel3(u"traffic %hs", "*IDN?");
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::string tag = "CTest::Levels(): Thing.cpp (42)";
    EXPECT_EQ(calls[0].level, TRACE_LEVEL_INFO);
    EXPECT_EQ(U8(calls[0].first), tag);
    EXPECT_EQ(U8(calls[0].text), "info 1");
    EXPECT_EQ(calls[1].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(U8(calls[1].first), tag);
    EXPECT_EQ(calls[2].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(U8(calls[2].text), "(HRESULT: 0x80004005) Unknown error code\nhr 3");
    EXPECT_EQ(U8(LastErrorText()), "(HRESULT: 0x80004005) Unknown error code\nhr 3");
    EXPECT_EQ(calls[3].level, TRACE_LEVEL_TRAFFIC);
    EXPECT_EQ(U8(calls[3].first), "");
    EXPECT_EQ(U8(calls[3].text), "traffic *IDN?");
}

// Lines built by a callback meet the same limits as formatted ones without being formatted again:
// "100%" stays, 6000 units are cut as TraceInfo's, and the text ends at its first zero unit.
TEST_F(TraceSinkTest, BuiltLinesArriveAsFormattedOnes) {
    SetTraceMethodName(u"CTest::Built()");
    SetTraceSiteAt("/src/common/Thing.cpp", 7);
    std::u16string longer(6000, u'n');
    TraceInfoOf([] { return std::u16string(u"built 100%"); });
    TraceInfoOf([&longer] { return longer; });
    TracePrintfOf(TRACE_LEVEL_TRAFFIC, u"src", [] { return std::u16string(u"cut\0here", 8); });
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].level, TRACE_LEVEL_INFO);
    EXPECT_EQ(U8(calls[0].first), "CTest::Built(): Thing.cpp (7)");
    EXPECT_EQ(U8(calls[0].text), "built 100%");
    EXPECT_EQ(calls[1].text, std::u16string(4996, u'n') + u"...") << "the buffer of TraceInfo";
    EXPECT_EQ(calls[2].level, TRACE_LEVEL_TRAFFIC);
    EXPECT_EQ(U8(calls[2].first), "src");
    EXPECT_EQ(U8(calls[2].text), "cut") << "as \"%s\" would, up to a zero unit";
}

// S_OK adds no "(HRESULT: ...)" prefix, on the line or in the last error.
TEST_F(TraceSinkTest, HResultZeroAddsNoHResultText) {
    SetTraceSite();
    TraceHResultError(S_OK, u"plain");
    EXPECT_EQ(U8(OnlyCall().text), "plain");
    EXPECT_EQ(U8(LastErrorText()), "plain");
}

// DISP_E_UNKNOWNNAME is in FACILITY_DISPATCH, so the system's own text stands after the code and
// the message follows it after one space.
TEST_F(TraceSinkTest, HResultTextAndMessageAreTwoSentences) {
    SetTraceSite();
    TraceHResultError(DISP_E_UNKNOWNNAME, u"'%s' connection wasn't found.", u"Missing");
    EXPECT_EQ(U8(OnlyCall().text), "(HRESULT: 0x80020006) Unknown name. 'Missing' connection wasn't found.");
}

// A line is at most 19999 units: 19999 pass whole, while 20000 or more keep their first 19996 and
// end in "...", again 19999 units.
TEST_F(TraceSinkTest, OverflowRuleOfTheLongestLines) {
    std::u16string fits(19999, u'a');
    TracePrintf(0, u"", u"%s", fits.c_str());
    std::u16string exact(20000, u'b');
    TracePrintf(0, u"", u"%s", exact.c_str());
    std::u16string longer(30000, u'c');
    TracePrintf(0, u"", u"%s", longer.c_str());
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, fits);
    EXPECT_EQ(calls[1].text, std::u16string(19996, u'b') + u"...");
    EXPECT_EQ(calls[2].text, std::u16string(19996, u'c') + u"...");
}

// TraceInfo and TraceError messages are held to 4999 units the same way, and the last error text
// is the cut text.
TEST_F(TraceSinkTest, OverflowRuleOfMessages) {
    SetTraceSite();
    std::u16string fits(4999, u'm');
    TraceInfo(u"%s", fits.c_str());
    std::u16string longer(6000, u'n');
    TraceError(u"%s", longer.c_str());
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, fits);
    EXPECT_EQ(calls[1].text, std::u16string(4996, u'n') + u"...");
    EXPECT_EQ(LastErrorText(), calls[1].text);
}

// The message is cut to 4996 units plus "..." before the HRESULT prefix goes in front, so the line
// exceeds the message limit; the last error text is cut as a whole to LAST_ERROR_BUFFER - 1 units,
// keeping the prefix and losing the end.
TEST_F(TraceSinkTest, LongHResultErrorsStayWithinTheBuffers) {
    SetTraceSite();
    std::u16string longer(6000, u'z');
    TraceHResultError(E_OUTOFMEMORY, u"%s", longer.c_str());
    SinkCall call = OnlyCall();
    std::u16string prefix = HResultText(E_OUTOFMEMORY);
    EXPECT_EQ(call.text, prefix + std::u16string(4996, u'z') + u"...");
    std::u16string last = LastErrorText();
    EXPECT_EQ(last.size(), LAST_ERROR_BUFFER - 1);
    EXPECT_EQ(last.substr(last.size() - 3), u"...");
    EXPECT_EQ(last.substr(0, prefix.size()), prefix);
}

// Arguments holding "%" are text, never formats: each arrives as given, on the line and in the
// last error.
TEST_F(TraceSinkTest, PercentInMessagesArrivesUnchanged) {
    SetTraceSite();
    TraceInfo(u"Loading '%s'.", u"50%.ts");
    TraceError(u"Can't open '%s'.", u"100%d%s%n.ts");
    TracePrintfLevel3(u"%s", u"%s%s%s");
    TraceHResultError(E_FAIL, u"%s", u"%x");
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(U8(calls[0].text), "Loading '50%.ts'.");
    EXPECT_EQ(U8(calls[1].text), "Can't open '100%d%s%n.ts'.");
    // Read after all four calls, so this is the text of TraceHResultError, which replaced that of
    // TraceError.
    EXPECT_EQ(U8(LastErrorText()), "(HRESULT: 0x80004005) Unknown error code\n%x");
    EXPECT_EQ(U8(calls[2].text), "%s%s%s");
    EXPECT_EQ(U8(calls[3].text), "(HRESULT: 0x80004005) Unknown error code\n%x");
}

// The method name enters the site tag as text, so "%s" and "%d" in it stay.
TEST_F(TraceSinkTest, PercentInTheMethodNameStaysInTheSiteTag) {
    SetTraceMethodName(u"C%s::M%d()");
    SetTraceSiteAt("x.cpp", 1);
    TraceInfo(u"hi");
    EXPECT_EQ(U8(OnlyCall().first), "C%s::M%d(): x.cpp (1)");
}

TEST_F(TraceSinkTest, InternalErrorsNameLineAndFile) {
    SetTraceMethodName(u"CTest::Internal()");
    // The line of the TraceInternalError call just below, which both the error text and the site
    // tag name.
    int line = __LINE__ + 1;
    HRESULT hr = TraceInternalError();
    EXPECT_EQ(hr, E_FAIL);
    SinkCall call = OnlyCall();
    EXPECT_EQ(call.level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(U8(call.text), "Vornic Error: A" + std::to_string(line) + " (trace_sink_test.cpp)");
    EXPECT_EQ(U8(call.first), "CTest::Internal(): trace_sink_test.cpp (" + std::to_string(line) + ")");
    EXPECT_EQ(LastErrorText(), call.text);
}

// The tracer is looked up for each line: after the first registration is revoked a line is
// dropped, and an object registered later gets the next line while the first sink keeps only
// "one".
TEST_F(TraceSinkTest, EveryLineLooksTheTracerUpAfresh) {
    TracePrintf(0, u"", u"one");
    registration_.reset();
    TracePrintf(0, u"", u"dropped");
    auto second = TraceSinkObject::Create();
    TracerRegistration again(second.Get());
    ASSERT_TRUE(again.Registered());
    TracePrintf(0, u"", u"two");
    EXPECT_EQ(sink_->Calls().size(), 1u);
    ASSERT_EQ(second->Calls().size(), 1u);
    EXPECT_EQ(U8(second->Calls()[0].text), "two");
}

// A thread that never called CoInitialize still delivers both of its lines, in order.
TEST_F(TraceSinkTest, SendersWorkOnOtherThreads) {
    std::thread worker([] {
        TracePrintf(1, u"worker", u"from a thread that never initialised COM");
        TraceFunction(u"CWorker::CWorker()", 1);
    });
    worker.join();
    std::vector<SinkCall> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(U8(calls[0].first), "worker");
    EXPECT_EQ(calls[1].delta, 1);
}

// A plain TEST without the fixture, so no tracer is registered: lines are dropped, text-building
// callbacks are never called, on this thread or one without COM, and the last error text is still
// set.
TEST(TraceWithoutTracer, LinesAreDroppedAndTheLastErrorStillKept) {
    SetTraceMethodName(u"CTest::Alone()");
    SetTraceSite();
    TraceInfo(u"nobody listens");
    TracePrintf(0, u"src", u"%d", 1);
    TraceFunction(u"CTest::CTest()", 1);
    bool built = false;
    TraceInfoOf([&built] {
        built = true;
        return std::u16string();
    });
    std::thread withoutCom([&built] {
        TracePrintfOf(0, u"src", [&built] {
            built = true;
            return std::u16string();
        });
    });
    withoutCom.join();
    EXPECT_FALSE(built) << "a line nobody receives builds no text";
    TraceError(u"alone %d%%", 100);
    EXPECT_EQ(U8(LastErrorText()), "alone 100%");
    // 0x80040154 is in FACILITY_ITF and its low 16 bits, 0x0154, are in kItfTexts; the message's
    // leading space separates it from that text.
    TraceHResultError(0x80040154, u" while creating");
    EXPECT_EQ(U8(LastErrorText()), "(HRESULT: 0x80040154) Class not registered while creating");
}

// Broken tracers cost their lines and nothing else.
class TraceBrokenTracer : public testing::Test {
protected:
    // Without the traced fixture each test initialises COM itself for the registrations it makes.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(TraceBrokenTracer, FailingOrThrowingTracersAreIgnored) {
    // A tracer that fails or throws loses its lines, yet the last error text is kept.
    for (auto behaviour : {TraceSinkObject::Behaviour::Fail, TraceSinkObject::Behaviour::Throw}) {
        auto sink = TraceSinkObject::Create(behaviour);
        TracerRegistration registration(sink.Get());
        ASSERT_TRUE(registration.Registered());
        SetTraceSite();
        TraceError(u"still kept %d", static_cast<int>(behaviour));
        TraceFunction(u"CTest::CTest()", 1);
        EXPECT_EQ(U8(LastErrorText()), "still kept " + std::to_string(static_cast<int>(behaviour)));
    }
}

// An object that answers IUnknown only.
class PlainObject final : public IUnknown {
public:
    // Answers only IID_IUnknown, so asking the registered object for IDispatch fails.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> references_{0};
};

// An object in the table that gives no IDispatch is passed over like a missing tracer, and the
// last error text is still kept.
TEST_F(TraceBrokenTracer, ATracerWithoutIDispatchIsIgnored) {
    vr::ComPtr<IUnknown> plain(new PlainObject);
    TracerRegistration registration(plain.Get());
    ASSERT_TRUE(registration.Registered());
    SetTraceSite();
    TraceError(u"no dispatch");
    EXPECT_EQ(U8(LastErrorText()), "no dispatch");
}

} // namespace
