// FakeConnection: prepared answers and recorded writes.
#include "fake_connection.h"

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace plugmartest {

// Reports zero type-information counts, so a dispatch caller gets no type library from this
// connection.
HRESULT FakeConnection::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

// Close only counts its calls, so tests can check how often the socket closed the connection.
HRESULT FakeConnection::Close() {
    ++closes;
    return S_OK;
}

// The read is recorded before the queue is checked, so a read that times out still shows its
// terminator, timeout and count in reads.
HRESULT FakeConnection::ReadString(BSTR bsTerm, int32_t lTimeout, int32_t lCount, BSTR* pbsData) {
    reads.push_back({std::u16string(vr::BstrView(bsTerm)), lTimeout, lCount});
    *pbsData = nullptr;
    if (answers_.empty()) {
        lastStatus_ = ReadTimeout;
        return kReadTimeout;
    }
    *pbsData = vr::AllocBstr(answers_.front());
    answers_.pop_front();
    lastStatus_ = TerminationString;
    return S_OK;
}

// The returned count is the BSTR's length in characters, so the socket sees each write as fully
// sent.
HRESULT FakeConnection::WriteString(BSTR bsData, int32_t* plRetCount) {
    writes.emplace_back(vr::BstrView(bsData));
    *plRetCount = static_cast<int32_t>(SysStringLen(bsData));
    std::u16string warning;
    // Swapping into a local empties warnOnWrite, so a set warning applies to one write only.
    warning.swap(warnOnWrite);
    return warning.empty() ? S_OK : vr::ReportError(vr::kSucceededWithWarning, GUID_NULL, u"Fake", warning);
}

HRESULT FakeConnection::get_LastReadStatus(VrReadStatus* pStatus) {
    *pStatus = lastStatus_;
    return S_OK;
}

// The caller receives its own reference, hence the AddRef; with no collection set it gets null and
// S_OK.
HRESULT FakeConnection::get_Attributes(IVrAttributeCollection** ppAttributes) {
    *ppAttributes = attributes;
    if (attributes) {
        attributes->AddRef();
    }
    return S_OK;
}

} // namespace plugmartest
