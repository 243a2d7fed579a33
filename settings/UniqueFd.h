#pragma once
// Owns one POSIX file descriptor and closes it when it goes.

#include <cerrno>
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
        if (this != &other) {
            Reset();
            fFd = std::exchange(other.fFd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fFd; }
    explicit operator bool() const { return fFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fFd, -1); }
    void Reset()
    {
        if (fFd >= 0) {
            // close() may overwrite errno; callers read errno right after a failed open.
            const int saved = errno;
            ::close(fFd);
            errno = saved;
            fFd = -1;
        }
    }

private:
    int fFd = -1;
};
