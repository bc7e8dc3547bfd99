// processBlock on the audio thread takes no lock and makes no system call.
//
// Locks: the test binary puts its own pthread mutex and rwlock entry points in
// front of the C library's and counts the calls made by the current thread.
// System calls: the block loop runs on a thread with a seccomp filter that
// traps every system call into a counting signal handler.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || !defined(__x86_64__)
#define ORVTEST_REALTIME_PROBES 0
#else
#define ORVTEST_REALTIME_PROBES 1
#endif

namespace {
thread_local bool tCountLocks = false;
thread_local size_t tLocks = 0;
inline void countLock() {
    if (tCountLocks) ++tLocks;
}
}  // namespace

#if ORVTEST_REALTIME_PROBES
namespace {
// The C library's own entry point, looked up on first use (other static
// constructors may take a mutex before this file's run).
template <typename Fn>
Fn next(std::atomic<Fn>& slot, const char* name) {
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}
using MutexFn = int (*)(pthread_mutex_t*);
using RwlockFn = int (*)(pthread_rwlock_t*);
std::atomic<MutexFn> realMutexLock{nullptr};
std::atomic<MutexFn> realMutexTrylock{nullptr};
std::atomic<RwlockFn> realRdlock{nullptr};
std::atomic<RwlockFn> realWrlock{nullptr};
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    countLock();
    return next(realMutexLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    countLock();
    return next(realMutexTrylock, "pthread_mutex_trylock")(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    countLock();
    return next(realRdlock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    countLock();
    return next(realWrlock, "pthread_rwlock_wrlock")(l);
}
}
#endif

namespace {

std::atomic<int> gTrappedCalls{0};
std::atomic<long> gFirstTrapped{-1};

void onSigsys(int, siginfo_t* info, void* context) {
    if (gTrappedCalls.fetch_add(1) == 0) gFirstTrapped.store(info->si_syscall);
    // The call is skipped and fails.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// Traps every system call of the calling thread except those needed to return
// from the handler and to end the thread.
bool trapSystemCalls() {
    struct sigaction action {};
    action.sa_sigaction = onSigsys;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

struct PlayHead : juce::AudioPlayHead {
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

// A processor with a stereo sidechain and a play head that takes another
// instance's audio as its reference; each run also runs the other instance.
struct Rig {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    OrvellineAudioProcessor peer;
    PlayHead head;
    juce::AudioBuffer<float> buffer{4, 512};
    juce::AudioBuffer<float> peerBuffer{4, 512};
    juce::MidiBuffer midi;
    int block = 0;

    Rig() {
        for (auto* q : {&p, &peer}) {
            q->setRateAndBufferSizeDetails(48000.0, 512);
            q->prepareToPlay(48000.0, 512);
            q->setPlayHead(&head);
        }
        p.setReferencePeer(InstanceRegistry::instance().slotName(peer.registrySlot));
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i) {
                buffer.setSample(ch, i, 0.5f * std::sin(0.02f * i + ch));
                peerBuffer.setSample(ch, i, 0.5f * std::cos(0.03f * i + ch));
            }
    }

    void run(int blocks) {
        for (int b = 0; b < blocks; ++b, ++block) {
            peer.processBlock(peerBuffer, midi);
            head.info.setIsPlaying(true);
            head.info.setBpm(140.0);
            head.info.setPpqPosition(block * 512 * 140.0 / 60.0 / 48000.0);
            head.info.setPpqPositionOfLastBarStart(0.0);
            head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
            head.info.setTimeInSamples(block * 512);
            p.processBlock(buffer, midi);
        }
    }
};

TEST(ProcessorRealtime, BlocksTakeNoLock) {
    if (!ORVTEST_REALTIME_PROBES) GTEST_SKIP() << "lock counting unavailable in this build";
    Rig rig;
    rig.run(4);
    // The probe itself works: a mutex taken here is counted.
    std::mutex probe;
    tCountLocks = true;
    { std::lock_guard<std::mutex> lock(probe); }
    const size_t probeLocks = tLocks;
    rig.run(300);
    const size_t blockLocks = tLocks - probeLocks;
    tCountLocks = false;
    EXPECT_EQ(probeLocks, 1u);
    EXPECT_EQ(blockLocks, 0u);
    EXPECT_EQ(rig.p.referenceSource.load(), 2);  // the peer's ring was read
}

TEST(ProcessorRealtime, BlocksMakeNoSystemCall) {
    if (!ORVTEST_REALTIME_PROBES) GTEST_SKIP() << "system-call trapping unavailable in this build";
    Rig rig;
    rig.run(4);
    std::atomic<int> filtered{-1};
    std::atomic<int> probeCalls{-1};
    std::atomic<int> blockCalls{-1};
    std::thread audio([&] {
        if (!trapSystemCalls()) {
            filtered = 0;
            return;
        }
        filtered = 1;
        const int before = gTrappedCalls.load();
        (void)syscall(SYS_getppid);  // the trap itself works
        probeCalls = gTrappedCalls.load() - before;
        const int start = gTrappedCalls.load();
        rig.run(300);
        blockCalls = gTrappedCalls.load() - start;
    });
    audio.join();
    if (filtered.load() == 0) GTEST_SKIP() << "seccomp filters are not allowed here";
    EXPECT_EQ(probeCalls.load(), 1);
    EXPECT_EQ(blockCalls.load(), 0) << "first system call: " << gFirstTrapped.load();
    EXPECT_EQ(rig.block, 304);
    EXPECT_EQ(rig.p.referenceSource.load(), 2);
}

}  // namespace
