// CCnVISA's traffic: WriteString, Write and ReadString, with recording into and replay from the log file.
#include "CnVISA.h"

#include "Report.h"
#include "platform/base/format.h"
#include "platform/base/syserror.h"
#include "platform/base/text.h"
#include "platform/com/comutil.h"
#include "platform/com/errorinfo.h"
#include "platform/visa/visa_status.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace instrel {

namespace {

const std::u16string kWriteDashes(54, u'-');
// The largest answer buffer a connection keeps between reads, in characters.
constexpr size_t kKeptAnswerBuffer = 16 * 1024 * 1024;
// The chunk a read without a count asks the VISA session for: answers of a few megabytes come in one piece,
// which is handed on as it came. (A protocol converter is asked for ReadGoal::kChunk, as it always was.)
constexpr int32_t kSessionChunk = 4 * 1024 * 1024;
const std::u16string kReadDashes(35, u'-');

int32_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace

HRESULT CCnVISA::WriteString(BSTR bsData, int32_t* plRetCount) {
    SetTraceMethodName(u"CCnVISA::WriteString()");
    if (!plRetCount) {
        return E_POINTER;
    }
    return TellWarnings(FailWithErrorInfo(CLSID_CnVISA, WriteStringWork(bsData, plRetCount)));
}

HRESULT CCnVISA::WriteStringWork(BSTR bsData, int32_t* plRetCount) {
    const std::u16string data(vr::BstrView(bsData));
    const std::u16string sent = data + DecodeEndChars(vr::BstrView(endChars_));
    if (Replaying()) {
        // Nothing reaches an instrument; the count is what would have been sent.
        *plRetCount = static_cast<int32_t>(sent.size());
    } else if (!IsOpen()) {
        return Report(E_FAIL,
                      vr::FormatWString(u"Try to send to the '%s' Connection which is not opened: '%s'.",
                                        Name(), data.c_str()));
    } else {
        SettleLateAnswers();
        wroteSinceRead_ = true;
        lastReadOwes_ = false;
        WarnOfCharactersBeyondLatin1(sent);
        OwnedBstr text(sent);
        LONG count = 0;
        HRESULT hr = message_->WriteString(text.Get(), &count);
        // A write that fails part way (a timeout after megabytes) still says how much went out.
        *plRetCount = count;
        if (FAILED(hr)) {
            return ReportVisa(
                hr, vr::FormatWString(u"VISA Error: %08lx. Couldn't send to the '%s' Connection: '%s'.", hr,
                                      Name(), data.c_str()));
        }
        if (Recording()) {
            RecordWrite(data);
        }
    }
    TracePrintfLevel3(u"%s Write to '%s' connection %s\n{%s}", kWriteDashes.c_str(), Name(),
                      kWriteDashes.c_str(), sent.c_str());
    lastCommand_ = data;
    return S_OK;
}

void CCnVISA::WarnOfCharactersBeyondLatin1(std::u16string_view sent) {
    const auto beyond = std::count_if(sent.begin(), sent.end(), [](char16_t c) { return c > 0xFF; });
    if (beyond > 0) {
        AddWarning(vr::FormatWString(
            u"%d characters above U+00FF go to the '%s' Connection as '?' (one byte each): '%s'.",
            static_cast<int>(beyond), Name(), std::u16string(sent).c_str()));
    }
}

HRESULT CCnVISA::Write(VARIANT vData, VARIANT vlCount, int32_t* plRetCount) {
    SetTraceMethodName(u"CCnVISA::Write()");
    if (!plRetCount) {
        return E_POINTER;
    }
    int32_t count = -1;
    const VARIANT countValue = UnwrapVariantRef(vlCount);
    if (!vr::IsMissingArgument(countValue)) {
        _variant_t number;
        if (FAILED(VariantChangeType(&number, &countValue, 0, VT_I4))) {
            Report(E_INVALIDARG,
                   vr::FormatWString(
                       u"Couldn't send data to the '%s' Connection: Wrong type of vlCount parameter '%s'.",
                       Name(), VariantToText(&countValue).c_str()));
            return FailWithErrorInfo(CLSID_CnVISA, E_INVALIDARG);
        }
        count = number.lVal;
    }
    const VARIANT data = UnwrapVariantRef(vData);
    if (data.vt == VT_BSTR) {
        std::u16string_view text = vr::BstrView(data.bstrVal);
        if (count >= 0 && static_cast<size_t>(count) < text.size()) {
            text = text.substr(0, static_cast<size_t>(count));
        }
        OwnedBstr part(text);
        return TellWarnings(FailWithErrorInfo(CLSID_CnVISA, WriteStringWork(part.Get(), plRetCount)));
    }
    if (data.vt == (VT_ARRAY | VT_UI1)) {
        return TellWarnings(FailWithErrorInfo(CLSID_CnVISA, WriteBytes(data.parray, count, plRetCount)));
    }
    Report(E_INVALIDARG,
           vr::FormatWString(u"Couldn't send to the '%s' Connection: '%s' (Wrong type of vData parameter)",
                             Name(), VariantToText(&data).c_str()));
    return FailWithErrorInfo(CLSID_CnVISA, E_INVALIDARG);
}

HRESULT CCnVISA::WriteBytes(SAFEARRAY* bytes, int32_t count, int32_t* plRetCount) {
    VARIANT shown;
    VariantInit(&shown);
    shown.vt = VT_ARRAY | VT_UI1;
    shown.parray = bytes;
    const std::u16string text = VariantToText(&shown);
    // Bytes are never recorded or replayed: while replaying there is no instrument to take them.
    if (!IsOpen() || Replaying()) {
        return Report(E_FAIL,
                      vr::FormatWString(u"Try to send to the '%s' Connection which is not opened: '%s'.",
                                        Name(), text.c_str()));
    }
    if (count < 0) {
        LONG lower = 0;
        LONG upper = -1;
        if (FAILED(SafeArrayGetLBound(bytes, 1, &lower)) || FAILED(SafeArrayGetUBound(bytes, 1, &upper))) {
            return ReportGeneric(E_INVALIDARG);
        }
        count = upper - lower + 1;
    }
    SettleLateAnswers();
    wroteSinceRead_ = true;
    lastReadOwes_ = false;
    LONG written = 0;
    HRESULT hr = message_->Write(bytes, count, &written);
    *plRetCount = written;
    if (FAILED(hr)) {
        return ReportVisa(hr,
                          vr::FormatWString(u"VISA Error: %08lx. Couldn't send to the '%s' Connection: '%s'.",
                                            hr, Name(), text.c_str()));
    }
    SetTraceSite();
    TraceInfo(u"Sent to the '%s' Connection: '%s'.", Name(), text.c_str());
    return S_OK;
}

HRESULT CCnVISA::ReadString(BSTR bsTerm, int32_t lTimeout, int32_t lCount, BSTR* pbsData) {
    SetTraceMethodName(u"CCnVISA::ReadString()");
    if (!pbsData) {
        return E_POINTER;
    }
    *pbsData = nullptr;
    SetTraceSite();
    TraceInfo(u"(bstrTerm = '%s'; lTimeout = '%d'; lCount = '%d');", TextOf(bsTerm), lTimeout, lCount);
    // An answer of several chunks is collected in a buffer the connection keeps, so that a long answer does
    // not take fresh memory (page by page) on every read; one that grew past kKeptAnswerBuffer is let go
    // afterwards.
    HRESULT hr = S_OK;
    {
        CollectedAnswer answer(&readBuffer_);
        hr = ReadStringWork(bsTerm, lTimeout, lCount, &answer);
        if (SUCCEEDED(hr)) {
            *pbsData = answer.Detach();
        }
    }
    if (readBuffer_.capacity() > kKeptAnswerBuffer) {
        std::u16string().swap(readBuffer_);
    }
    return FAILED(hr) ? FailWithErrorInfo(CLSID_CnVISA, hr) : TellWarnings(S_OK);
}

HRESULT CCnVISA::ReadStringWork(BSTR bsTerm, int32_t lTimeout, int32_t lCount, CollectedAnswer* answer) {
    if (Replaying()) {
        return ReplayRead(answer);
    }
    if (!IsOpen()) {
        return Report(E_FAIL,
                      vr::FormatWString(u"Reading from the '%s' Connection which is not opened.", Name()));
    }
    // The read's time runs from here: what the drop of owed answers takes of it is not waited again.
    const auto start = std::chrono::steady_clock::now();
    const int32_t ownTimeout = lTimeout >= 0 ? lTimeout : defaultTimeout_;
    // A read again with no write since a read that timed out waits for that read's answer: it is its own.
    // A read with neither a write nor such a read before it waits for no command's answer: it owes none.
    bool owes = wroteSinceRead_;
    bool heard = false;
    int32_t retriedTimeout = 0; // a poll (timeout 0) that finds nothing leaves the answer owed as it was
    if (!wroteSinceRead_ && lastReadOwes_ && !lateAnswers_.empty()) {
        owes = true;
        heard = lateAnswers_.back().heard;
        retriedTimeout = lateAnswers_.back().timeout;
        lateAnswers_.pop_back();
    }
    wroteSinceRead_ = false;
    lastReadOwes_ = false;
    // What earlier reads that timed out still owe comes before this read's answer: dropped as it comes,
    // within this read's time.
    std::u16string dropped;
    if (!lateAnswers_.empty()) {
        const auto deadline = start + std::chrono::milliseconds(std::max(ownTimeout, 0));
        (void)DropLateAnswers(deadline, LateWait::UntilDeadline, &dropped); // a failure: the read's own
    }
    int32_t timeout = 0;
    if (HRESULT hr = PrepareRead(bsTerm, lTimeout, &timeout); FAILED(hr)) {
        return hr;
    }
    lastReadStatus_ = UnknownReason;
    ReadGoal goal = ReadGoal::Of(vr::BstrView(bsTerm), lCount);
    if (!converter_) {
        goal.chunkWithoutCount = kSessionChunk;
    }
    const OwedRead owed{vr::BstrView(bsTerm), timeout, owes ? std::max(timeout, retriedTimeout) : 0,
                        heard || !dropped.empty(), dropped};
    if (!lateAnswers_.empty()) {
        // An earlier answer is still on its way: whatever comes next is not this read's.
        return ReadTimedOut(goal, owed, answer);
    }
    if (HRESULT hr = ReadChunks(goal, owed, start, answer); FAILED(hr)) {
        return hr;
    }
    if (!dropped.empty()) {
        SetTraceSite();
        TraceInfo(u"The '%s' Connection's read took its own answer after dropping an earlier read's late "
                  u"answer: '%s'.",
                  Name(), dropped.c_str());
    }
    if (Recording()) {
        RecordRead(answer->Text());
    }
    TraceRead(answer->TextZ());
    return S_OK;
}

HRESULT CCnVISA::PrepareRead(BSTR bsTerm, int32_t lTimeout, int32_t* timeout) {
    *timeout = lTimeout >= 0 ? lTimeout : defaultTimeout_;
    // Through the collection (its schema check, then the filter to the session) only when it changes.
    if (!SessionHasReadTimeout(*timeout)) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = *timeout;
        OwnedBstr name(u"VISA:TIMEOUT");
        readTimeoutSet_.reset();
        if (HRESULT hr = visa_->SetAttribute(name.Get(), value); FAILED(hr)) {
            return ReportGeneric(hr);
        }
        readTimeoutSet_ = *timeout;
    }
    if (HRESULT hr = ApplyTermination(vr::BstrView(bsTerm)); FAILED(hr)) {
        return Report(hr, vr::FormatWString(u"The '%s' Connection: VISA Error: 0x%08lx.", Name(), hr));
    }
    return S_OK;
}

