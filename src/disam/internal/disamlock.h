// Locks of the D-ISAM layer: bytes of the lock file taken with
// open-file-description fcntl locks (docs/formats/disam.md).
#pragma once

#include <cstdint>

inline constexpr int64_t kDisamOpenByte = 0;  // every open reads it, an exclusive open writes it
inline constexpr int64_t kDisamFileByte = 1;  // islock writes it, writers test it
inline constexpr int64_t kDisamRecByte = 16;  // record n: byte 16 + n

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) the byte for the open
// description of fd, waiting while another holds it when asked; 0 or errno.
int disam_lock(int fd, short type, int64_t byte, bool wait);
// 1 when another open holds the byte so that a lock of type could not be
// taken now.
bool disam_lock_held_elsewhere(int fd, short type, int64_t byte);
