#include <tesmar/logic/detail/FIRTableList.h>

namespace {
// Shared by every tree in the process; the host's thread is the only one that touches it.
int g_FIRChangeCount = 0;
} // namespace

int tesmar::logic::GetFIRTableChangeCount() { return g_FIRChangeCount; }

void tesmar::logic::RaiseFIRTableChangeCount() { ++g_FIRChangeCount; }