HRESULT CCnVISA::ApplyTermination(std::u16string_view term) {
    if (term.empty()) {
        return message_->put_TerminationCharacterEnabled(VARIANT_FALSE);
    }
    HRESULT hr = message_->put_TerminationCharacter(static_cast<BYTE>(term.back() & 0xFF));
    return SUCCEEDED(hr) ? message_->put_TerminationCharacterEnabled(VARIANT_TRUE) : hr;
}

HRESULT CCnVISA::ReadOneChunk(int32_t count, BSTR* chunk) {
    *chunk = nullptr;
    return message_->ReadString(count, chunk);
}

HRESULT CCnVISA::SetSessionTimeout(int32_t milliseconds) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = milliseconds;
    return message_->SetAttribute(0x3FFF001A, value);
}

std::optional<int32_t> CCnVISA::SessionTimeout() {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(message_->GetAttribute(0x3FFF001A, &value)) || value.vt != VT_I4) {
        (void)VariantClear(&value); // whatever came: freed, not used
        return std::nullopt;
    }
    return value.lVal;
}

bool CCnVISA::SessionHasReadTimeout(int32_t milliseconds) {
    if (readTimeoutSet_ != milliseconds) {
        return false;
    }
    // The session itself is asked: VISA:TIMEOUT set through the attributes since, or a read's shortened
    // timeout left behind, makes it differ.
    VARIANT value;
    VariantInit(&value);
    if (FAILED(message_->GetAttribute(0x3FFF001A, &value))) {
        return false;
    }
    const bool same = value.vt == VT_I4 && value.lVal == milliseconds;
    (void)VariantClear(&value); // a number: nothing to free, cleared for form
    return same;
}

