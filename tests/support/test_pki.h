// Test-only: a certificate authority and a server certificate for every host name the HTTPS
// stand-ins answer for (and 127.0.0.1), made once per test process with P-256 keys (quick to
// generate, unlike RSA) and removed when the process ends. Clients trust it through
// QUIPSTACK_TEST_CA_FILE.
#pragma once

#include <filesystem>

namespace quip::test {

// The folder with ca.pem, server.pem and key.pem.
const std::filesystem::path& test_pki();

}  // namespace quip::test
