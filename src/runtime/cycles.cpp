// Containers' lists, sharing between VMs, the shared containers' locks and
// the cycle collector (see cycles.h).
#include "runtime/cycles.h"

#include <sched.h>

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/memory.h"

namespace morlac::runtime {

namespace {

using detail::kOldList;
using detail::kSharedList;
using detail::kUntracked;
using detail::kYoungList;
using ThreadLists = detail::ContainerLists;

// A pass over the young list once it holds this many entries; a full pass
// once the old list has grown by its size at the last full pass plus this.
constexpr size_t kYoungLimit = ThreadLists::kYoungLimit;
// The young list's room (128 KB) comes from the kernel, whose pages are
// touched only as the list fills: from the heap, the untouched block would
// push what a start allocates after it past the heap's first pages.
constexpr size_t kYoungBytes = kYoungLimit * sizeof(Container*);

bool isContainerKind(Kind k) { return k == Kind::Array || k == Kind::Object || k == Kind::Block || k == Kind::Cell; }

}  // namespace

// Shared containers, whatever thread made them. Never destroyed: records
// may still be freed while the process's static state is torn down. Outside
// the anonymous namespace: CycleCollector, a class with linkage, reaches it
// from a lambda.
struct SharedList {
    std::mutex mutex;
    std::vector<Container*> list;
};

namespace {

SharedList& sharedList() {
    static SharedList* const shared = new SharedList;
    return *shared;
}

// Threads holding values now: those whose VMs run, and the jobs in transit.
std::atomic<int> valueThreads{0};

thread_local bool tListsGone = false;

// Hands the thread's containers over when the thread ends; later containers
// of the thread (made while its static state is torn down) are not tracked.
struct ListsKeeper {
    void touch() {}
    ~ListsKeeper() {
        if (ThreadLists* lists = detail::tContainerLists) {
            handOverThreadContainers();
            support::releasePages(lists->youngBase, kYoungBytes);
            delete lists;
            detail::tContainerLists = nullptr;
        }
        tListsGone = true;
    }
};
thread_local ListsKeeper tKeeper;

ThreadLists* threadLists() {
    if (detail::tContainerLists || tListsGone) return detail::tContainerLists;
    tKeeper.touch();
    auto* lists = new ThreadLists;
    lists->youngBase = lists->youngTop = static_cast<Container**>(support::allocatePagesOrFail(kYoungBytes));
    lists->youngEnd = lists->youngBase + kYoungLimit;
    detail::tContainerLists = lists;
    return lists;
}

std::span<Container*> youngOf(const ThreadLists& lists) {
    return {lists.youngBase, size_t(lists.youngTop - lists.youngBase)};
}

// Drops the gaps freed containers left in a list and numbers the rest;
// answers the new length.
size_t closeGaps(std::span<Container*> list) {
    size_t kept = 0;
    for (Container* c : list)
        if (c) {
            c->gcSlot = uint32_t(kept);
            list[kept++] = c;
        }
    return kept;
}

void closeYoungGaps(ThreadLists& lists) { lists.youngTop = lists.youngBase + closeGaps(youngOf(lists)); }

void untrack(Container* c) {
    switch (c->gcList) {
        case kYoungList: detail::tContainerLists->youngBase[c->gcSlot] = nullptr; break;
        case kOldList: detail::tContainerLists->old[c->gcSlot] = nullptr; break;
        case kSharedList: detail::untrackShared(c); break;
        default: break;
    }
    c->gcList = kUntracked;
}

// Calls f(child) for every record the container holds a count on that the
// collector and the sharing walk follow.
template <typename F>
void forEachChild(HeapObject* object, F&& f) {
    auto value = [&f](const Value& v) {
        if (v.isHeap()) f(v.heap());
    };
    switch (object->kind) {
        case Kind::Array:
            for (const Value& v : static_cast<ArrayData*>(object)->elements) value(v);
            break;
        case Kind::Object:
            for (size_t i = 0, n = static_cast<ObjectData*>(object)->propsHeld(); i < n; ++i)
                value(static_cast<ObjectData*>(object)->propValue(i));
            break;
        case Kind::Block:
            for (const Ref<CellData>& cell : static_cast<BlockData*>(object)->upvalues)
                if (cell) f(cell.get());
            break;
        case Kind::Cell: value(static_cast<CellData*>(object)->value); break;
        default: break;
    }
}

// Marks one record shared; a container moves to the shared list.
void markShared(HeapObject* object) {
    if (isContainerKind(object->kind)) {
        auto* c = static_cast<Container*>(object);
        if (c->gcList != kUntracked) {
            untrack(c);
            SharedList& shared = sharedList();
            std::lock_guard lock(shared.mutex);
            c->gcList = kSharedList;
            c->gcSlot = uint32_t(shared.list.size());
            shared.list.push_back(c);
        }
    }
    object->shared.store(1, std::memory_order_relaxed);
}

void shareRecord(HeapObject* root) {
    std::vector<HeapObject*> pending{root};
    struct NativeValues final : ValueVisitor {
        std::vector<HeapObject*>* pending = nullptr;
        void operator()(const Value& v) override {
            if (v.isHeap() && !v.heap()->isShared()) pending->push_back(v.heap());
        }
    } nativeValues;
    nativeValues.pending = &pending;
    while (!pending.empty()) {
        HeapObject* object = pending.back();
        pending.pop_back();
        if (object->isShared()) continue;
        markShared(object);
        forEachChild(object, [&](HeapObject* child) {
            if (!child->isShared()) pending.push_back(child);
        });
        if (object->kind == Kind::Object)
            if (const auto& native = static_cast<ObjectData*>(object)->native) native->visitValues(nativeValues);
    }
}

bool aloneHoldingValues(const ThreadLists& lists) {
    return valueThreads.load(std::memory_order_acquire) == (lists.vmDepth > 0 ? 1 : 0);
}

}  // namespace

// The pass itself: a friend of the records whose contents it drops.
class CycleCollector {
public:
    CycleCollector(ThreadLists& lists, bool full) : lists_(lists), full_(full) {}

