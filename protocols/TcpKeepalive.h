#pragma once
// TCP keepalive on the connections the protocols open. A peer that vanished without a reset
// reaching this side (a server that gave up during a network partition) would otherwise leave a
// read waiting for ever; probes on an idle connection end it with an error, while a live server,
// however slow, answers them.

// Idle seconds before the first probe, seconds between probes, and unanswered probes before the
// connection counts as dead: a dead peer is noticed about a minute after the connection fell
// silent.
constexpr int kKeepaliveIdleSeconds = 30;
constexpr int kKeepaliveIntervalSeconds = 10;
constexpr int kKeepaliveProbes = 3;

// Switches keepalive on for the TCP socket fd with the times above; false when the system
// refused a setting.
bool EnableKeepalive(int fd);