HRESULT CCnVISA::ReadChunks(const ReadGoal& goal, const OwedRead& owed,
                            std::chrono::steady_clock::time_point start, CollectedAnswer* answer) {
    // One deadline for the whole read: an instrument that keeps sending the termination character without
    // the rest of the terminator must not hold the read past its timeout.
    const int32_t timeout = owed.timeout;
    bool timeoutShortened = false;
    size_t received = 0;
    ReadDecision decision;
    HRESULT chunkStatus = S_OK;
    int32_t sessionTimeout = timeout;
    while (decision.step == ReadStep::ReadOn) {
        if (timeout > 0) {
            const int32_t remaining = std::max(timeout - MillisecondsSince(start), 0);
            if (remaining != sessionTimeout && SUCCEEDED(SetSessionTimeout(remaining))) {
                // Chunks that follow within the same millisecond find the session's timeout already right.
                sessionTimeout = remaining;
                timeoutShortened = true;
            }
        }
        BSTR chunk = nullptr;
        chunkStatus = ReadOneChunk(goal.NextChunk(received), &chunk);
        received += answer->Add(chunk);
        decision = DecideRead(goal, chunkStatus, answer->Text(), received);
        if (decision.step == ReadStep::ReadOn && timeout > 0 && MillisecondsSince(start) >= timeout) {
            chunkStatus = vr::visa::kErrorTimeout;
            decision = DecideRead(goal, chunkStatus, answer->Text(), received);
        }
    }
    if (timeoutShortened) {
        (void)SetSessionTimeout(timeout); // writes and the next read see the configured timeout again
    }
    switch (decision.step) {
    case ReadStep::Done:
        lastReadStatus_ = decision.status;
        return S_OK;
    case ReadStep::Timeout:
        return ReadTimedOut(goal, owed, answer);
    case ReadStep::OtherFailure:
        // What the session said of it follows (a peer that closed the connection, in words).
        (void)ReportVisa(chunkStatus,
                         vr::FormatWString(u"Could not read from the '%s' Connection. VISA Error: 0x%08lx. "
                                           u"Received Data:\n'%s'",
                                           Name(), chunkStatus, answer->TextZ()));
        return E_FAIL;
    default:
        return ReportGeneric(E_FAIL);
    }
}

