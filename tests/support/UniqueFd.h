/*
 * Move-only holder in which -1 means empty; a move leaves the source at -1, so its destructor
 * closes nothing.
 */
#pragma once
// An owned file descriptor (a socket, a pipe), closed when its owner goes.

#include <unistd.h>
#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // Without this check a self-move would close the descriptor it should keep.
        if (this != &other) {
            Reset();
            fFd = std::exchange(other.fFd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }
    void Reset()
    {
        if (fFd >= 0)
            ::close(fFd);
        // Makes a second Reset, or the destructor after it, do nothing.
        fFd = -1;
    }

private:
    int fFd = -1;
};
