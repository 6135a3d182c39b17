// create_link, device_clear and destroy_link of the VXI-11 core channel (program 0x0607AF, version 1) over
// libtirpc.
#include "platform/visa/vxi11_link_check.h"

#include <rpc/rpc.h>

namespace vr::visa {

namespace {

constexpr rpcprog_t kDeviceCore = 0x0607AF;
constexpr rpcvers_t kDeviceCoreVersion = 1;
// Procedure numbers that the server dispatches on within the core channel; each call below pairs
// one of them with the XDR routines for its arguments and reply.
constexpr rpcproc_t kCreateLink = 10;
constexpr rpcproc_t kDeviceClear = 15;
constexpr rpcproc_t kDestroyLink = 23;

struct CreateLinkParms {
    int32_t clientId;
    bool_t lockDevice;
    uint32_t lockTimeout;
    char* device;
};

struct CreateLinkResp {
    int32_t error;
    int32_t lid;
    u_short abortPort;
    uint32_t maxRecvSize;
};

// The same routine encodes or decodes, depending on the direction of xdrs; the fields go on the
// wire in this order, and && stops at the first one that fails, so the call fails as a whole. ~0u
// sets no length limit on the device name.
bool_t XdrCreateLinkParms(XDR* xdrs, CreateLinkParms* p) {
    return xdr_int32_t(xdrs, &p->clientId) && xdr_bool(xdrs, &p->lockDevice) &&
           xdr_u_int32_t(xdrs, &p->lockTimeout) && xdr_string(xdrs, &p->device, ~0u);
}

bool_t XdrCreateLinkResp(XDR* xdrs, CreateLinkResp* p) {
    return xdr_int32_t(xdrs, &p->error) && xdr_int32_t(xdrs, &p->lid) && xdr_u_short(xdrs, &p->abortPort) &&
           xdr_u_int32_t(xdrs, &p->maxRecvSize);
}

struct DeviceGenericParms {
    int32_t lid;
    int32_t flags;
    uint32_t lockTimeout;
    uint32_t ioTimeout;
};

bool_t XdrDeviceGenericParms(XDR* xdrs, DeviceGenericParms* p) {
    return xdr_int32_t(xdrs, &p->lid) && xdr_int32_t(xdrs, &p->flags) &&
           xdr_u_int32_t(xdrs, &p->lockTimeout) && xdr_u_int32_t(xdrs, &p->ioTimeout);
}

// One RPC client and one link of its own on a host's core channel: created together, destroyed together.
class OwnLink {
public:
    // A negative timeout becomes 25000 ms. For example, 2500 ms gives timeval{2, 500000}, which
    // bounds both connecting and every later call. If no client is created, callStatus_ stays
    // RPC_FAILED and link_ stays zeroed.
    OwnLink(const std::string& host, const std::string& device, int32_t timeoutMs) {
        const int32_t limitMs = timeoutMs < 0 ? 25000 : timeoutMs;
        limit_ = timeval{limitMs / 1000, (limitMs % 1000) * 1000};
        client_ = clnt_create_timed(host.c_str(), kDeviceCore, kDeviceCoreVersion, "tcp", &limit_);
        if (!client_) {
            return;
        }
        // Client id 0, no lock and lock timeout 0; xdr_string takes a char**, hence the
        // const_cast, and encoding only reads the caller's string.
        CreateLinkParms parms{0, FALSE, 0, const_cast<char*>(device.c_str())};
        callStatus_ = Call(kCreateLink, reinterpret_cast<xdrproc_t>(XdrCreateLinkParms), &parms,
                           reinterpret_cast<xdrproc_t>(XdrCreateLinkResp), &link_);
    }
    // destroy_link is sent only for a link the instrument granted, and its reply is ignored; the
    // client is destroyed afterwards in either case.
    ~OwnLink() {
        if (Linked()) {
            int32_t error = 0;
            (void)Call(kDestroyLink, reinterpret_cast<xdrproc_t>(xdr_int32_t), &link_.lid,
                       reinterpret_cast<xdrproc_t>(xdr_int32_t),
                       &error); // the server drops it with the client
        }
        if (client_) {
            clnt_destroy(client_);
        }
    }
    OwnLink(const OwnLink&) = delete;
    OwnLink& operator=(const OwnLink&) = delete;

