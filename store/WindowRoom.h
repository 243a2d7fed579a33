#pragma once
// Room in the address space held back while a statement's rows arrive, and handed over when they
// stop, for the window that will show them. When the process may map no more (a limit on its
// address space, ulimit -v), the store would otherwise take the very last of it and the window
// could not be made: its grid keeps some bytes per row of its own, and the toolkit allocates as
// it lays the window out. The room is address space only (no access, no memory, nothing
// committed), grows with the rows received, and when it cannot grow the store counts as full.

#include "store/StoreMapping.h"

#include <cstdint>

class WindowRoom {
public:
    // Holds room for a window of `rows` rows; raises EStoreFull (memory) when the address space
    // cannot give it.
    void Cover(std::int64_t rows);
    // Hands the room back.
    void Release() { fRoom = StoreMapping(); }
    std::size_t Held() const { return fRoom.Size(); }

private:
    StoreMapping fRoom;
};
