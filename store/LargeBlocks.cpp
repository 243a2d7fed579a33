#include "store/LargeBlocks.h"

#include <malloc.h>

void MapLargeBlocks()
{
    // Setting it also turns off the allocator's habit of raising the threshold to the size of
    // each mapped block freed, which would put the next such block back in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}