    bool Reached() const { return client_ != nullptr; }
    bool Answered() const { return callStatus_ == RPC_SUCCESS; }
    // These checks are layered: Linked implies Answered, and Answered implies Reached, because
    // callStatus_ is set only after a client exists.
    bool Linked() const { return Answered() && link_.error == 0; }
    const CreateLinkResp& Link() const { return link_; }
    const timeval& Limit() const { return limit_; }

    // Every call shares limit_ as its total timeout, so one object's calls all keep to the
    // caller's timeoutMs.
    template <class In, class Out>
    clnt_stat Call(rpcproc_t procedure, xdrproc_t encode, In* in, xdrproc_t decode, Out* out) {
        return clnt_call(client_, procedure, encode, reinterpret_cast<char*>(in), decode,
                         reinterpret_cast<char*>(out), limit_);
    }

private:
    CLIENT* client_ = nullptr;
    timeval limit_{};
    clnt_stat callStatus_ = RPC_FAILED;
    CreateLinkResp link_{};
};

// Sets both fields of the failure and returns the same code, so callers can write return
// NotFound(...).
HRESULT NotFound(Failure* failure, const std::string& reason) {
    failure->status = kErrorResourceNotFound;
    failure->message = reason;
    return kErrorResourceNotFound;
}

// The VXI-11 error codes a create_link may answer.
std::string LinkErrorText(int32_t error) {
    switch (error) {
    case 3:
        return "the instrument has no device of that name (VXI-11 error 3)";
    case 9:
        return "the instrument is out of links (VXI-11 error 9)";
    case 11:
        return "the device is locked by another link (VXI-11 error 11)";
    default:
        // Any other code is shown by its number, so that no reply goes unreported.
        return "the instrument refused the link (VXI-11 error " + std::to_string(error) + ")";
    }
}

} // namespace

HRESULT CheckVxi11Device(const std::string& host, const std::string& device, int32_t timeoutMs,
                         Failure* failure) {
    // The checks run from outermost to innermost, giving a distinct reason for each stage; the
    // link is destroyed when link goes out of scope.
    OwnLink link(host, device, timeoutMs);
    if (!link.Reached()) {
        return NotFound(failure, "no VXI-11 server answers on " + host);
    }
    if (!link.Answered()) {
        return NotFound(failure, "the VXI-11 server on " + host + " did not answer create_link");
    }
    if (!link.Linked()) {
        return NotFound(failure, LinkErrorText(link.Link().error));
    }
    return S_OK;
}

HRESULT ClearVxi11Device(const std::string& host, const std::string& device, int32_t timeoutMs,
                         Failure* failure) {
    // Unlike the check, every failure here is reported as kErrorIo, with the reason appended to
    // the standard text.
    auto failed = [failure](const std::string& why) {
        failure->status = kErrorIo;
        failure->message = StatusText(kErrorIo) + " (device clear: " + why + ")";
        return kErrorIo;
    };
    OwnLink link(host, device, timeoutMs);
    // A false Linked covers a missing server, an unanswered create_link and a refused one; Reached
    // tells only the first apart from the other two.
    if (!link.Linked()) {
        return failed(link.Reached() ? "the instrument gave no link" : "no VXI-11 server answers on " + host);
    }
    // The I/O timeout is rebuilt from the limit: {2, 500000} gives 2000 + 500 = 2500 ms, and a
    // negative timeoutMs gives 25000.
    const uint32_t ioTimeout =
        static_cast<uint32_t>(link.Limit().tv_sec * 1000 + link.Limit().tv_usec / 1000);
    DeviceGenericParms parms{link.Link().lid, 0, 0, ioTimeout};
    int32_t error = 0;
    // The reply to device_clear is decoded as a single int32 error code, and a transport failure
    // is reported before that code is looked at.
    if (link.Call(kDeviceClear, reinterpret_cast<xdrproc_t>(XdrDeviceGenericParms), &parms,
                  reinterpret_cast<xdrproc_t>(xdr_int32_t), &error) != RPC_SUCCESS) {
        return failed("the instrument did not answer");
    }
    if (error != 0) {
        return failed("VXI-11 error " + std::to_string(error));
    }
    return S_OK;
}

} // namespace vr::visa
