// The remote file server's reach into the layers above the drivers: the
// protocol connection's message layer and the rights of the session's user
// to a file (netlink.cpp).
#pragma once

#include "drivers/drivers.h"

struct FDB;

// The session user's right to open (change false) or change and create
// (change true) a file a remote client names: plain names only; the
// system-administration files ("0SA", "0AI", "0CD") read by anyone and
// changed only by an administrator; design files of "0AD" changed only
// when the design tools may change their source application; a database's
// data file only when the database serves the application (for a user
// with a security profile or with access control on). false with *why.
bool net_file_rights(const FDB& fdb, bool change, const char** why);

// The protocol connection's message layer, the broker's login and the
// password prompt, as the drivers take them.
NetTransport netlink_transport();
