#pragma once
// The general allocator's large blocks, each in a mapping of its own. The grid's row header keeps
// a list of 8 bytes a row that grows by doubling as rows arrive: left to the allocator's own
// rule, a block that size soon comes from its heap, and each growth copies it into fresh pages,
// a fault apiece (a few microseconds each in a virtual machine, several milliseconds in one pass
// of the UI thread at a million rows). A block of its own grows by moving its pages instead, and
// goes straight back to the system when freed.

// Called once at start-up, before the windows are made.
void MapLargeBlocks();
