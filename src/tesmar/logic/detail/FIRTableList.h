// The process-wide FIR table list, its lookups and its change counter: what FIR nodes read when
// they draw and match. Hosts manage the tables through CLogic's static operations, so none of
// this is part of the installed interface.
#pragma once

class CCtrlItem;

namespace tesmar::logic {

// The process-wide list (g_FIRTables): an owning item list of the tables in the order they
// were added. Built on first use and destroyed at unload with every table in it.
CCtrlItem& FIRTableList();

// The coefficients and the tap count of the first table (head to tail, empty entries skipped)
// whose index is `index`; null and 0 when there is none. The tap count is the table's own,
// unchecked: readers limit it to 0 ... 1024.
float* FindFIRCoefs(int index);
int FindFIRTaps(int index);

// The current count: 0 at load, only grows.
int GetFIRTableChangeCount();

// Raises the count by one; called whenever the set of downloaded tables changes.
void RaiseFIRTableChangeCount();

} // namespace tesmar::logic
