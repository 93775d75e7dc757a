// The process-wide FIR table change counter. FIR nodes compare it with the value they saw
// last, so that the host learns of downloaded or cleared tables through controller matching.
#pragma once

// The current count: 0 at load, only grows.
int GetFIRTableChangeCount();

// Raises the count by one; called whenever the set of downloaded tables changes.
void RaiseFIRTableChangeCount();
