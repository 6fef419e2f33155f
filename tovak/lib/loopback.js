'use strict';
// Whether a host names this machine: "localhost", 127.0.0.0/8, ::1, and an
// IPv4-mapped IPv6 address of 127.0.0.0/8 in either spelling (::ffff:127.0.0.1,
// which URLs write as ::ffff:7f00:1), since that is the same address. The model
// client and the MCP server both ask here, so one address is never on this
// machine for one and elsewhere for the other.

const net = require('node:net');

const LOOPBACK = new net.BlockList();
LOOPBACK.addSubnet('127.0.0.0', 8, 'ipv4');
LOOPBACK.addAddress('::1', 'ipv6');

/** `hostname` as a URL gives it (IPv6 in brackets or not). */
function isLoopbackHost(hostname) {
  if (typeof hostname !== 'string') return false;
  if (hostname === 'localhost') return true;
  const bare = hostname.replace(/^\[|\]$/g, '');
  if (net.isIPv4(bare)) return LOOPBACK.check(bare, 'ipv4');
  if (net.isIPv6(bare)) return LOOPBACK.check(bare, 'ipv6');
  return false;
}

module.exports = { isLoopbackHost };
