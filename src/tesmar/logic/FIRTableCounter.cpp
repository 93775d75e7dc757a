#include <tesmar/logic/FIRTable.h>

namespace {
// Shared by every tree in the process; the host's thread is the only one that touches it.
int g_FIRChangeCount = 0;
} // namespace

int GetFIRTableChangeCount() { return g_FIRChangeCount; }

void RaiseFIRTableChangeCount() { ++g_FIRChangeCount; }
