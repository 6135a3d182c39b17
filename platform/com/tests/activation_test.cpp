// Creation by CLSID: class objects registered by code, in-process server libraries, unloading, failures.
#include "platform/base/program_conventions.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/server.h"
#include "platform/com/tests/activation_probe.h"
#include "platform/com/tests/activation_test_support.h"
#include "platform/registry/registry.h"

#include <barrier>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using vr::ComPtr;

// Registered only by code through RegisterFactory, which uses it by default, so which creator
// serves it depends only on the registrations in force at that moment.
constexpr CLSID kLocalClass = vr::MakeGuid("E51C0DF5-F154-4B77-A626-DDADE1FC586C");
// Has no key at first; the failure tests write an InprocServer32 key for it that points at a
// missing file, a library without entry points, or a library of another build.
constexpr CLSID kMissingClass = vr::MakeGuid("BEA36BC1-7207-4A03-9099-2E5738AF219E");

// RTLD_NOLOAD returns a handle only when the library is already in the process and never loads it;
// the handle is closed again at once, so looking adds no reference that would keep the library
// loaded.
bool ProbeLoaded() {
    void* handle = dlopen(VR_PROBE_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// Registers the probe library by calling its own DllRegisterServer, then lets go of it again.
void RegisterProbe() {
    // The handle is closed after registering, so later ProbeLoaded checks see only the loads that
    // activation made.
    void* handle = dlopen(VR_PROBE_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), S_OK);
    dlclose(handle);
}

// In-process context only: the probe comes from the library RegisterProbe wrote into the registry,
// unless a class object registered by code for its CLSID comes first.
HRESULT CreateProbe(ComPtr<IActivationProbe>& probe) {
    return CoCreateInstance(vrtest::CLSID_ActivationProbe, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IActivationProbe, probe.PutVoid());
}

// Starts at -1, so a failed call also shows as a count that no test expects.
LONG ModuleLocks(IActivationProbe* probe) {
    LONG count = -1;
    EXPECT_EQ(probe->ModuleLocks(&count), S_OK);
    return count;
}

class InprocServerTest : public vrtest::FreshRegistryTest {
protected:
    void SetUp() override {
        FreshRegistryTest::SetUp();
        RegisterProbe();
    }
    void TearDown() override {
        // Delay 0 frees any idle library at once, so a probe loaded by this test is unloaded
        // before the next test's fresh registry.
        CoFreeUnusedLibrariesEx(0, 0);
        FreshRegistryTest::TearDown();
    }
};

TEST_F(InprocServerTest, CreatesFromTheRegisteredLibrary) {
    ComPtr<IActivationProbe> first, second;
    ASSERT_EQ(CreateProbe(first), S_OK);
    LONG answer = 0;
    EXPECT_EQ(first->Ping(&answer), S_OK);
    EXPECT_EQ(answer, 42);
    // The probe's module lock count: 1 for the live object alone; the factory activation used has
    // been released, and with it the lock it held while it lived (heldByFactory in kLibraryLocks).
    // A second object makes it 2.
    EXPECT_EQ(ModuleLocks(first.Get()), 1); // the factory was released after creation
    ASSERT_EQ(CreateProbe(second), S_OK);
    EXPECT_EQ(ModuleLocks(first.Get()), 2);
}

TEST_F(InprocServerTest, UnloadsOnlyWhenNothingOfTheLibraryIsInUse) {
    ComPtr<IActivationProbe> probe;
    ASSERT_EQ(CreateProbe(probe), S_OK);
    // One live object keeps the count at 1, so DllCanUnloadNow answers S_FALSE.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ProbeLoaded()) << "a live object keeps its library";
    probe = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ProbeLoaded());

    // With no object left, the factory alone holds the library: its constructor took a lock.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(vrtest::CLSID_ActivationProbe, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ProbeLoaded()) << "a held class factory keeps its library";
    // The server lock outlives the factory: the count goes from 2 to 1 when the factory is
    // released, not to 0.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ProbeLoaded()) << "a server lock keeps its library";

    // A second factory takes back the lock; after LockServer(FALSE) only this factory's own lock
    // is left, and releasing it brings the count to 0.
    ASSERT_EQ(CoGetClassObject(vrtest::CLSID_ActivationProbe, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ProbeLoaded());

    // Loaded again, the library starts with fresh module state.
    ASSERT_EQ(CreateProbe(probe), S_OK);
    // 1 and not a count left over from the earlier load: the module state went with the unloaded
    // library.
    EXPECT_EQ(ModuleLocks(probe.Get()), 1);
}

TEST_F(InprocServerTest, IdleLibraryIsUnloadedOnlyAfterTheDelay) {
    ComPtr<IActivationProbe> probe;
    ASSERT_EQ(CreateProbe(probe), S_OK);
    probe = nullptr;
    // Uses the default delay, which has not passed since the library went idle.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ProbeLoaded()) << "the default delay has not passed";
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // 60 ms of sleep against a 50 ms delay: idle long enough to be freed.
    CoFreeUnusedLibrariesEx(50, 0);
    EXPECT_FALSE(ProbeLoaded());

    // Asking for a class object in between starts the idle time anew.
    ASSERT_EQ(CreateProbe(probe), S_OK);
    probe = nullptr;
    CoFreeUnusedLibrariesEx(50, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(CreateProbe(probe), S_OK);
    probe = nullptr;
    // The idle time counts from the request at the creation just before, only about 0 ms ago, not
    // from the idle period before the sleep, so the library stays.
    CoFreeUnusedLibrariesEx(50, 0);
    EXPECT_TRUE(ProbeLoaded());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    CoFreeUnusedLibrariesEx(50, 0);
    EXPECT_FALSE(ProbeLoaded());
}

// Polls every 10 ms, because in the threaded test the unloader thread frees the library on its own
// schedule.
bool ProbeUnloadedWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (ProbeLoaded()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// While one thread keeps unloading idle libraries, creators work in rounds; between rounds the library is
// unloaded, so every round starts with several threads loading it at once.
TEST_F(InprocServerTest, CreationAndUnloadingMayRunOnManyThreads) {
    constexpr int kCreators = 4;
    constexpr int kRounds = 3;
    // Both barriers count the creators plus the main thread, so the main thread decides when each
    // round starts and checks the unloading between rounds.
    std::barrier roundStart(kCreators + 1);
    std::barrier roundEnd(kCreators + 1);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::thread unloader([&] {
        while (!stop) {
            // The 100 ms delay lets rounds of back-to-back creations keep the library, but between
            // rounds it is freed soon after going idle.
            CoFreeUnusedLibrariesEx(100, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> creators;
    for (int t = 0; t < kCreators; ++t) {
        creators.emplace_back([&] {
            // A creator that fails to initialise still arrives at every barrier, or the others
            // would wait forever; it skips its calls and counts one failure at the end.
            bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            for (int round = 0; round < kRounds; ++round) {
                roundStart.arrive_and_wait();
                for (int i = 0; i < 50 && initialised; ++i) {
                    ComPtr<IActivationProbe> probe;
                    LONG answer = 0;
                    if (FAILED(CreateProbe(probe)) || FAILED(probe->Ping(&answer)) || answer != 42) {
                        ++failures;
                    }
                }
                roundEnd.arrive_and_wait();
            }
            failures += initialised ? 0 : 1;
            if (initialised) {
                CoUninitialize();
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        roundStart.arrive_and_wait();
        roundEnd.arrive_and_wait();
        // No object lives between rounds, so the library must go; the next round then starts with
        // four threads loading it at once.
        EXPECT_TRUE(ProbeUnloadedWithin(std::chrono::seconds(10))) << "round " << round;
    }
    for (auto& creator : creators) {
        creator.join();
    }
    // Stopped only after the creators are joined, so unloading keeps running through the last
    // round's check.
    stop = true;
    unloader.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(InprocServerTest, ReportsWhyAClassCannotBeServed) {
    ComPtr<IUnknown> object;
    // Listed by the library, but without a way to make it.
    EXPECT_EQ(CoCreateInstance(vrtest::CLSID_ActivationProbeUnserved, nullptr, CLSCTX_ALL, IID_IUnknown,
                               object.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    // Registered in-process only, asked for a local server.
    EXPECT_EQ(CoCreateInstance(vrtest::CLSID_ActivationProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    // A CLSID with no key at all gives the same result as a class asked for in a context it is not
    // registered for.
    EXPECT_EQ(CoCreateInstance(kMissingClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
              REGDB_E_CLASSNOTREG);

    // Nothing is written at this path, so the load fails for a missing file.
    std::string missing = vrtest::MakeFreshFolder("libs") + "/libmissing.so";
    vrtest::WriteClassesText(u"CLSID\\" + vr::GuidToString(kMissingClass) + u"\\InprocServer32", u"",
                             vr::FromUtf8(missing));
    // Non-null at the start, so the check below shows that the failed creation writes null into
    // it.
    IUnknown* raw = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(
        CoCreateInstance(kMissingClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&raw)),
        CO_E_DLLNOTFOUND);
    EXPECT_EQ(raw, nullptr);
    // The load error names the path that could not be found.
    EXPECT_NE(vr::LastLibraryLoadError().find(missing), std::string::npos) << vr::LastLibraryLoadError();
}

TEST_F(InprocServerTest, ReportsLibrariesThatAreNoServers) {
    const std::u16string key = u"CLSID\\" + vr::GuidToString(kMissingClass) + u"\\InprocServer32";
    ComPtr<IUnknown> object;

    // This library loads but exports no DllGetClassObject, which the load error names.
    vrtest::WriteClassesText(key, u"", vr::FromUtf8(VR_NO_ENTRY_LIBRARY_PATH));
    EXPECT_EQ(CoCreateInstance(kMissingClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
              CO_E_ERRORINDLL);
    EXPECT_NE(vr::LastLibraryLoadError().find("DllGetClassObject"), std::string::npos)
        << vr::LastLibraryLoadError();

    std::string notALibrary = vrtest::MakeFreshFolder("libs") + "/libtext.so";
    // The file exists but is not a shared object: CO_E_ERRORINDLL rather than CO_E_DLLNOTFOUND,
    // with the file's path in the error.
    std::ofstream(notALibrary) << "not a shared object\n";
    vrtest::WriteClassesText(key, u"", vr::FromUtf8(notALibrary));
    EXPECT_EQ(CoCreateInstance(kMissingClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
              CO_E_ERRORINDLL);
    EXPECT_NE(vr::LastLibraryLoadError().find(notALibrary), std::string::npos) << vr::LastLibraryLoadError();
}

// A library of another build than the process's (a registry of another build's) is never loaded: the refusal
// names the registry, the library, both builds and what to do, instead of an undefined symbol.
TEST_F(InprocServerTest, RefusesALibraryOfAnotherBuild) {
    std::string folder = vrtest::MakeFreshFolder("newer-build");
    std::string library = folder + "/libprobe.so";
    std::filesystem::copy_file(VR_PROBE_SERVER_PATH, library);
    // The build record beside the copied library differs from the process's own build.
    std::ofstream(folder + "/build.dat") << "991231.235959\n";
    vrtest::WriteClassesText(u"CLSID\\" + vr::GuidToString(kMissingClass) + u"\\InprocServer32", u"",
                             vr::FromUtf8(library));
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kMissingClass, nullptr, CLSCTX_ALL, IID_IUnknown, object.PutVoid()),
              CO_E_ERRORINDLL);
    // The text is checked only when the process knows its own build stamp.
    if (vr::BuildStamp() != "unknown") {
        EXPECT_EQ(vr::LastLibraryLoadError().find("The registry " + vr::RegistryRoot() + " records " +
                                                  library +
                                                  " of build 991231.235959, and this program is of build "),
                  0u);
    }
    // RTLD_NOLOAD returning null shows the refusal came before any load of the copy.
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOLOAD), nullptr) << "the library was loaded";
}

// ---- Class objects registered by code ----

// Makes a CountedDispatch whose Answer is known; counts the objects it made.
std::atomic<int> g_made{0};
// The refusal of aggregation is what RefusedCreationLeavesNoPointerBehind tests. Release drops the
// creating reference after QueryInterface took one for the caller, so a failed QueryInterface
// frees the object.
HRESULT MakeCounted(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    ++g_made;
    auto* object = new vrtest::CountedDispatch;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
// Its failure passes unchanged through the factory to CoCreateInstance, which shows which
// registration served a request.
HRESULT MakeNothing(IUnknown*, REFIID, void**) {
    return E_NOTIMPL;
}

// The local ComPtr lets go on return; from then on the registration keeps the factory until it is
// revoked.
DWORD RegisterFactory(vr::server::CreateInstanceFn create, DWORD clsctx, DWORD flags,
                      const CLSID& clsid = kLocalClass) {
    ComPtr<IUnknown> factory;
    EXPECT_EQ(vr::server::CreateClassFactory(create, IID_IUnknown, factory.PutVoid()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(clsid, factory.Get(), clsctx, flags, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    return cookie;
}

using ClassObjectTest = vrtest::FreshRegistryTest;

TEST_F(ClassObjectTest, EarliestRegistrationServesUntilRevoked) {
    DWORD first = RegisterFactory(&MakeCounted, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
    DWORD second = RegisterFactory(&MakeNothing, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
    ComPtr<IDispatch> object;
    // g_made is shared by all tests, so only the increase is checked.
    int madeBefore = g_made;
    ASSERT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()),
              S_OK);
    EXPECT_EQ(g_made, madeBefore + 1);
    LONG answer = 0;
    EXPECT_EQ(vrtest::CallAnswer(object.Get(), &answer), S_OK);
    // 7 is the Answer every CountedDispatch gives, which shows MakeCounted served the request.
    EXPECT_EQ(answer, 7);

    ASSERT_EQ(CoRevokeClassObject(first), S_OK);
    // With the first registration revoked, the later one serves: E_NOTIMPL from MakeNothing.
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()),
              E_NOTIMPL);
    ASSERT_EQ(CoRevokeClassObject(second), S_OK);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    // A cookie already revoked is refused.
    EXPECT_EQ(CoRevokeClassObject(second), CO_E_OBJNOTREG);
}

TEST_F(ClassObjectTest, LocalServerRegistrationServesInProcessWhenMultipleUse) {
    // A single-use local-server registration is not served to in-process requests, only to
    // local-server ones.
    DWORD single = RegisterFactory(&MakeCounted, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.PutVoid()),
              S_OK);
    DWORD multiple = RegisterFactory(&MakeCounted, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
    // A multiple-use local-server registration also serves in-process requests.
    EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              S_OK);
    EXPECT_EQ(CoRevokeClassObject(single), S_OK);
    EXPECT_EQ(CoRevokeClassObject(multiple), S_OK);
}

TEST_F(ClassObjectTest, RegisteredClassObjectComesBeforeTheRegistry) {
    RegisterProbe();
    DWORD cookie = RegisterFactory(&MakeCounted, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   vrtest::CLSID_ActivationProbe);
    ComPtr<IDispatch> object;
    // S_OK with IID_IDispatch from a CountedDispatch: the class object registered by code served
    // the request, not the probe library in the registry.
    EXPECT_EQ(
        CoCreateInstance(vrtest::CLSID_ActivationProbe, nullptr, CLSCTX_ALL, IID_IDispatch, object.PutVoid()),
        S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassObjectTest, RefusedCreationLeavesNoPointerBehind) {
    DWORD cookie = RegisterFactory(&MakeCounted, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
    // Any outer object makes MakeCounted refuse aggregation.
    auto outer = ComPtr<IDispatch>::Adopt(new vrtest::CountedDispatch);
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(kLocalClass, outer.Get(), CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    // The factory nulls the out pointer before calling the creator, so the refusal leaves null in
    // place of the non-null start value.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

} // namespace