HRESULT CCnVISA::ReadTimedOut(const ReadGoal& goal, const OwedRead& owed, CollectedAnswer* answer) {
    // A read that did not wait leaves what comes later to the next one. On VXI-11 the instrument drops
    // an answer not read when the next command comes: nothing is owed.
    const std::u16string_view text = answer->Text();
    if (owed.owedTimeout > 0 && !IsVxi11()) {
        lateAnswers_.push_back(LateAnswer{goal, std::u16string(owed.term), text.size(), std::u16string(text),
                                          owed.owedTimeout, owed.heard});
        lastReadOwes_ = true;
    }
    std::u16string message =
        vr::FormatWString(u"Could not read from the '%s' Connection within the specified Timeout.", Name());
    if (!text.empty()) {
        message += vr::FormatWString(u" Recieved Data:\n'%s'.", answer->TextZ());
    }
    if (!owed.dropped.empty()) {
        message += vr::FormatWString(u" An answer to an earlier query, whose read had timed out, came late "
                                     u"during this read and was dropped: '%s'.",
                                     owed.dropped.c_str());
    }
    return Report(E_FAIL, message);
}

CCnVISA::DropOutcome CCnVISA::DropLateAnswers(std::chrono::steady_clock::time_point deadline, LateWait wait,
                                              std::u16string* dropped) {
    using Clock = std::chrono::steady_clock;
    // Before a write the wait ends when the instrument has been silent for the owed read's whole time; it is
    // bounded by those times all together, so that an instrument that keeps talking cannot hold it for ever.
    Clock::time_point limit = deadline;
    if (wait == LateWait::UntilSilent) {
        limit = Clock::now();
        for (const LateAnswer& late : lateAnswers_) {
            limit += std::chrono::milliseconds(2 * late.timeout);
        }
        deadline = std::min(limit, Clock::now() + std::chrono::milliseconds(lateAnswers_.front().timeout));
    }
    int32_t sessionTimeout = -1;
    // The termination set for the drop, none before its first chunk.
    std::optional<std::u16string> appliedTerm;
    while (!lateAnswers_.empty()) {
        LateAnswer& late = lateAnswers_.front();
        // Rounded up: a read that ends before the deadline would leave the answer owed past it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int32_t remaining = static_cast<int32_t>(std::max<int64_t>(left.count(), 0));
        if (remaining != sessionTimeout) {
            if (FAILED(SetSessionTimeout(remaining))) {
                return DropOutcome::SessionFailed; // the session takes no timeout now: what is owed stays
            }
            sessionTimeout = remaining;
        }
        if (late.term != appliedTerm && FAILED(ApplyTermination(late.term))) {
            return DropOutcome::SessionFailed;
        }
        appliedTerm = late.term;
        BSTR chunk = nullptr;
        const HRESULT status = ReadOneChunk(late.goal.NextChunk(late.received), &chunk);
        const std::u16string text(vr::BstrView(chunk));
        SysFreeString(chunk);
        late.received += text.size();
        AppendWithoutCarriageReturns(text, &late.collected);
        const ReadDecision decision = DecideRead(late.goal, status, late.collected, late.received);
        if (!text.empty()) {
            *dropped += text;
            for (LateAnswer& owed : lateAnswers_) {
                owed.heard = true; // the instrument answers again
            }
        }
        if (decision.step == ReadStep::Done) {
            SetTraceSite();
            TraceInfo(u"Dropped the late answer of the '%s' Connection's read that timed out: '%s'.", Name(),
                      late.collected.c_str());
            lateAnswers_.pop_front();
        } else if (decision.step != ReadStep::ReadOn) {
            // Nothing more has come in time: it is still owed, and dropped when it comes.
            return decision.step == ReadStep::Timeout ? DropOutcome::TimeUp : DropOutcome::SessionFailed;
        }
        if (wait == LateWait::UntilSilent && !text.empty() && !lateAnswers_.empty()) {
            deadline =
                std::min(limit, Clock::now() + std::chrono::milliseconds(lateAnswers_.front().timeout));
        }
    }
    return DropOutcome::AllCame;
}

