#pragma once
// The peer of the benchmarks that measure against OpenSSH: the fixture's sshd on 127.0.0.1 and
// a client key it accepts, started once per benchmark program.

#include <memory>
#include <string>

#include "support/sshd_fixture.hpp"

namespace tav::bench {

struct SshdPeer {
    std::unique_ptr<test::SshdFixture> sshd;
    test::KeyPair key;
    std::string error;  // why the peer could not start; the benchmarks skip with it

    // Starts sshd and makes an ed25519 key for it; false with the reason in `error`.
    bool start_sshd() {
        sshd = std::make_unique<test::SshdFixture>();
        if (!sshd->ok()) {
            error = sshd->error();
            return false;
        }
        key = sshd->make_client_key("ed25519");
        return true;
    }

    // A session to sshd that logs in with the key.
    Session session() const {
        return test::sshd_session(*sshd, AuthMethod::Key, key.private_key.string());
    }
};

}  // namespace tav::bench
