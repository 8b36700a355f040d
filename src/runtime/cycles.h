// The cycle collector: frees arrays, objects, blocks and cells that only
// refer to one another, and the record of which threads run VMs that it needs.
//
// Each thread keeps two lists of the containers it made: the young ones
// (made since its last pass) and the old ones. When the young list grows past
// a threshold, a pass over it finds by trial deletion the groups whose counts
// are all explained by references inside the group, frees them and makes the
// survivors old; when the old list has doubled since its last full pass, the
// pass covers both. A pass touches only containers that no other VM can
// reach, so it never stops another VM; shared containers wait on the
// process-wide list until the thread that passes is the only one holding
// values (their jobs have ended), and are then examined with the rest.
#pragma once

#include <cstddef>

namespace morlac::runtime {

// A VM begins and ends on this thread. The end of the thread's outermost VM
// passes over all its containers; the end of a VM nested in another on the
// same thread (a waited job) over the young ones.
void vmStarted();
void vmEnded();

// A VM's part in that count: started when made, ended at end() or when
// destroyed, whichever comes first; begin() starts it again.
class VMCycleScope {
public:
    VMCycleScope() { vmStarted(); }
    ~VMCycleScope() { end(); }
    VMCycleScope(const VMCycleScope&) = delete;
    VMCycleScope& operator=(const VMCycleScope&) = delete;
    void begin() {
        if (!active_) vmStarted();
        active_ = true;
    }
    void end() {
        if (active_) vmEnded();
        active_ = false;
    }

private:
    bool active_ = true;
};

// A thread that will hold values beside the running VMs (a background job,
// from the moment its arguments are handed over until it lets go of its
// last value) is counted between these two calls, made by its starter and
// by the thread itself.
void otherThreadStarting();
void otherThreadDone();

// Marks shared what this thread's lists still hold and no VM here will
// reach again, so another thread may drop it: a thread calls it once its
// VMs have ended, before otherThreadDone.
void handOverThreadContainers();

struct CollectionCounts {
    size_t examined = 0;  // containers looked at
    size_t freed = 0;     // containers freed
};

// Passes over this thread's young containers, or all of them (and the shared
// ones when this thread is the only one holding values).
CollectionCounts collectCycles(bool full);

// The containers on this thread's lists.
size_t trackedContainers();

}  // namespace morlac::runtime