void CCnVISA::GiveUpHeardLateAnswers() {
    // An instrument that answers again and then stays silent for a whole read time owes those reads
    // nothing: the command was never answered, or what was dropped for an earlier read was their own.
    const auto heard = std::remove_if(lateAnswers_.begin(), lateAnswers_.end(),
                                      [](const LateAnswer& late) { return late.heard; });
    if (heard != lateAnswers_.end()) {
        SetTraceSite();
        TraceInfo(
            u"Gave up %d late answers of the '%s' Connection's reads that timed out: nothing came for a "
            u"whole read time after the instrument answered again.",
            static_cast<int>(lateAnswers_.end() - heard), Name());
        lateAnswers_.erase(heard, lateAnswers_.end());
    }
}

void CCnVISA::DropUnread() {
    if (FAILED(SetSessionTimeout(0)) || FAILED(ApplyTermination(u""))) {
        return; // the session takes neither: the write that follows reports what is wrong with it
    }
    std::u16string unread;
    for (;;) {
        BSTR chunk = nullptr;
        const HRESULT status = ReadOneChunk(converter_ ? ReadGoal::kChunk : kSessionChunk, &chunk);
        const std::u16string_view text = vr::BstrView(chunk);
        unread += text;
        SysFreeString(chunk);
        if (FAILED(status) || text.empty()) {
            break; // nothing more there (a lost peer: the write says so)
        }
    }
    if (!unread.empty()) {
        SetTraceSite();
        TraceInfo(u"Dropped what the '%s' Connection had left unread before its next command (a line the "
                  u"instrument sent unasked, an answer that came twice, or more than a read took): '%s'.",
                  Name(), unread.c_str());
    }
}

