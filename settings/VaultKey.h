#pragma once
// The user's 32-byte key that seals the stored password. Wiped from memory when it goes.

#include <array>
#include <cstddef>

class VaultKey {
public:
    static constexpr std::size_t kBytes = 32;

    VaultKey() = default;
    VaultKey(const VaultKey& other) = default;
    VaultKey& operator=(const VaultKey& other) = default;
    ~VaultKey();

    // A fresh key from the system's random source.
    static VaultKey Random();

    unsigned char* data() { return fBytes.data(); }
    const unsigned char* data() const { return fBytes.data(); }

private:
    std::array<unsigned char, kBytes> fBytes{};
};
