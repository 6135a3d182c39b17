// The class object that shares one manager object among all clients of the server process.
#include "SingletonFactory.h"

#include "VrRigmont.h"

#include "platform/com/server.h"
#include "platform/rpc/local_server.h"

namespace rigmont {

namespace {

// A client's LockServer keeps the server process as a held object does.
void LockProcess() {
    (void)CoAddRefServerProcess(); // the count left is only of use to the last release
}
void UnlockProcess() {
    (void)CoReleaseServerProcess(); // the program's serving loop sees the count reach zero itself
}

} // namespace

HRESULT CreateSingletonFactory(IClassFactory** factory) {
    if (!factory) {
        return E_POINTER;
    }
    *factory = nullptr;
    vr::ComPtr<IVrRigmont> manager;
    if (HRESULT hr = vr::ComObject<CVrRigmont>::Create(&manager); FAILED(hr)) {
        return hr;
    }
    // Threads: creating only queries the one object, which may be done from any thread.
    auto shareManager = [manager = std::move(manager)](IUnknown* outer, REFIID riid, void** ppv) {
        return outer ? CLASS_E_NOAGGREGATION : manager->QueryInterface(riid, ppv);
    };
    return vr::server::MakeClassFactory(std::move(shareManager), {&LockProcess, &UnlockProcess, false},
                                        IID_IClassFactory, reinterpret_cast<void**>(factory));
}

} // namespace rigmont
