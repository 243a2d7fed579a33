#pragma once
// libsodium is set up once, before its first use; raises EError when it cannot be.

void EnsureSodium();
