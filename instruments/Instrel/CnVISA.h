// CCnVISA: the connection to one instrument through a VISA session, optionally through an I/O-protocol
// converter, with its settings in attribute collections and its traffic recorded into or replayed from a log
// file.
#pragma once

#include "ConnectionText.h"
#include "OwedAnswers.h"
#include "instrel.h"
#include "jotwell.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "platform/visa/visa_com.h"
#include "wirelo.h"

#include <chrono>
#include <optional>
#include <string>

namespace instrel {

// What the connection does with its log file (the attribute CONNECTION:SIMULATION).
enum class SimulationState : int32_t { Off = 0, Replaying = 1, Recording = 2 };

// The filter side of the connection: the collections reach the connection by vtable only, so its IDispatch
// members answer that nothing is there to call by name.
class FilterDispatch : public IVrAttributeCollectionFilter {
public:
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

protected:
    ~FilterDispatch() = default;
};

// Threads: registered for both models, takes no locks; one caller at a time (the socket or the hardware
// manager's client). The session's own thread rules apply to the calls it forwards.
class CCnVISA : public vr::ObjectRoot,
                public vr::CoClass<CCnVISA>,
                public vr::DispatchImpl<CCnVISA, ICnVISA>,
                public FilterDispatch,
                public vr::SupportErrorInfoImpl<ICnVISA, IVrConnection> {
public:
    using Interfaces = vr::InterfaceList<ICnVISA, IVrConnection, vr::Via<IDispatch, ICnVISA>,
                                         IVrAttributeCollectionFilter, ISupportErrorInfo>;
    static constexpr bool kAggregatable = false;

    static const vr::DispatchTable<CCnVISA>& GetDispatchTable();

    HRESULT FinalConstruct();
    void FinalRelease();

    // IVrConnection
    HRESULT FindResources(BSTR bstrExpression, VARIANT* pvResources) override;
    HRESULT Init(BSTR bsResource, BSTR bsOptionString, int32_t lInitTimeout, VrAccessMode mode) override;
    HRESULT Close() override;
    HRESULT LockRsrc(VrAccessMode mode, int32_t lLockTimeout, BSTR bsRequestedKey,
                     BSTR* pbsAccessKey) override;
    HRESULT UnlockRsrc() override;
    HRESULT Clear() override;
    HRESULT ReadString(BSTR bsTerm, int32_t lTimeout, int32_t lCount, BSTR* pbsData) override;
    HRESULT WriteString(BSTR bsData, int32_t* plRetCount) override;
    HRESULT Write(VARIANT vData, VARIANT vlCount, int32_t* plRetCount) override;
    HRESULT Handle(BSTR bsResource, BSTR bsOptionString, VARIANT_BOOL* pbIsHandled) override;
    HRESULT get_LastReadStatus(VrReadStatus* pStatus) override;
    HRESULT get_Attributes(IVrAttributeCollection** ppAttributes) override;

    // IVrAttributeCollectionFilter
    HRESULT SetAttributeValue(BSTR bstrAttrQName, VARIANT varValue, IDispatch* pSchemaElement) override;
    HRESULT GetAttributeValue(BSTR bstrAttrQName, VARIANT* pVarValue, IDispatch* pSchemaElement,
                              VARIANT_BOOL vboolInitialValue) override;
    HRESULT AdjustSetAttribute(BSTR bstrAttrQName, VARIANT* pVarValue, IDispatch* pSchemaElement) override;
    HRESULT AttributeIsCreated(BSTR bstrAttrQName, VARIANT* pVarValue, IDispatch* pSchemaElement) override;

private:
    // The silence Clear waits for when the connection's reads wait for ever, in milliseconds.
    static constexpr int32_t kSilenceOfEndlessReads = 2000;

    bool IsOpen() const { return message_ != nullptr; }
    bool Replaying() const { return simulation_ == SimulationState::Replaying; }
    bool Recording() const { return simulation_ == SimulationState::Recording; }
    const OLECHAR* Name() const { return resource_.c_str(); }

    // The steps of Init; each reports its own failure.
    HRESULT InitWork(BSTR bsResource, BSTR bsOptionString, int32_t lInitTimeout, VrAccessMode mode);
    HRESULT ClassifyResource(const std::u16string& resource, std::u16string* section);
    HRESULT CreateVisaCollection(const std::u16string& section, BSTR options);
    HRESULT EnsureResourceManager();
    HRESULT OpenOptions(BSTR options, std::u16string* openOptions);
    HRESULT OpenSession(BSTR bsResource, int32_t lInitTimeout, VrAccessMode mode, BSTR options);
    HRESULT AttachConverter();
    HRESULT PrepareMessage();
    HRESULT ApplyVisaOptions(BSTR options);
    HRESULT SetDefaultEndChars();
    HRESULT FinishVisaCollection();

    // The work of the I/O methods.
    HRESULT WriteStringWork(BSTR bsData, int32_t* plRetCount);
    HRESULT WriteBytes(SAFEARRAY* bytes, int32_t count, int32_t* plRetCount);
    HRESULT ReadStringWork(BSTR bsTerm, int32_t lTimeout, int32_t lCount, CollectedAnswer* answer);
    HRESULT ReplayRead(CollectedAnswer* answer);
    // The failure of a replayed read that found no answer: the simulation file and what it lacks.
    HRESULT ReportNoRecordedAnswer();
    HRESULT PrepareRead(BSTR bsTerm, int32_t lTimeout, int32_t* timeout);
    // What a read that times out leaves owed, and what it dropped of earlier reads' answers.
    struct OwedRead {
        std::u16string_view term;
        int32_t timeout = 0;
        // The timeout its answer is owed with when it times out; 0 when it waits for no command's answer
        // (nor a retry of a read that timed out) and owes none.
        int32_t owedTimeout = 0;
        bool heard = false; // the instrument answered after this read's command went out
        const std::u16string& dropped;
    };
    // Reads until the goal is met or owed.timeout milliseconds after start have passed.
    HRESULT ReadChunks(const ReadGoal& goal, const OwedRead& owed,
                       std::chrono::steady_clock::time_point start, CollectedAnswer* answer);
    // The failure of a read that timed out; its answer is owed from now on (see LateAnswer).
    HRESULT ReadTimedOut(const ReadGoal& goal, const OwedRead& owed, CollectedAnswer* answer);
    // One ReadString of the in-use interface for count characters; *chunk is the caller's.
    HRESULT ReadOneChunk(int32_t count, BSTR* chunk);
    HRESULT SetSessionTimeout(int32_t milliseconds);
    bool SessionHasReadTimeout(int32_t milliseconds);
    HRESULT ApplyTermination(std::u16string_view term);
    std::optional<int32_t> SessionTimeout();
    // How a drop of owed answers waits: within a read's time, or before a write until the instrument has
    // been silent for the owed read's whole time.
    enum class LateWait { UntilDeadline, UntilSilent };
    enum class DropOutcome { AllCame, TimeUp, SessionFailed };
    // Drops what arrives of the late answers owed, oldest first, into *dropped; the session's timeout and
    // termination are left as the drop set them.
    DropOutcome DropLateAnswers(std::chrono::steady_clock::time_point deadline, LateWait wait,
                                std::u16string* dropped);
    // A warning when text has characters that a session sends as '?' (it sends one byte a character).
    void WarnOfCharactersBeyondLatin1(std::u16string_view sent);
    // Recording needs a folder it can write: a warning naming the folder when it has none (the traffic goes
    // on unrecorded).
    void CheckSimulationFile();
    // The first failure of the log file while recording, as a warning naming the file and its cause
    // (cause: the log file's own words); later failures of the same connection say nothing more.
    void WarnRecordingFailed(const std::u16string& cause);
    // A warning for the caller of the next I/O call that succeeds (and a trace line now).
    void AddWarning(const std::u16string& text);
    // hr, or when it is a success and warnings wait, vr::kSucceededWithWarning with them as its error
    // information; each warning is told once.
    HRESULT TellWarnings(HRESULT hr);
    // The log file's file ("" when it has none).
    std::string SimulationFilePath();
    // Gives up the late answers owed to reads after whose commands the instrument answered (see LateAnswer).
    void GiveUpHeardLateAnswers();
    // Drops, with a trace line, whatever sits unread now.
    void DropUnread();
    // One chunk of whatever comes until deadline, into *dropped (Clear's, after what is owed came): AllCame
    // when a read ended, TimeUp when its time ran out.
    DropOutcome DropUnasked(std::chrono::steady_clock::time_point deadline, std::u16string* dropped);
    // Clear on a stream: drops what comes, what is owed counted first, until the instrument has been silent
    // for a whole read time (ReadTime); what is owed and has not come stays owed. Fails when the instrument
    // keeps sending.
    HRESULT DropUntilSilent();
    // How long the connection's reads wait: the last read's timeout (else the configured one), or an owed
    // read's when longer; kSilenceOfEndlessReads when reads wait for ever.
    int32_t ReadTime() const;
    // A serial connection that closes or goes while answers are owed leaves them to the port's next
    // connection in this program (OwedAnswers.h).
    void LeaveOwedAnswersToThePort();
    // A new serial connection takes what the port's last connection in this program left owed.
    void TakeOwedAnswersOfThePort();
    // Before every write (not on VXI-11): drops the late answers owed as they come, until the instrument has
    // been silent for a whole read time, then what else sits unread, so that the next answer is the next
    // command's; puts the session's timeout back.
    void SettleLateAnswers();
    // The resource is a serial line (ASRL...).
    bool IsSerial() const;
    // The resource is a VXI-11 instrument (TCPIP...::INSTR).
    bool IsVxi11() const;
    void RecordWrite(const std::u16string& data);
    void RecordRead(std::u16string_view answer);
    void TraceRead(const OLECHAR* text);

    // The filter's work.
    HRESULT SetSimulation(const VARIANT& value);
    HRESULT SetVisaAttribute(BSTR name, const VARIANT& value);
    HRESULT GetVisaAttribute(BSTR name, VARIANT* value);
    HRESULT VisaNumId(BSTR name, LONG* numId);
    HRESULT SetCollectionValue(IVrAttributeCollection* collection, const OLECHAR* name, const VARIANT& value);

    vr::ComPtr<IVrAttributeCollection> connection_;
    vr::ComPtr<IVrAttributeCollection> visa_;
    vr::ComPtr<IVrLogFile> logFile_;
    vr::ComPtr<IResourceManager> manager_;
    vr::ComPtr<IMessage> sessionMessage_;
    vr::ComPtr<IMessage> message_; // the one all I/O goes through: the session's or the converter's
    vr::ComPtr<IIOProtocolConverter> converter_;

    std::u16string schemaPath_;
    BSTR managerProgId_ = nullptr;
    int16_t resourceKind_ = 0;
    std::u16string resource_;
    VrReadStatus lastReadStatus_ = UnknownReason;
    int32_t defaultTimeout_ = 0;
    // The VISA:TIMEOUT the last read set through the VISA collection (none before the first); the object's
    // thread only, as every member.
    std::optional<int32_t> readTimeoutSet_;
    std::u16string readBuffer_; // an answer of several chunks while it is collected; kept between reads
    bool traceScopeOpen_ = false;

    // Linked to the connection collection's attributes.
    BSTR simulationSetting_ = nullptr;
    BSTR recordId_ = nullptr;
    BSTR ioProtocol_ = nullptr;
    BSTR endChars_ = nullptr;

    LateAnswers lateAnswers_;     // added by reads that timed out, dropped as they come (OwedAnswers.h)
    bool wroteSinceRead_ = false; // a write went out since the last read
    bool lastReadOwes_ = false; // the last I/O call was a read that timed out: a read again takes its answer

    SimulationState simulation_ = SimulationState::Off;
    bool recordedWrite_ = false;     // the "in" field of the current record has been written
    bool recordingWarned_ = false;   // a failure of the recording was told; the object's thread only
    std::u16string pendingWarnings_; // told by the next I/O call that succeeds; the object's thread only
    std::u16string lastCommand_;
};

} // namespace instrel