    CollectionCounts run() {
        lists_.passing = true;
        closeYoungGaps(lists_);
        if (full_) lists_.old.resize(closeGaps(lists_.old));
        std::vector<Container*> garbage = findGarbage();
        free(garbage);
        promote();
        lists_.passing = false;
        return {examined_, garbage.size()};
    }

private:
    std::vector<Container*> findGarbage() {
        const bool withShared = full_ && aloneHoldingValues(lists_);
        SharedList& shared = sharedList();
        std::unique_lock<std::mutex> sharedLock(shared.mutex, std::defer_lock);
        if (withShared) sharedLock.lock();
        youngCount_ = youngOf(lists_).size();
        oldCount_ = full_ ? lists_.old.size() : 0;
        sharedCount_ = withShared ? shared.list.size() : 0;
        const size_t n = youngCount_ + oldCount_ + sharedCount_;
        examined_ = n;
        auto member = [&](size_t i) -> Container* {
            if (i < youngCount_) return lists_.youngBase[i];
            if (i < youngCount_ + oldCount_) return lists_.old[i - youngCount_];
            return shared.list[i - youngCount_ - oldCount_];
        };

        // Trial deletion: what is left of each count once the references
        // from inside the examined set are taken away comes from outside it.
        std::vector<int64_t> outside(n);
        for (size_t i = 0; i < n; ++i) outside[i] = member(i)->refs.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i)
            forEachChild(member(i), [&](HeapObject* child) {
                size_t at;
                if (position(child, at)) --outside[at];
            });
        // Whatever a container referenced from outside reaches stays.
        std::vector<uint8_t> reached(n, 0);
        std::vector<size_t> pending;
        for (size_t i = 0; i < n; ++i)
            if (outside[i] > 0) {
                reached[i] = 1;
                pending.push_back(i);
            }
        while (!pending.empty()) {
            size_t i = pending.back();
            pending.pop_back();
            forEachChild(member(i), [&](HeapObject* child) {
                size_t at;
                if (position(child, at) && !reached[at]) {
                    reached[at] = 1;
                    pending.push_back(at);
                }
            });
        }
        std::vector<Container*> garbage;
        for (size_t i = 0; i < n; ++i)
            if (!reached[i]) garbage.push_back(member(i));
        return garbage;
    }

    // Where child stands in the examined set; false when it is not in it.
    bool position(const HeapObject* child, size_t& at) const {
        if (!isContainerKind(child->kind)) return false;
        const auto* c = static_cast<const Container*>(child);
        switch (c->gcList) {
            case kYoungList: at = c->gcSlot; return true;
            case kOldList:
                at = youngCount_ + c->gcSlot;
                return full_;
            case kSharedList:
                at = youngCount_ + oldCount_ + c->gcSlot;
                return sharedCount_ > 0;
            default: return false;
        }
    }

    // Each garbage container is held once more while all of them drop their
    // contents, so none is freed half-way; the last counts then free them.
    static void free(const std::vector<Container*>& garbage) {
        for (Container* c : garbage) detail::retain(c);
        for (Container* c : garbage) dropContents(c);
        for (Container* c : garbage) detail::release(c);
    }