void CCnVISA::SettleLateAnswers() {
    // On VXI-11 the next command itself makes the instrument drop what was not read.
    if (IsVxi11()) {
        return;
    }
    const std::optional<int32_t> timeout = SessionTimeout();
    DropOutcome outcome = DropOutcome::AllCame;
    if (!lateAnswers_.empty()) {
        std::u16string dropped;
        outcome = DropLateAnswers({}, LateWait::UntilSilent, &dropped);
        if (outcome == DropOutcome::TimeUp) {
            GiveUpHeardLateAnswers();
        }
    }
    // A last look at what is there, counted as what is owed, then what else is unread: the session finds
    // nothing to drop on its own afterwards, so that no answer goes uncounted. A session that failed: the
    // write reports it.
    if (outcome != DropOutcome::SessionFailed && !lateAnswers_.empty()) {
        std::u16string dropped;
        outcome = DropLateAnswers(std::chrono::steady_clock::now(), LateWait::UntilDeadline, &dropped);
    }
    if (outcome != DropOutcome::SessionFailed && lateAnswers_.empty()) {
        DropUnread();
    }
    // The write waits as long as the session did before the drop (as the last read set it, when the
    // session cannot say).
    (void)SetSessionTimeout(timeout.value_or(readTimeoutSet_.value_or(defaultTimeout_)));
}

CCnVISA::DropOutcome CCnVISA::DropUnasked(std::chrono::steady_clock::time_point deadline,
                                          std::u16string* dropped) {
    // The termination stays as the last read (or drop) set it: a line ends the chunk as it comes.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (FAILED(SetSessionTimeout(static_cast<int32_t>(std::max<int64_t>(left.count(), 0))))) {
        return DropOutcome::SessionFailed;
    }
    BSTR chunk = nullptr;
    const HRESULT status = ReadOneChunk(converter_ ? ReadGoal::kChunk : kSessionChunk, &chunk);
    *dropped += vr::BstrView(chunk);
    SysFreeString(chunk);
    if (status == vr::visa::kErrorTimeout) {
        return DropOutcome::TimeUp;
    }
    return FAILED(status) ? DropOutcome::SessionFailed : DropOutcome::AllCame;
}

