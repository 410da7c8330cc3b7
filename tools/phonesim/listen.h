#pragma once
// The listening socket of phonesim's servers (ADB transport, control channel).

namespace phonesim {

// Listens on 127.0.0.1:port (0: a free one) with close-on-exec and address reuse.
// Returns the descriptor and stores the port actually bound; throws std::runtime_error.
int listen_on_loopback(int port, int backlog, int& bound_port);

} // namespace phonesim
