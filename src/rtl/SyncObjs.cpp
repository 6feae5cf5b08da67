// TCriticalSection is header-only; this unit keeps the module's place in the build.
#include "rtl/SyncObjs.h"