int32_t CCnVISA::ReadTime() const {
    int32_t time = readTimeoutSet_.value_or(defaultTimeout_);
    if (time < 0) {
        time = kSilenceOfEndlessReads;
    }
    for (const LateAnswer& late : lateAnswers_) {
        time = std::max(time, late.timeout);
    }
    return time;
}

HRESULT CCnVISA::DropUntilSilent() {
    using Clock = std::chrono::steady_clock;
    const std::optional<int32_t> timeout = SessionTimeout();
    const auto silence = std::chrono::milliseconds(ReadTime());
    // An instrument that keeps sending cannot hold Clear for ever: four read times (a second at least) and
    // twice each owed read's time.
    Clock::time_point limit = Clock::now() + std::max<Clock::duration>(4 * silence, std::chrono::seconds(1));
    for (const LateAnswer& late : lateAnswers_) {
        limit += std::chrono::milliseconds(2 * late.timeout);
    }
    Clock::time_point quietUntil = Clock::now() + silence;
    std::u16string owed;
    std::u16string unasked;
    DropOutcome outcome = DropOutcome::AllCame;
    bool silent = false;
    while (!silent && outcome != DropOutcome::SessionFailed) {
        const size_t before = owed.size() + unasked.size();
        // What comes is counted as what is owed first, oldest first; the rest nobody asked for.
        outcome = lateAnswers_.empty() ? DropUnasked(quietUntil, &unasked)
                                       : DropLateAnswers(quietUntil, LateWait::UntilDeadline, &owed);
        const bool came = owed.size() + unasked.size() > before;
        if (came) {
            quietUntil = Clock::now() + silence;
        }
        silent = !came && outcome == DropOutcome::TimeUp;
        if (!silent && Clock::now() >= limit) {
            break;
        }
    }
    if (silent) {
        GiveUpHeardLateAnswers();
    }
    (void)SetSessionTimeout(timeout.value_or(readTimeoutSet_.value_or(defaultTimeout_))); // as before Clear
    SetTraceSite();
    TraceInfo(
        u"Clear of the '%s' Connection dropped late answers '%s' and what nobody asked for '%s'; %d late "
        u"answers are still owed and dropped when they come.",
        Name(), owed.c_str(), unasked.c_str(), static_cast<int>(lateAnswers_.size()));
    if (!silent && outcome != DropOutcome::SessionFailed) {
        return Report(E_FAIL,
                      vr::FormatWString(u"Couldn't clear the '%s' Connection: the instrument did not "
                                        u"stay silent for %d ms; what came was dropped: '%s'.",
                                        Name(), static_cast<int>(silence.count()), (owed + unasked).c_str()));
    }
    return S_OK; // a session that failed: the next call reports it
}

bool CCnVISA::IsSerial() const {
    return resource_.size() >= 4 && (resource_[0] | 0x20) == u'a' && (resource_[1] | 0x20) == u's' &&
           (resource_[2] | 0x20) == u'r' && (resource_[3] | 0x20) == u'l';
}

bool CCnVISA::IsVxi11() const {
    std::u16string name = resource_;
    for (char16_t& c : name) {
        c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    }
    return name.starts_with(u"TCPIP") && name.ends_with(u"::INSTR");
}

