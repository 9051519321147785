// Record operations of the dictionary compiler on a handle it may share
// with a calling process: each works on the caller's record buffer and
// puts the handle's record pointer, lengths, key and mode back as they
// were, so that a process reading its MESSAGE1 and MESSAGE2 records
// through the same handles keeps its record area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct ARB;

// Reads the record whose key `key_no` `rec` holds; with a hold when asked
// (a record another session holds fails at once with 200530).
int dd_read(ARB* a, uint8_t key_no, uint8_t* rec, uint16_t len, bool hold);
int dd_write(ARB* a, uint8_t* rec, uint16_t len);
// Rewrite and delete of the record read with hold.
int dd_rewrite(ARB* a, uint8_t* rec, uint16_t len);
int dd_delete(ARB* a, uint8_t key_no, uint8_t* rec, uint16_t len);
void dd_release(ARB* a);
// Hands the records of key `key_no` from the first whose key is at or
// after `prefix` (plen bytes of the key; plen 0 from the first record) to
// `each`, in key order, until it returns false: `each` ends the walk where
// the records leave the prefix. 1, or 0 when a read failed otherwise than at the
// end (the handle keeps the status).
int dd_each(ARB* a, uint8_t key_no, const uint8_t* prefix, size_t plen, uint16_t len,
            const std::function<bool(const uint8_t* rec)>& each);
// The records of key `key_no` whose 8-byte file name at `at` is `file`,
// in key order (the key begins with the name); the internal error `text`
// when a read fails.
std::vector<std::vector<uint8_t>> dd_file_records(ARB* a, uint8_t key_no, const char* file, size_t at,
                                                  uint16_t len, const char* text);
// Deletes every record of the file; 1, or 0 when one could not be.
int dd_empty(ARB* a, uint16_t len);
