// Sanitizer builds only: shared objects stay loaded until the process ends.
//
// LeakSanitizer reports when the process exits. A library that was unloaded before then (a
// graphics driver that its loader dlopen'ed and dlclose'd) leaves frames of an unknown module in
// every stack it allocated from, so the report cannot name it and no suppression can match it.
// With dlclose a no-op every frame keeps its module name, the one-time allocations of system
// libraries match tests/support/lsan.supp, and leaks of our own code are still reported.
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
