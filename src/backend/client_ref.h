#pragma once

#include "backend/backend_client.h"

#include <QPointer>

// A service's reference to the shared backend client, resolved at its first use and then kept
// for the whole run: a service first used before the client was opened stays without one.
class BackendClientRef final {
public:
    [[nodiscard]] BackendClient *get()
    {
        if (!_resolved) {
            _resolved = true;
            _client = BackendClient::instance();
        }
        return _client.data();
    }
    // Tests only: the next get() resolves again.
    void resetForTesting()
    {
        _resolved = false;
        _client.clear();
    }

private:
    bool _resolved = false;
    QPointer<BackendClient> _client;
};
