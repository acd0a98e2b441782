#pragma once
// Tests against the real Secret Service (gnome-keyring inside tests/support/with-services.sh).
// Without one the test is skipped, unless it runs inside the wrapper, where that is a failure.
// Every account handed out by fresh() is removed again after the test. Header only: the test
// executables that use it link the platform layer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "platform/credentials.hpp"

namespace tav::test {

class KeyringTest : public ::testing::Test {
  protected:
    explicit KeyringTest(std::string service) : service_(std::move(service)) {}

    void SetUp() override {
        auto probe = keyring_load(service_, new_uuid_v4());
        if (!probe && probe.error().kind != SecretFailure::NotFound) {
            const char* wrapped = std::getenv("TAVORINE_IN_SERVICES");
            if (wrapped && std::string(wrapped) == "1")
                FAIL() << "the wrapper's Secret Service does not answer: " << probe.error().text;
            GTEST_SKIP() << "no Secret Service reachable (run inside "
                            "tests/support/with-services.sh): "
                         << probe.error().text;
        }
    }
    void TearDown() override {
        for (const auto& a : accounts_) (void)keyring_delete(service_, a);
    }
    // A new account (a random UUID) of the service.
    std::string fresh() {
        accounts_.push_back(new_uuid_v4());
        return accounts_.back();
    }

  private:
    std::string service_;
    std::vector<std::string> accounts_;
};

}  // namespace tav::test
