#pragma once
// Gives the memory of results no longer wanted back to the system a piece at a time, between
// event passes. A store of millions of rows is hundreds of megabytes in chunks of a few, each
// returned with a call of its own: freed in one go, closing a window of three million rows held
// the program longer than one event pass may take (bench/README.md has the figure). Stores
// handed over here are freed 32 MB per event pass instead; small ones are freed at once. Without an application object, everything is freed
// at once.

#include "store/ResultCells.h"

#include <cstddef>

namespace ResultRelease {

// Takes the store over; the caller's is left empty.
void Later(ResultCells&& cells);
// Stores handed over and not yet freed whole.
std::size_t Pending();
// Frees at once whatever is still waiting.
void Drain();

} // namespace ResultRelease