HRESULT CCnVISA::ReplayRead(CollectedAnswer* text) {
    lastReadStatus_ = EndIndicator;
    OwnedBstr recordId(ReplayRecordId(vr::BstrView(recordId_)));
    OwnedBstr query(ReplayQuery(lastCommand_));
    OwnedBstr field(u"out");
    OwnedBstr answer;
    HRESULT hr = logFile_->ReadField(recordId.Get(), query.Get(), field.Get(), answer.Put());
    if (FAILED(hr)) {
        // The log file refused the file or could not read it, and says which and why.
        return Report(E_FAIL, vr::FormatWString(
                                  u"Could not read from the '%s' Connection: its simulation file "
                                  u"'%hs' cannot be replayed. %s",
                                  Name(), SimulationFilePath().c_str(), vr::TakeErrorDescription().c_str()));
    }
    if (hr == vr::kSucceededWithWarning) {
        // A file cut off by a recorder that was stopped: what it holds whole is replayed, and the script
        // hears that the rest is missing.
        AddWarning(vr::FormatWString(u"The '%s' Connection replays only part of its simulation file. %s",
                                     Name(), vr::TakeErrorDescription().c_str()));
    }
    if (answer.Get() == nullptr) {
        return ReportNoRecordedAnswer();
    }
    text->Keep(answer.Detach());
    TraceRead(text->TextZ());
    return S_OK;
}

HRESULT CCnVISA::ReportNoRecordedAnswer() {
    const std::string file = SimulationFilePath();
    if (!file.empty() && ::access(file.c_str(), R_OK) != 0) {
        return Report(E_FAIL,
                      vr::FormatWString(u"Could not read from the '%s' Connection: its simulation file "
                                        u"'%hs' cannot be read (%hs).",
                                        Name(), file.c_str(), vr::ErrnoText(errno).c_str()));
    }
    std::u16string lacks = lastCommand_.empty()
                               ? std::u16string(u"has no recorded answer to a read before any command")
                               : vr::FormatWString(u"has no recorded answer to '%s'", lastCommand_.c_str());
    // A file of no records at all (a recording of a run that never reached its instrument) is said to be
    // empty: then no command has an answer there.
    OwnedBstr anyRecord(ReplayRecordId(vr::BstrView(recordId_)));
    OwnedBstr noQuery(u"");
    OwnedBstr anyField(u"*");
    OwnedBstr first;
    if (logFile_->ReadField(anyRecord.Get(), noQuery.Get(), anyField.Get(), first.Put()) == S_OK &&
        first.Get() == nullptr) {
        lacks += u": it holds no records";
    }
    return Report(E_FAIL,
                  vr::FormatWString(u"Could not read from the '%s' Connection: its simulation file '%hs' "
                                    u"%s.",
                                    Name(), file.c_str(), lacks.c_str()));
}

void CCnVISA::RecordWrite(const std::u16string& data) {
    // The log file's own failures never fail the connection's traffic: the first one is told as a warning.
    OwnedBstr recordId(vr::BstrView(recordId_));
    OwnedBstr field(u"in");
    OwnedBstr text(data);
    HRESULT hr = logFile_->BeginRecord(recordId.Get());
    if (SUCCEEDED(hr)) {
        hr = logFile_->SaveField(recordId.Get(), field.Get(), text.Get());
    }
    if (FAILED(hr)) {
        WarnRecordingFailed(vr::TakeErrorDescription());
    }
    recordedWrite_ = true;
}

void CCnVISA::RecordRead(std::u16string_view answer) {
    OwnedBstr recordId(vr::BstrView(recordId_));
    HRESULT hr = S_OK;
    if (!recordedWrite_) {
        OwnedBstr in(u"in");
        OwnedBstr empty(u"");
        hr = logFile_->BeginRecord(recordId.Get());
        if (SUCCEEDED(hr)) {
            hr = logFile_->SaveField(recordId.Get(), in.Get(), empty.Get());
        }
    }
    OwnedBstr out(u"out");
    OwnedBstr text(answer);
    if (SUCCEEDED(hr)) {
        hr = logFile_->SaveField(recordId.Get(), out.Get(), text.Get());
    }
    if (FAILED(hr)) {
        WarnRecordingFailed(vr::TakeErrorDescription());
    }
}

void CCnVISA::TraceRead(const OLECHAR* text) {
    TracePrintfLevel3(u"%s Read from '%s' connection (ReadStatus = '%s') %s\n{%s}\n", kReadDashes.c_str(),
                      Name(), ReadStatusWord(lastReadStatus_), kReadDashes.c_str(), text);
}

} // namespace instrel