    static void dropContents(Container* c) {
        switch (c->kind) {
            case Kind::Array: {
                std::vector<Value> dropped;
                dropped.swap(static_cast<ArrayData*>(c)->elements);
                break;
            }
            case Kind::Object: {
                std::vector<Value> dropped;
                static_cast<ObjectData*>(c)->takeAll(dropped);
                break;
            }
            case Kind::Block: {
                std::vector<Ref<CellData>> dropped;
                dropped.swap(static_cast<BlockData*>(c)->upvalues);
                break;
            }
            case Kind::Cell: {
                Value dropped = std::move(static_cast<CellData*>(c)->value);
                break;
            }
            default: break;
        }
    }

    // The survivors of the young list become old.
    void promote() {
        for (Container* c : youngOf(lists_)) {
            if (!c) continue;
            c->gcList = kOldList;
            c->gcSlot = uint32_t(lists_.old.size());
            lists_.old.push_back(c);
        }
        lists_.youngTop = lists_.youngBase;
        if (full_) lists_.oldAfterFullPass = lists_.old.size();
    }

    ThreadLists& lists_;
    const bool full_;
    size_t youngCount_ = 0, oldCount_ = 0, sharedCount_ = 0, examined_ = 0;
};

namespace {

CollectionCounts pass(ThreadLists& lists, bool full) {
    if (lists.passing || detail::destroyingNow()) return {};
    return CycleCollector(lists, full).run();
}

}  // namespace

namespace detail {

void trackContainer(Container* c) {
    ThreadLists* lists = threadLists();
    if (!lists) return;
    if (lists->youngTop == lists->youngEnd) {
        if (!lists->passing) {
            pass(*lists, false);
            if (lists->old.size() >= 2 * lists->oldAfterFullPass + kYoungLimit) pass(*lists, true);
        }
        // A container made while a pass frees others waits for the next.
        if (lists->youngTop == lists->youngEnd) closeYoungGaps(*lists);
        if (lists->youngTop == lists->youngEnd) return;
    }
    c->gcList = kYoungList;
    c->gcSlot = uint32_t(lists->youngTop - lists->youngBase);
    *lists->youngTop++ = c;
}

void untrackShared(Container* c) {
    SharedList& shared = sharedList();
    std::lock_guard lock(shared.mutex);
    Container* last = shared.list.back();
    shared.list[c->gcSlot] = last;
    last->gcSlot = c->gcSlot;
    shared.list.pop_back();
}

}  // namespace detail

void share(const Value& v) {
    if (v.isHeap() && !v.heap()->isShared()) shareRecord(v.heap());
}

namespace detail {

void lockSlow(const HeapObject* object) noexcept {
    for (unsigned spins = 0;; ++spins) {
        if (object->lockWord.load(std::memory_order_relaxed) == 0) {
            uint8_t free = 0;
            if (object->lockWord.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
        // Holders keep the lock for one short step: spin a little, then let
        // the holder's thread run.
        if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
    }
}

}  // namespace detail

void vmStarted() {
    ThreadLists* lists = threadLists();
    if (!lists) return;
    if (lists->vmDepth++ == 0) valueThreads.fetch_add(1, std::memory_order_acq_rel);
}

void vmEnded() {
    ThreadLists* lists = threadLists();
    if (!lists || lists->vmDepth == 0) return;
    pass(*lists, lists->vmDepth == 1);
    if (--lists->vmDepth == 0) valueThreads.fetch_sub(1, std::memory_order_acq_rel);
}

void otherThreadStarting() { valueThreads.fetch_add(1, std::memory_order_acq_rel); }
void otherThreadDone() { valueThreads.fetch_sub(1, std::memory_order_acq_rel); }

void handOverThreadContainers() {
    ThreadLists* lists = detail::tContainerLists;
    if (!lists) return;
    std::vector<Container*> left;
    for (std::span<Container*> list : {youngOf(*lists), std::span<Container*>(lists->old)})
        for (Container* c : list)
            if (c) left.push_back(c);
    for (Container* c : left) shareRecord(c);
    // Every entry is a gap now. A long old list (a run that made millions
    // of containers) gives its room back rather than keep it for the
    // thread's next run.
    lists->youngTop = lists->youngBase;
    lists->old.clear();
    if (lists->old.capacity() > kYoungLimit) std::vector<Container*>().swap(lists->old);
    lists->oldAfterFullPass = 0;
}

CollectionCounts collectCycles(bool full) {
    ThreadLists* lists = threadLists();
    return lists ? pass(*lists, full) : CollectionCounts{};
}

size_t trackedContainers() {
    ThreadLists* lists = detail::tContainerLists;
    if (!lists) return 0;
    size_t n = 0;
    for (std::span<Container*> list : {youngOf(*lists), std::span<Container*>(lists->old)})
        for (Container* c : list) n += c != nullptr;
    return n;
}

}  // namespace morlac::runtime
